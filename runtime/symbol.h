// Interned names: dense ids, stable for the life of a context. Names interned for code and
// natives also have a global slot (Interp::globals, indexed by id); names made only as property
// keys at run time (`o[key]`) have none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kelpo {

struct Interp;

// The hash used by the object name index and the compiler's tables.
inline uint32_t name_hash(const char* name, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = (h >> 7) ^ (h >> 16) ^ static_cast<unsigned char>(name[i]) ^ (h << 5);
    return h;
}
inline uint32_t name_hash(std::string_view name) {
    return name_hash(name.data(), name.size());
}

// The names of a context (symbol.cpp). A script that builds property names at run time can
// make hundreds of thousands, so each costs little: its text once in a block of names, a
// pointer by id and a share of the lookup table.
struct SymbolTable {
    struct LookupSlot {
        uint32_t hash;
        uint32_t id_plus_one; // 0: empty
    };
    // Name pointers by id, in pages of kSymbolPage so that growing never copies them.
    std::vector<std::unique_ptr<const char*[]>> pages;
    // Open addressing by the full hash of the name, at most three quarters full.
    std::vector<LookupSlot> lookup;
    // Each name is stored as its 32-bit length, its bytes and a NUL, carved from these blocks;
    // the current block has `room` bytes left at `free`.
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    size_t room = 0;
    uint32_t count = 0;
};

// The id of a name, interned when needed, with a global slot.
uint32_t intern(Interp* interp, const char* name);
uint32_t intern_n(Interp* interp, const char* name, size_t length);
inline uint32_t intern(Interp* interp, std::string_view name) {
    return intern_n(interp, name.data(), name.size());
}
// The id of a name used as a property key, interned when needed; gives it no global slot.
uint32_t intern_key(Interp* interp, const char* name, size_t length);
// The id of an interned name, or -1 when the name was never interned (no property or
// global can then have it).
int64_t symbol_find(Interp* interp, const char* name, size_t length);
inline int64_t symbol_find(Interp* interp, std::string_view name) {
    return symbol_find(interp, name.data(), name.size());
}
// The name of a symbol id; "???" for an id that was never issued.
const char* symbol_name(Interp* interp, uint32_t id);
// The name of an issued symbol id with its length.
std::string_view symbol_text(const Interp* interp, uint32_t id);

// Makes sure that symbol `id` has a global slot (Interp::globals); raises "Out of memory".
void ensure_global(Interp* interp, uint32_t id);

// Frees every symbol and the global slots (part of interp_free).
void symbols_release(Interp* interp);

} // namespace kelpo
