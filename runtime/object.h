// Script objects: ordered property slots keyed by symbol id, with a name index built on
// demand and inheritance through the "__proto__" property.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

constexpr int32_t kDeletedKey = -1;
constexpr int kNameIndexBuckets = 128;
// A prototype walk longer than this is a loop ("__proto__" chains are ordinary properties and
// can be made circular); the lookup then ends as not found.
constexpr int kMaxProtoDepth = 10000;
// Positional stores may extend a table up to this many slots; a store further out is refused.
constexpr uint32_t kMaxPositionalSlots = 1u << 20;

struct PropSlot {
    int32_t key; // symbol id, or kDeletedKey
    Value value;
};

// The name index: the property names of a table in buckets by name_hash, each bucket a list
// newest first. It fixes the order in which names are enumerated. One collector block holds
// the bucket heads and counts, then `capacity` entries (NameLink); entry references are entry
// number + 1 (0: none).
struct NameLink {
    uint32_t next;
    uint32_t slot; // the slot of the name; the slot's key is the name's symbol
};
struct NameIndex {
    uint32_t capacity; // entries the block has room for
    uint32_t used;     // entries ever handed out
    uint32_t free;     // a removed entry to hand out again, or 0
    uint32_t reserved;
    uint32_t heads[kNameIndexBuckets];
    uint32_t counts[kNameIndexBuckets];
};

struct PropIndex;

// Kept at 32 bytes, the block size of every object.
struct PropTable {
    NameIndex* name_index; // built on the first access by a string key, or null
    uint32_t count;        // slots, deleted ones included
    PropSlot* slots;       // collector block, in order of creation
    PropIndex* id_index;   // collector block for large tables (see prop_index.h), or null
};
static_assert(sizeof(PropTable) == 32);

PropTable* obj_new(Interp* interp);
// Own and inherited lookup; 1 found, 0 not found (out = undefined).
int obj_get(Interp* interp, PropTable* table, uint32_t key, Value* out);
// Own lookup only.
PropSlot* obj_find_own(PropTable* table, uint32_t key);
// The execution loop's inline path: the own slot of `key` in a table without an id index (the
// common small object), or null when there is none or the table is indexed. Key 0
// ("__proto__") is never answered here: its slots need the general rules.
inline PropSlot* obj_find_own_small(PropTable* table, uint32_t key) {
    if (table->id_index || key == 0) return nullptr;
    PropSlot* s = table->slots;
    for (uint32_t i = 0, n = table->count; i < n; ++i)
        if (s[i].key == static_cast<int32_t>(key)) return &s[i];
    return nullptr;
}
void obj_put(Interp* interp, PropTable* table, uint32_t key, const Value& value);
void obj_delete(Interp* interp, PropTable* table, uint32_t key);
// The prototype: the last "__proto__" slot holding an object, or null.
PropTable* obj_proto(PropTable* table);

void obj_build_index(Interp* interp, PropTable* table);

// Element access by a Value key.
void obj_get_elem(Interp* interp, PropTable* table, const Value* key, Value* out);
void obj_put_elem(Interp* interp, PropTable* table, const Value* key, const Value& value);
void obj_delete_elem(Interp* interp, PropTable* table, const Value* key);
// The n-th name in index order as a string value; 0 when n is out of range.
int obj_enum_name(Interp* interp, PropTable* table, int64_t n, Value* out);

} // namespace kelpo
