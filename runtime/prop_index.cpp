/*
 * Keeps the id index of a property table: a header followed by a linear-probing array of slot
 * numbers plus one, placed by a multiplicative hash of the symbol id. prop_index_maybe_build
 * creates it once a table has more than kPropIndexMinSlots slots; prop_index_added and
 * prop_index_deleted then keep it in step with each slot change, rebuilding from the slots past
 * three quarters full. The deleted slots are counted under an upper bound so the highest can be
 * reused, and the prototype slot is cached until a key-0 slot changes.
 */
#include "runtime/prop_index.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/object.h"

namespace kelpo {

namespace {

constexpr uint32_t kPropIndexTombstone = UINT32_MAX;
constexpr uint32_t kMinCapacity = 32;

uint32_t* entries(PropIndex* index) {
    return reinterpret_cast<uint32_t*>(index + 1);
}
const uint32_t* entries(const PropIndex* index) {
    return reinterpret_cast<const uint32_t*>(index + 1);
}

uint32_t start_of(int32_t key, uint32_t mask) {
    // Keeps bits 40 and up of the 64-bit product; the capacity is a power of two, so the mask is
    // capacity - 1.
    return static_cast<uint32_t>((uint64_t(uint32_t(key)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

bool indexable(int32_t key) {
    return key != SYM_PROTO && key != kDeletedKey;
}

// Inserts slot `slot` unless its key already has an entry (the first slot wins).
void insert(PropIndex* index, const PropSlot* slots, uint32_t slot) {
    int32_t key = slots[slot].key;
    uint32_t mask = index->capacity - 1;
    uint32_t* e = entries(index);
    // The first tombstone met is reused, but probing goes on to an empty entry so that an existing
    // entry for the key further on still wins; an empty entry always exists because the index
    // stays under three quarters full.
    int64_t free_at = -1;
    for (uint32_t i = start_of(key, mask);; i = (i + 1) & mask) {
        uint32_t v = e[i];
        if (v == 0) {
            if (free_at < 0) free_at = i;
            break;
        }
        if (v == kPropIndexTombstone) {
            if (free_at < 0) free_at = i;
            continue;
        }
        if (slots[v - 1].key == key) return;
    }
    // A reused tombstone was counted in used already.
    if (e[free_at] == 0) index->used++;
    e[free_at] = slot + 1;
}

// A fresh index over every slot of `t`, sized for its live keys.
PropIndex* build(Interp* interp, PropTable* t) {
    uint32_t live = 0;
    for (uint32_t i = 0; i < t->count; ++i)
        if (indexable(t->slots[i].key)) ++live;
    uint32_t capacity = kMinCapacity;
    while (capacity < live * 2 + 2) capacity *= 2;
    size_t bytes = sizeof(PropIndex) + size_t(capacity) * sizeof(uint32_t);
    auto* index = static_cast<PropIndex*>(gc_alloc(interp, bytes));
    std::memset(index, 0, bytes);
    index->capacity = capacity;
    index->proto_slot = kProtoUnknown;
    for (uint32_t i = 0; i < t->count; ++i) {
        int32_t key = t->slots[i].key;
        if (key == kDeletedKey) {
            index->deleted++;
            index->deleted_top = i + 1;
        } else if (indexable(key)) {
            insert(index, t->slots, i);
        }
    }
    return index;
}

} // namespace

void prop_index_maybe_build(Interp* interp, PropTable* t) {
    if (!t->id_index && t->count > kPropIndexMinSlots) t->id_index = build(interp, t);
}

int64_t prop_index_find(const PropTable* t, int32_t key) {
    const PropIndex* index = t->id_index;
    uint32_t mask = index->capacity - 1;
    const uint32_t* e = entries(index);
    for (uint32_t i = start_of(key, mask);; i = (i + 1) & mask) {
        uint32_t v = e[i];
        if (v == 0) return -1;
        if (v != kPropIndexTombstone && t->slots[v - 1].key == key) return v - 1;
    }
}

void prop_index_added(Interp* interp, PropTable* t, uint32_t slot) {
    PropIndex* index = t->id_index;
    int32_t key = t->slots[slot].key;
    if (key == SYM_PROTO) {
        index->proto_slot = kProtoUnknown;
        return;
    }
    if (!indexable(key)) return;
    // With capacity 64, an add made when used is already 48 rebuilds instead of inserting.
    if ((index->used + 1) * 4 > index->capacity * 3) {
        // Rebuilding also drops the tombstones; `t` already holds the new key.
        t->id_index = build(interp, t);
        return;
    }
    insert(index, t->slots, slot);
}

void prop_index_deleted(PropTable* t, int32_t key, uint32_t slot) {
    PropIndex* index = t->id_index;
    index->deleted++;
    if (slot + 1 > index->deleted_top) index->deleted_top = slot + 1;
    if (key == SYM_PROTO) {
        index->proto_slot = kProtoUnknown;
        return;
    }
    if (!indexable(key)) return;
    uint32_t mask = index->capacity - 1;
    uint32_t* e = entries(index);
    for (uint32_t i = start_of(key, mask);; i = (i + 1) & mask) {
        uint32_t v = e[i];
        if (v == 0) return;
        // The entry is matched by slot number, so `key` only chooses where the probe starts.
        if (v == slot + 1) {
            e[i] = kPropIndexTombstone;
            return;
        }
    }
}

int64_t prop_index_take_deleted(PropTable* t) {
    PropIndex* index = t->id_index;
    if (index->deleted == 0) return -1;
    // Deleted slots are only ever taken highest first, so the search moves down.
    for (uint32_t i = index->deleted_top; i-- > 0;) {
        if (t->slots[i].key == kDeletedKey) {
            index->deleted--;
            index->deleted_top = i;
            return i;
        }
    }
    // No deleted slot was found under the bound, so the count is reset and later calls return at
    // once.
    index->deleted = 0;
    return -1;
}

PropTable* prop_index_proto(PropTable* t) {
    PropIndex* index = t->id_index;
    if (index->proto_slot == kProtoUnknown) {
        // Storing -1 first caches an absent prototype too; scanning down finds the last key-0 slot
        // holding an object.
        index->proto_slot = -1;
        for (uint32_t i = t->count; i-- > 0;) {
            const PropSlot& s = t->slots[i];
            if (s.key == SYM_PROTO && s.value.tag == TAG_OBJECT) {
                index->proto_slot = static_cast<int32_t>(i);
                break;
            }
        }
    }
    return index->proto_slot < 0 ? nullptr : t->slots[index->proto_slot].value.obj;
}

void prop_index_forget_proto(PropTable* t) {
    if (t->id_index) t->id_index->proto_slot = kProtoUnknown;
}

} // namespace kelpo
