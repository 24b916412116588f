#include "runtime/symbol.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"

namespace kelpo {

namespace {

constexpr uint32_t kSymbolPage = 1024;       // name pointers per page
constexpr uint32_t kGlobalsGrowth = 1024;    // the first global slots; later growth doubles
constexpr size_t kNameBlock = 32768;         // names are carved from blocks of this size...
constexpr size_t kOwnBlock = kNameBlock / 4; // ...and a longer one gets a block of its own
constexpr size_t kMinLookup = 256;

// The lookup table's own hash (FNV-1a with a final mix): name_hash keeps too few bits of
// names that differ only in their last characters.
uint32_t lookup_hash(const char* name, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// A stored name is preceded by its length.
uint32_t stored_length(const char* name) {
    uint32_t length;
    std::memcpy(&length, name - sizeof length, sizeof length);
    return length;
}

// Room for a stored name: the length word, the bytes and the NUL, 4-byte aligned.
size_t stored_bytes(size_t length) {
    return (sizeof(uint32_t) + length + 1 + 3) & ~size_t(3);
}

const char* name_of(const SymbolTable& t, uint32_t id) {
    return t.pages[id / kSymbolPage][id % kSymbolPage];
}

int64_t lookup(const SymbolTable& t, const char* name, size_t length, uint32_t hash) {
    if (t.lookup.empty()) return -1;
    size_t mask = t.lookup.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const SymbolTable::LookupSlot& slot = t.lookup[i];
        if (!slot.id_plus_one) return -1;
        if (slot.hash != hash) continue;
        const char* candidate = name_of(t, slot.id_plus_one - 1);
        if (stored_length(candidate) == length && std::memcmp(candidate, name, length) == 0)
            return slot.id_plus_one - 1;
    }
}

void lookup_insert(std::vector<SymbolTable::LookupSlot>& table, SymbolTable::LookupSlot entry) {
    size_t mask = table.size() - 1;
    size_t i = entry.hash & mask;
    while (table[i].id_plus_one) i = (i + 1) & mask;
    table[i] = entry;
}

// Makes room in the lookup table for one more name (at most three quarters full).
void lookup_reserve(SymbolTable& t) {
    if ((size_t(t.count) + 1) * 4 <= t.lookup.size() * 3) return;
    std::vector<SymbolTable::LookupSlot> grown(std::max(kMinLookup, t.lookup.size() * 2),
                                               SymbolTable::LookupSlot{0, 0});
    for (const auto& slot : t.lookup)
        if (slot.id_plus_one) lookup_insert(grown, slot);
    t.lookup.swap(grown);
}

// Storage for a name of `length` bytes; throws std::bad_alloc.
char* allocate_name(SymbolTable& t, size_t length) {
    size_t bytes = stored_bytes(length);
    if (bytes > kOwnBlock) {
        t.blocks.reserve(t.blocks.size() + 1);
        t.blocks.push_back(std::make_unique<char[]>(bytes));
        return t.blocks.back().get();
    }
    if (t.room < bytes) {
        t.blocks.reserve(t.blocks.size() + 1);
        t.blocks.push_back(std::make_unique<char[]>(kNameBlock));
        t.free = t.blocks.back().get();
        t.room = kNameBlock;
    }
    char* place = t.free;
    t.free += bytes;
    t.room -= bytes;
    return place;
}

// What a new name costs, counted against the heap limit: its stored text, its pointer and its
// share of the lookup table at its emptiest.
uint64_t symbol_cost(size_t length) {
    return stored_bytes(length) + sizeof(const char*) + 2 * sizeof(SymbolTable::LookupSlot);
}

uint32_t add_symbol(Interp* interp, const char* name, size_t length, uint32_t hash) {
    SymbolTable& t = interp->symbols;
    if (length > UINT32_MAX - 8 || t.count >= uint32_t(INT32_MAX)) raise_out_of_memory(interp);
    uint64_t cost = symbol_cost(length);
    charge_lasting(interp, cost);
    uint32_t id = t.count;
    char* place;
    // Everything that can fail comes before the symbol is linked, so a failure leaves no
    // half-registered name (the room taken stays unused until the context is freed).
    try {
        if (t.pages.size() <= id / kSymbolPage)
            t.pages.push_back(std::make_unique<const char*[]>(kSymbolPage));
        lookup_reserve(t);
        place = allocate_name(t, length);
    } catch (const std::bad_alloc&) {
        release_lasting(interp, cost);
        raise_out_of_memory(interp);
    }
    auto stored = static_cast<uint32_t>(length);
    std::memcpy(place, &stored, sizeof stored);
    char* text = place + sizeof stored;
    std::memcpy(text, name, length);
    text[length] = '\0';
    t.pages[id / kSymbolPage][id % kSymbolPage] = text;
    lookup_insert(t.lookup, {hash, id + 1});
    t.count++;
    return id;
}

} // namespace

void ensure_global(Interp* interp, uint32_t id) {
    if (id < interp->globals_cap) return;
    uint64_t cap = std::max<uint64_t>(
        {kGlobalsGrowth, uint64_t(interp->globals_cap) * 2, std::bit_ceil(uint64_t(id) + 1)});
    if (cap > UINT32_MAX / sizeof(Value)) raise_out_of_memory(interp);
    uint64_t added = (cap - interp->globals_cap) * sizeof(Value);
    charge_lasting(interp, added);
    auto* grown = static_cast<Value*>(std::realloc(interp->globals, cap * sizeof(Value)));
    if (!grown) {
        release_lasting(interp, added);
        raise_out_of_memory(interp);
    }
    std::fill(grown + interp->globals_cap, grown + cap, make_undefined());
    interp->globals = grown;
    interp->globals_cap = static_cast<uint32_t>(cap);
}

int64_t symbol_find(Interp* interp, const char* name, size_t length) {
    return lookup(interp->symbols, name, length, lookup_hash(name, length));
}

uint32_t intern(Interp* interp, const char* name) {
    return intern_n(interp, name, std::strlen(name));
}

uint32_t intern_n(Interp* interp, const char* name, size_t length) {
    uint32_t hash = lookup_hash(name, length);
    int64_t found = lookup(interp->symbols, name, length, hash);
    if (found >= 0) {
        ensure_global(interp, static_cast<uint32_t>(found));
        return static_cast<uint32_t>(found);
    }
    // The slot comes first: a name whose slot could not be had is not registered either.
    ensure_global(interp, interp->symbols.count);
    return add_symbol(interp, name, length, hash);
}

uint32_t intern_key(Interp* interp, const char* name, size_t length) {
    uint32_t hash = lookup_hash(name, length);
    int64_t found = lookup(interp->symbols, name, length, hash);
    if (found >= 0) return static_cast<uint32_t>(found);
    return add_symbol(interp, name, length, hash);
}

const char* symbol_name(Interp* interp, uint32_t id) {
    return id < interp->symbols.count ? name_of(interp->symbols, id) : "???";
}

std::string_view symbol_text(const Interp* interp, uint32_t id) {
    const char* name = name_of(interp->symbols, id);
    return {name, stored_length(name)};
}

void symbols_release(Interp* interp) {
    interp->symbols = SymbolTable{};
    std::free(interp->globals);
    interp->globals = nullptr;
    interp->globals_cap = 0;
}

} // namespace kelpo
