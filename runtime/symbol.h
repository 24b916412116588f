// Interned names: dense ids that also index the global slot of each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelpo {

struct Interp;

struct SymbolEntry {
    SymbolEntry* next; // next entry of the bucket
    char* name;        // NUL-terminated copy, kept right after the entry (symbol.cpp)
    uint32_t length;
    uint32_t id;
    uint32_t hash; // the lookup table's hash of the name (symbol.cpp)
};

// The hash used by the symbol table, the object name index and the compiler's tables.
inline uint32_t name_hash(const char* name, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = (h >> 7) ^ (h >> 16) ^ static_cast<unsigned char>(name[i]) ^ (h << 5);
    return h;
}
inline uint32_t name_hash(std::string_view name) {
    return name_hash(name.data(), name.size());
}

uint32_t intern(Interp* interp, const char* name);
uint32_t intern_n(Interp* interp, const char* name, size_t length);
inline uint32_t intern(Interp* interp, std::string_view name) {
    return intern_n(interp, name.data(), name.size());
}
// The id of an interned name, or -1 when the name was never interned (no property or
// global can then have it).
int64_t symbol_find(Interp* interp, const char* name, size_t length);
inline int64_t symbol_find(Interp* interp, std::string_view name) {
    return symbol_find(interp, name.data(), name.size());
}
// The name of a symbol id; "???" for an id that was never issued.
const char* symbol_name(Interp* interp, uint32_t id);

// Frees every symbol entry (part of interp_free).
void symbols_release(Interp* interp);

} // namespace kelpo
