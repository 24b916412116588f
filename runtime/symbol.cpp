#include "runtime/symbol.h"

#include <cstring>

#include "runtime/error.h"
#include "runtime/interp.h"
#include "runtime/memory.h"

namespace kelpo {

namespace {

constexpr uint32_t kGlobalsGrowth = 1024;

// An unassigned global holds undefined with a back-pointer to its symbol entry.
Value unassigned_global(SymbolEntry* entry) {
    Value v;
    v.tag = TAG_UNDEFINED;
    v.p = entry;
    return v;
}

void grow_globals(Interp* interp) {
    uint64_t cap = uint64_t(interp->globals_cap) + kGlobalsGrowth;
    if (cap > UINT32_MAX / sizeof(Value)) raise_out_of_memory(interp);
    interp->globals = static_cast<Value*>(xrealloc(interp, interp->globals, cap * sizeof(Value)));
    interp->globals_cap = static_cast<uint32_t>(cap);
}

} // namespace

uint32_t intern(Interp* interp, const char* name) {
    return intern_n(interp, name, std::strlen(name));
}

uint32_t intern_n(Interp* interp, const char* name, size_t length) {
    uint32_t bucket = name_hash(name, length) & 0xFF;
    for (SymbolEntry* e = interp->symbol_buckets[bucket]; e; e = e->next)
        if (e->length == length && std::memcmp(e->name, name, length) == 0) return e->id;

    if (length > UINT32_MAX - 1) raise_out_of_memory(interp);
    if (interp->symbol_count == interp->globals_cap) grow_globals(interp);

    auto* entry = static_cast<SymbolEntry*>(xmalloc(interp, sizeof(SymbolEntry)));
    entry->name = static_cast<char*>(std::malloc(length + 1));
    if (!entry->name) {
        std::free(entry);
        raise_out_of_memory(interp);
    }
    std::memcpy(entry->name, name, length);
    entry->name[length] = '\0';
    entry->length = static_cast<uint32_t>(length);
    entry->id = interp->symbol_count;
    entry->next = interp->symbol_buckets[bucket];
    interp->symbol_buckets[bucket] = entry;
    interp->globals[entry->id] = unassigned_global(entry);
    interp->symbol_count++;
    return entry->id;
}

const char* symbol_name(Interp* interp, uint32_t id) {
    if (id < interp->symbol_count) {
        const Value& g = interp->globals[id];
        if (g.tag == TAG_UNDEFINED && g.p) {
            auto* entry = static_cast<SymbolEntry*>(g.p);
            if (entry->id == id) return entry->name;
        }
    }
    for (SymbolEntry* head : interp->symbol_buckets)
        for (SymbolEntry* e = head; e; e = e->next)
            if (e->id == id) return e->name;
    return "???";
}

void symbols_release(Interp* interp) {
    for (SymbolEntry*& head : interp->symbol_buckets) {
        while (head) {
            SymbolEntry* next = head->next;
            std::free(head->name);
            std::free(head);
            head = next;
        }
    }
    interp->symbol_count = 0;
}

} // namespace kelpo
