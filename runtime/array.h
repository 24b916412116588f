// Sparse script arrays: elements hashed into 127 chains by a 64-bit index, with a separate
// 64-bit length. These routines are what the instructions and the host classes use to build
// and read arrays.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct PropTable;

constexpr int kArrayChains = 127;

// One element (collector block). The element value lives in the node itself: a node then
// fills exactly one 32-byte block.
struct ArrayNode {
    uint64_t index;
    Value value;
    ArrayNode* next; // next node of the same chain
};

struct ArrayRec {
    uint64_t length;
    // kArrayChains chain heads (a collector block of its own); null until the first store.
    ArrayNode** buckets;
    PropTable* props; // own property table, created on first use
};

inline int array_chain(uint64_t index) {
    return static_cast<int>(index % kArrayChains);
}

inline Value make_array_value(ArrayRec* rec) {
    Value v;
    v.tag = TAG_ARRAY;
    v.arr = rec;
    return v;
}

// *out = a new array with the given length, no elements and no property table.
void array_new(Interp* interp, Value* out, uint64_t length);
// The element at `index`, or null when there is none (or `array` is not an array). The
// pointer stays valid until that element is removed.
Value* array_get(Interp* interp, const Value* array, uint64_t index);
// Stores a copy of `value` at `index` (the existing node keeps its place). The length is not
// changed.
void array_set(Interp* interp, const Value* array, const Value& value, uint64_t index);
// Unlinks and frees the element at `index`, if any. The length is not changed.
void array_remove(Interp* interp, const Value* array, uint64_t index);
// `delete a[i]`: for i below the length, removes element i, moves every higher element down
// by one and shortens the length by one; otherwise nothing.
void array_delete_shift(Interp* interp, const Value* array, uint64_t index);
// Adds `delta` to every element's index and to the length (64-bit wrapping arithmetic).
void array_shift_indices(Interp* interp, const Value* array, int64_t delta);
// Stores every element of `src` into `dst` at offset + its index.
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
// Makes values[0 .. count-1] the only elements, at indices 0 .. count-1 (the nodes are
// reused). The length is not changed.
void array_replace_elements(Interp* interp, const Value* array, const Value* values, size_t count);
// Number of elements present.
uint64_t array_element_count(const ArrayRec* rec);

// Calls fn(ArrayNode*) for every element in chain order (chain 0 to 126, each from its
// head). `fn` must not add or remove elements.
template <typename Fn> void array_for_each(const ArrayRec* rec, Fn&& fn) {
    if (!rec->buckets) return;
    for (int c = 0; c < kArrayChains; ++c)
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) fn(n);
}

} // namespace kelpo
