// Script arrays: elements keyed by a 64-bit index, with a separate 64-bit length. These
// routines are what the instructions and the host classes use to build and read arrays.
//
// The elements have two forms. The sparse form hashes them into 127 chains by index (new
// nodes go to a chain's head); its chain order (chain 0 to 126, each from its head) is what
// `sort` starts from, so it decides the order of equal elements and the comparator's calls.
// The dense form holds the elements [0, count), all present, in one block of values; it
// stands for exactly the sparse arrays that have those elements with every chain in
// descending index order (what filling an array in ascending order gives) or with every
// chain in ascending order (what filling it in descending order, or moving every element by
// one, gives). Every routine keeps the chain order what the sparse form alone would give: an
// operation whose result the dense form cannot express turns the array sparse first, and a
// sparse array returns to the dense form when its chains allow it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct PropTable;

constexpr int kArrayChains = 127;

// One element of the sparse form (collector block). The element value lives in the node
// itself: a node then fills exactly one 32-byte block.
struct ArrayNode {
    uint64_t index;
    Value value;
    ArrayNode* next; // next node of the same chain
};

struct ArrayRec {
    uint64_t length;
    // Sparse form: kArrayChains chain heads (a collector block of its own). Null in the dense
    // form, which is the form of every new array.
    ArrayNode** buckets;
    PropTable* props; // own property table, created on first use
    // Dense form: a collector block with room for `capacity` values, of which [0, count) are
    // the elements. Null in the sparse form and while a dense array has no room.
    Value* items;
    uint64_t capacity;
    uint64_t count; // elements present, in either form
    // Sparse form only: one above every index stored since the chains were last checked (the
    // array may turn dense when count reaches it).
    uint64_t top;
    // The count below which a store into the sparse form does not try the dense form (so that
    // an array that stores keep turning sparse does not flip back and forth at every store).
    uint32_t retry;
    // Dense form: kArrayAscending when the chains run in ascending index order. Sparse form:
    // the orders (kArrayMayDescend, kArrayMayAscend) every chain may still be in.
    uint8_t order;
};

constexpr uint8_t kArrayAscending = 1;
constexpr uint8_t kArrayMayDescend = 1;
constexpr uint8_t kArrayMayAscend = 2;

inline int array_chain(uint64_t index) {
    return static_cast<int>(index % kArrayChains);
}

inline Value make_array_value(ArrayRec* rec) {
    Value v;
    v.tag = TAG_ARRAY;
    v.arr = rec;
    return v;
}

inline bool array_is_dense(const ArrayRec* rec) {
    return rec->buckets == nullptr;
}

// *out = a new array with the given length, no elements and no property table.
void array_new(Interp* interp, Value* out, uint64_t length);

// The element at `index` of a sparse array, or null.
Value* array_get_sparse(const ArrayRec* rec, uint64_t index);
// The element at `index`, or null when there is none (or `array` is not an array). The
// pointer is valid only until the next change to the array: a store, an append or any
// method may move the elements, so copy the value before changing the array.
inline Value* array_get(Interp*, const Value* array, uint64_t index) {
    if (!array || array->tag != TAG_ARRAY) return nullptr;
    const ArrayRec* rec = array->arr;
    if (array_is_dense(rec)) return index < rec->count ? &rec->items[index] : nullptr;
    return array_get_sparse(rec, index);
}

// Stores a copy of `value` at `index` (an existing element keeps its place in the chain
// order). The length is not changed.
void array_set(Interp* interp, const Value* array, const Value& value, uint64_t index);
// Unlinks and frees the element at `index`, if any. The length is not changed.
void array_remove(Interp* interp, const Value* array, uint64_t index);
// `delete a[i]`: for i below the length, removes element i, moves every higher element down
// by one and shortens the length by one; otherwise nothing.
void array_delete_shift(Interp* interp, const Value* array, uint64_t index);
// Adds `delta` to every element's index and to the length (64-bit wrapping arithmetic).
void array_shift_indices(Interp* interp, const Value* array, int64_t delta);
// Stores every element of `src` into `dst` at offset + its index, in the chain order of src.
void array_copy_into(Interp* interp, const Value* src, const Value* dst, uint64_t offset);

// Sets the length; a shorter length removes every element at or above it.
void array_set_length(Interp* interp, const Value* array, uint64_t length);
// Stores `value` at the current length and grows the length by one.
void array_append(Interp* interp, const Value* array, const Value& value);
// Every element i below the length moves to length − i − 1 (elements beyond the length, which
// only host code makes, keep their place).
void array_reverse(Interp* interp, const Value* array);
// The element moves of `splice`: every element in [start, start + count) moves to `removed`
// at its index − start, and every element at or above start + count moves by `delta`. The
// lengths are the caller's business.
void array_cut(Interp* interp, const Value* array, uint64_t start, uint64_t count, int64_t delta,
               const Value* removed);
// Makes values[0 .. count-1] the only elements, at indices 0 .. count-1, stored in index
// order. The length is not changed.
void array_replace_elements(Interp* interp, const Value* array, const Value* values, size_t count);
// Number of elements present.
inline uint64_t array_element_count(const ArrayRec* rec) {
    return rec->count;
}

// Calls fn(uint64_t index, Value& value) for every element in chain order (chain 0 to 126,
// each from its head). `fn` must not add or remove elements of this array.
template <typename Fn> void array_for_each(const ArrayRec* rec, Fn&& fn) {
    if (array_is_dense(rec)) {
        uint64_t n = rec->count;
        for (uint64_t c = 0; c < kArrayChains && c < n; ++c) {
            if (rec->order & kArrayAscending) {
                for (uint64_t i = c; i < n; i += kArrayChains) fn(i, rec->items[i]);
                continue;
            }
            for (uint64_t i = c + (n - 1 - c) / kArrayChains * kArrayChains;; i -= kArrayChains) {
                fn(i, rec->items[i]);
                if (i < kArrayChains) break;
            }
        }
        return;
    }
    for (int c = 0; c < kArrayChains; ++c)
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) fn(n->index, n->value);
}

// Calls fn(ArrayNode*) for every node of a sparse array (nothing for a dense one).
template <typename Fn> void array_for_each_node(const ArrayRec* rec, Fn&& fn) {
    if (array_is_dense(rec)) return;
    for (int c = 0; c < kArrayChains; ++c)
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) fn(n);
}

// ---- the execution loop's indexed read and store -------------------------------------------

// c[k] for an array c and an integer key k (the low 32 bits, unsigned) when the answer needs
// no more than the dense form: true with *out set; false when the caller must take the
// general path. `out` may alias `c` or `k`.
inline bool array_fast_get(const Value& c, const Value& k, Value* out) {
    if (c.tag != TAG_ARRAY || k.tag != TAG_INTEGER) return false;
    const ArrayRec* rec = c.arr;
    uint64_t index = static_cast<uint32_t>(static_cast<uint64_t>(k.i));
    if (!array_is_dense(rec)) return false;
    if (index < rec->count && index < rec->length)
        *out = rec->items[index];
    else
        *out = make_undefined();
    return true;
}

// c[k] = value for an array c and an integer key k, when it stays within the dense block:
// overwrites an element or appends one where there is room (and the chains descend), and
// raises the length as a store does. False when the caller must take the general path.
inline bool array_fast_set(const Value& c, const Value& k, const Value& value) {
    if (c.tag != TAG_ARRAY || k.tag != TAG_INTEGER) return false;
    ArrayRec* rec = c.arr;
    uint64_t index = static_cast<uint32_t>(static_cast<uint64_t>(k.i));
    if (!array_is_dense(rec)) return false;
    if (index < rec->count) {
        rec->items[index] = value;
    } else if (index == rec->count && index < rec->capacity && !rec->order) {
        rec->items[index] = value;
        rec->count = index + 1;
    } else {
        return false;
    }
    if (index >= rec->length) rec->length = index + 1;
    return true;
}

} // namespace kelpo
