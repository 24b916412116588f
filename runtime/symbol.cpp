#include "runtime/symbol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"

namespace kelpo {

namespace {

constexpr uint32_t kGlobalsGrowth = 1024; // the first allocation; later ones double
// Symbols are never freed one by one, so their entries and names are packed into blocks of
// this size; a longer name gets a block of its own.
constexpr size_t kSymbolBlock = 32768;
// What a symbol costs beyond its entry and name, counted against the heap limit: its global
// slot, its id-table entry and its lookup-table entries, each table at its emptiest.
constexpr uint64_t kSymbolTableShare = 2 * sizeof(Value) + 2 * sizeof(void*) + 4 * sizeof(void*);

// An unassigned global holds undefined with a back-pointer to its symbol entry.
Value unassigned_global(SymbolEntry* entry) {
    Value v;
    v.tag = TAG_UNDEFINED;
    v.p = entry;
    return v;
}

void grow_globals(Interp* interp) {
    uint64_t cap = std::max<uint64_t>(kGlobalsGrowth, uint64_t(interp->globals_cap) * 2);
    if (cap > UINT32_MAX / sizeof(Value)) raise_out_of_memory(interp);
    interp->globals = static_cast<Value*>(xrealloc(interp, interp->globals, cap * sizeof(Value)));
    interp->globals_cap = static_cast<uint32_t>(cap);
}

// The lookup table's own hash (FNV-1a with a final mix): the bucket hash above keeps too few
// bits of names that differ only in their last characters.
uint32_t lookup_hash(const char* name, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

size_t lookup_start(uint32_t hash, size_t mask) {
    return hash & mask;
}

SymbolEntry* lookup(const Interp* interp, const char* name, size_t length, uint32_t hash) {
    const auto& table = interp->symbol_lookup;
    if (table.empty()) return nullptr;
    size_t mask = table.size() - 1;
    for (size_t i = lookup_start(hash, mask);; i = (i + 1) & mask) {
        SymbolEntry* e = table[i];
        if (!e) return nullptr;
        if (e->hash == hash && e->length == length && std::memcmp(e->name, name, length) == 0)
            return e;
    }
}

void lookup_insert(std::vector<SymbolEntry*>& table, SymbolEntry* entry) {
    size_t mask = table.size() - 1;
    size_t i = lookup_start(entry->hash, mask);
    while (table[i]) i = (i + 1) & mask;
    table[i] = entry;
}

// Keeps the lookup table at most half full, then adds the entry.
void lookup_add(Interp* interp, SymbolEntry* entry) {
    auto& table = interp->symbol_lookup;
    if ((interp->symbol_by_id.size() + 1) * 2 > table.size()) {
        std::vector<SymbolEntry*> grown(std::max<size_t>(256, table.size() * 2), nullptr);
        for (SymbolEntry* e : table)
            if (e) lookup_insert(grown, e);
        table.swap(grown);
    }
    lookup_insert(table, entry);
}

// Room for an entry followed by its NUL-terminated name; null when memory runs out.
SymbolEntry* allocate_entry(Interp* interp, size_t length) {
    size_t bytes = (sizeof(SymbolEntry) + length + 1 + 7) & ~size_t(7);
    char* place;
    if (bytes > kSymbolBlock / 4) {
        place = static_cast<char*>(std::malloc(bytes));
        if (!place) return nullptr;
        interp->symbol_blocks.push_back(place);
    } else {
        if (interp->symbol_room < bytes) {
            char* block = static_cast<char*>(std::malloc(kSymbolBlock));
            if (!block) return nullptr;
            interp->symbol_blocks.push_back(block);
            interp->symbol_free = block;
            interp->symbol_room = kSymbolBlock;
        }
        place = interp->symbol_free;
        interp->symbol_free += bytes;
        interp->symbol_room -= bytes;
    }
    auto* entry = reinterpret_cast<SymbolEntry*>(place);
    entry->name = place + sizeof(SymbolEntry);
    return entry;
}

} // namespace

int64_t symbol_find(Interp* interp, const char* name, size_t length) {
    SymbolEntry* e = lookup(interp, name, length, lookup_hash(name, length));
    return e ? int64_t(e->id) : -1;
}

uint32_t intern(Interp* interp, const char* name) {
    return intern_n(interp, name, std::strlen(name));
}

uint32_t intern_n(Interp* interp, const char* name, size_t length) {
    uint32_t hash = lookup_hash(name, length);
    if (SymbolEntry* e = lookup(interp, name, length, hash)) return e->id;
    uint32_t bucket = name_hash(name, length) & 0xFF;

    if (length > UINT32_MAX - 1) raise_out_of_memory(interp);
    if (interp->symbol_count == interp->globals_cap) grow_globals(interp);
    // Symbols are never freed: a script that makes names without end meets the heap limit.
    uint64_t cost = sizeof(SymbolEntry) + length + 1 + kSymbolTableShare;
    charge_lasting(interp, cost);

    SymbolEntry* entry;
    try {
        // The block list reserves its room first, so a failure leaves no block unlisted.
        interp->symbol_blocks.reserve(interp->symbol_blocks.size() + 1);
        entry = allocate_entry(interp, length);
    } catch (const std::bad_alloc&) {
        entry = nullptr;
    }
    if (!entry) {
        interp->lasting_bytes -= cost;
        raise_out_of_memory(interp);
    }
    std::memcpy(entry->name, name, length);
    entry->name[length] = '\0';
    entry->length = static_cast<uint32_t>(length);
    entry->id = interp->symbol_count;
    entry->hash = hash;
    // Reserve both accelerators before linking, so that running out of memory leaves no
    // half-registered entry.
    try {
        auto& by_id = interp->symbol_by_id;
        if (by_id.size() == by_id.capacity())
            by_id.reserve(std::max<size_t>(256, by_id.size() * 2));
        lookup_add(interp, entry);
    } catch (const std::bad_alloc&) {
        // The entry's room stays in its block, unused, until the context is freed.
        interp->lasting_bytes -= cost;
        raise_out_of_memory(interp);
    }
    interp->symbol_by_id.push_back(entry);
    entry->next = interp->symbol_buckets[bucket];
    interp->symbol_buckets[bucket] = entry;
    interp->globals[entry->id] = unassigned_global(entry);
    interp->symbol_count++;
    return entry->id;
}

const char* symbol_name(Interp* interp, uint32_t id) {
    return id < interp->symbol_by_id.size() ? interp->symbol_by_id[id]->name : "???";
}

void symbols_release(Interp* interp) {
    interp->symbol_buckets.fill(nullptr);
    for (char* block : interp->symbol_blocks) std::free(block);
    interp->symbol_blocks.clear();
    interp->symbol_free = nullptr;
    interp->symbol_room = 0;
    interp->symbol_count = 0;
    interp->symbol_by_id.clear();
    interp->symbol_lookup.clear();
}

} // namespace kelpo
