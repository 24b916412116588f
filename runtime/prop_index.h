// The id index of a large property table: an open-addressing hash from symbol id to the
// table's first slot with that key, so that lookups in a table used as a dictionary of
// thousands of keys cost the same as in a small one. The index is an accelerator only: every
// answer is the one the slot-by-slot scan gives, including which deleted slot a new property
// reuses (the highest) and which object is the prototype (the last "__proto__" slot holding an
// object). Key 0 ("__proto__"), which positional stores give to every slot they create, is never
// indexed; lookups of it scan.
#pragma once

#include <cstdint>

namespace kelpo {

struct Interp;
struct PropTable;

// Tables of more slots than this get an index.
constexpr uint32_t kPropIndexMinSlots = 16;

struct PropIndex {
    uint32_t capacity;    // entries, a power of two
    uint32_t used;        // live entries and tombstones
    uint32_t deleted;     // deleted slots of the table
    uint32_t deleted_top; // no deleted slot at or above this slot number
    int32_t proto_slot;   // slot of the prototype, -1 none, kProtoUnknown not yet computed
    uint32_t reserved;
    // followed by `capacity` entries: slot + 1, 0 empty, kPropIndexTombstone removed
};

constexpr int32_t kProtoUnknown = -2;

// Builds the index of `t` when it is large enough and has none (allocates from the heap).
void prop_index_maybe_build(Interp* interp, PropTable* t);
// The first slot of `t` with the non-zero key, or -1. Needs the index.
int64_t prop_index_find(const PropTable* t, int32_t key);
// Records that slot `slot` now has its (non-deleted) key; key 0 only invalidates the
// prototype.
void prop_index_added(Interp* interp, PropTable* t, uint32_t slot);
// Records that slot `slot` with `key` was deleted.
void prop_index_deleted(PropTable* t, int32_t key, uint32_t slot);
// The highest deleted slot (no longer counted as deleted), or -1 when there is none.
int64_t prop_index_take_deleted(PropTable* t);
// The prototype of an indexed table (cached).
PropTable* prop_index_proto(PropTable* t);
// A key-0 slot's value changed: the prototype must be computed again.
void prop_index_forget_proto(PropTable* t);

} // namespace kelpo
