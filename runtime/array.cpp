#include "runtime/array.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "runtime/heap.h"
#include "runtime/interp.h"

namespace kelpo {

namespace {

ArrayRec* rec_of(const Value* array) {
    return array && array->tag == TAG_ARRAY ? array->arr : nullptr;
}

// ---- the dense form ------------------------------------------------------------------------

// A collector block with room for at least `n` values; the capacity is what the heap gives.
Value* alloc_values(Interp* interp, uint64_t n, uint64_t* capacity) {
    auto* block = static_cast<Value*>(gc_alloc(interp, n * sizeof(Value)));
    *capacity = gc_block_size(block) / sizeof(Value);
    return block;
}

// Puts `block` (holding `count` elements) in place of the dense elements.
void install_items(Interp* interp, ArrayRec* rec, Value* block, uint64_t capacity, uint64_t count) {
    gc_free(interp, rec->items);
    rec->items = block;
    rec->capacity = block ? capacity : 0;
    rec->count = count;
}

// Room for at least `need` elements, growing geometrically.
void reserve_items(Interp* interp, ArrayRec* rec, uint64_t need) {
    if (need <= rec->capacity) return;
    uint64_t want = std::max<uint64_t>({need, rec->capacity + rec->capacity / 2, 4});
    uint64_t capacity;
    Value* block = alloc_values(interp, want, &capacity);
    if (rec->count) std::memcpy(block, rec->items, rec->count * sizeof(Value));
    install_items(interp, rec, block, capacity, rec->count);
}

// The chain order of a dense array; with at most one element per chain both orders are the
// same, and such arrays always say descending (so that appending stays on the fast path).
void set_dense_order(ArrayRec* rec, bool ascending) {
    rec->order = ascending && rec->count > kArrayChains ? kArrayAscending : 0;
}

// After a dense array shrank: gives back most of a block that it left mostly empty.
void trim_items(Interp* interp, ArrayRec* rec) {
    set_dense_order(rec, rec->order & kArrayAscending);
    if (rec->count == 0) {
        install_items(interp, rec, nullptr, 0, 0);
        return;
    }
    if (rec->capacity < 64 || rec->count > rec->capacity / 4) return;
    uint64_t capacity;
    Value* block = alloc_values(interp, rec->count, &capacity);
    std::memcpy(block, rec->items, rec->count * sizeof(Value));
    install_items(interp, rec, block, capacity, rec->count);
}

// Tells whether elements stored at new indices, pushed to their chains' heads in the order
// given to add(), would form the dense form: the indices are exactly [0, kept) and every
// chain receives them in ascending order (so that it ends in descending order), or every
// chain in descending order (so that it ends in ascending order).
class DenseCheck {
  public:
    void add(uint64_t index) {
        int c = array_chain(index);
        if (seen_[c]) {
            if (index <= last_[c]) descends_ = false;
            if (index >= last_[c]) ascends_ = false;
        }
        seen_[c] = true;
        last_[c] = index;
        if (index > max_) max_ = index;
        ++kept_;
    }
    bool dense() const { return (descends_ || ascends_) && (kept_ == 0 || max_ == kept_ - 1); }
    bool ascending() const { return !descends_; } // the chain order of the dense result
    uint64_t kept() const { return kept_; }

  private:
    std::array<uint64_t, kArrayChains> last_{};
    std::array<bool, kArrayChains> seen_{};
    uint64_t max_ = 0;
    uint64_t kept_ = 0;
    bool descends_ = true;
    bool ascends_ = true;
};

// ---- the sparse form -----------------------------------------------------------------------

ArrayNode* find_node(const ArrayRec* rec, uint64_t index) {
    if (!rec->buckets) return nullptr;
    for (ArrayNode* n = rec->buckets[array_chain(index)]; n; n = n->next)
        if (n->index == index) return n;
    return nullptr;
}

ArrayNode** alloc_buckets(Interp* interp) {
    size_t bytes = sizeof(ArrayNode*) * kArrayChains;
    auto** buckets = static_cast<ArrayNode**>(gc_alloc(interp, bytes));
    std::memset(buckets, 0, bytes);
    return buckets;
}

void push_node(ArrayNode** buckets, ArrayNode* n) {
    int c = array_chain(n->index);
    n->next = buckets[c];
    buckets[c] = n;
}

void free_nodes(Interp* interp, ArrayNode* n) {
    while (n) {
        ArrayNode* next = n->next;
        gc_free(interp, n);
        n = next;
    }
}

// Turns a dense array into the sparse form with the same chain order: the elements are
// linked in ascending index order (descending for ascending chains). Everything is
// allocated before the array changes, so an allocation that fails leaves the array as it was.
void to_sparse(Interp* interp, ArrayRec* rec) {
    ArrayNode** buckets = alloc_buckets(interp);
    uint64_t count = rec->count;
    bool ascending = rec->order & kArrayAscending;
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t i = ascending ? count - 1 - k : k;
        auto* n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
        n->index = i;
        n->value = rec->items[i];
        push_node(buckets, n);
    }
    install_items(interp, rec, nullptr, 0, count);
    rec->buckets = buckets;
    rec->top = count;
    rec->order = count <= kArrayChains ? kArrayMayDescend | kArrayMayAscend
                 : ascending           ? kArrayMayAscend
                                       : kArrayMayDescend;
}

// Returns a sparse array to the dense form when its chains allow it; otherwise records what
// the check learnt for later stores.
void try_densify(Interp* interp, ArrayRec* rec) {
    uint64_t count = 0, top = 0;
    bool descends = true, ascends = true;
    for (int c = 0; c < kArrayChains; ++c)
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) {
            if (n->next && n->next->index >= n->index) descends = false;
            if (n->next && n->next->index <= n->index) ascends = false;
            if (n->index == UINT64_MAX) descends = ascends = false; // can never be dense
            top = std::max(top, n->index + 1);
            ++count;
        }
    rec->count = count;
    if (!(descends || ascends) || count != top || !interp->dense_arrays) {
        rec->top = top;
        rec->order = (descends ? kArrayMayDescend : 0) | (ascends ? kArrayMayAscend : 0);
        return;
    }
    uint64_t capacity = 0;
    Value* block = count ? alloc_values(interp, count, &capacity) : nullptr;
    for (int c = 0; c < kArrayChains; ++c) {
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) block[n->index] = n->value;
        free_nodes(interp, rec->buckets[c]);
    }
    gc_free(interp, rec->buckets);
    rec->buckets = nullptr;
    install_items(interp, rec, block, capacity, count);
    set_dense_order(rec, !descends);
}

// Takes every node out of its chain, in chain order, as one list linked through `next`.
ArrayNode* detach_all(ArrayRec* rec) {
    ArrayNode* head = nullptr;
    ArrayNode** tail = &head;
    for (int c = 0; c < kArrayChains; ++c) {
        for (ArrayNode* n = rec->buckets[c]; n; n = n->next) {
            *tail = n;
            tail = &n->next;
        }
        rec->buckets[c] = nullptr;
    }
    *tail = nullptr;
    return head;
}

// Pushes a node to its chain's head, keeping track of the orders the chains may still be in
// and of the top index.
void push_tracked(ArrayRec* rec, ArrayNode* n) {
    ArrayNode* head = rec->buckets[array_chain(n->index)];
    push_node(rec->buckets, n);
    if (head) rec->order &= head->index > n->index ? ~kArrayMayDescend : ~kArrayMayAscend;
    if (n->index == UINT64_MAX)
        rec->order = 0; // can never be dense
    else if (n->index >= rec->top)
        rec->top = n->index + 1;
}

// Before every node is pushed again: nothing known yet.
void forget_order(ArrayRec* rec) {
    rec->order = kArrayMayDescend | kArrayMayAscend;
    rec->top = 0;
}

// Checks the chains when what push_tracked saw says the dense form is possible.
void maybe_densify(Interp* interp, ArrayRec* rec) {
    if (rec->count == 0 || (rec->order && rec->count == rec->top)) try_densify(interp, rec);
}

// Links a new node for `index` (which has none) at its chain's head.
void sparse_insert(Interp* interp, ArrayRec* rec, const Value& value, uint64_t index) {
    auto* n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
    n->index = index;
    n->value = value;
    push_tracked(rec, n);
    ++rec->count;
    if (rec->order && rec->count == rec->top && rec->count >= rec->retry) {
        try_densify(interp, rec);
        // An array that a store turns sparse again must double before a store makes it dense
        // again, so that stores alternating between the forms cost O(1) each on average.
        rec->retry = static_cast<uint32_t>(std::min<uint64_t>(2 * rec->count, UINT32_MAX));
    }
}

// Re-links every node under a new index in one pass. `renumber` returns false for a node
// that is to be dropped (it is freed).
template <typename Renumber> void relink_sparse(Interp* interp, ArrayRec* rec, Renumber renumber) {
    ArrayNode* n = detach_all(rec);
    forget_order(rec);
    while (n) {
        ArrayNode* next = n->next;
        if (renumber(n->index)) {
            push_tracked(rec, n);
        } else {
            gc_free(interp, n);
            --rec->count;
        }
        n = next;
    }
}

// The dense form of relink: true when the result is dense (and made), false when the array
// must take the sparse form for it.
template <typename Renumber> bool relink_dense(Interp* interp, ArrayRec* rec, Renumber renumber) {
    if (!interp->dense_arrays) return false;
    DenseCheck check;
    array_for_each(rec, [&](uint64_t i, Value&) {
        if (renumber(i)) check.add(i);
    });
    if (!check.dense()) return false;
    uint64_t capacity = 0;
    Value* block = check.kept() ? alloc_values(interp, check.kept(), &capacity) : nullptr;
    array_for_each(rec, [&](uint64_t i, Value& v) {
        if (renumber(i)) block[i] = v;
    });
    install_items(interp, rec, block, capacity, check.kept());
    set_dense_order(rec, check.ascending());
    return true;
}

// Relink from the dense form into the sparse form in one pass: what to_sparse and then
// relink_sparse would give. The array changes only once every node is made.
template <typename Renumber>
void relink_dense_to_sparse(Interp* interp, ArrayRec* rec, Renumber renumber) {
    ArrayRec made{};
    made.buckets = alloc_buckets(interp);
    forget_order(&made);
    array_for_each(rec, [&](uint64_t i, Value& v) {
        if (!renumber(i)) return;
        auto* n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
        n->index = i;
        n->value = v;
        push_tracked(&made, n);
        ++made.count;
    });
    install_items(interp, rec, nullptr, 0, made.count);
    rec->buckets = made.buckets;
    rec->top = made.top;
    rec->order = made.order;
}

// Renumbers every element as the sparse form's relink would (nodes taken in chain order and
// pushed again), in whichever form gives the same chain order.
template <typename Renumber> void relink(Interp* interp, ArrayRec* rec, Renumber renumber) {
    if (array_is_dense(rec)) {
        if (!relink_dense(interp, rec, renumber)) relink_dense_to_sparse(interp, rec, renumber);
        return;
    }
    relink_sparse(interp, rec, renumber);
    maybe_densify(interp, rec);
}

// Removes the nodes of chain `c` whose index is at or above `limit`.
void drop_from_chain(Interp* interp, ArrayRec* rec, int c, uint64_t limit) {
    ArrayNode** link = &rec->buckets[c];
    while (ArrayNode* n = *link) {
        if (n->index >= limit) {
            *link = n->next;
            gc_free(interp, n);
            --rec->count;
        } else {
            link = &n->next;
        }
    }
}

void truncate_sparse(Interp* interp, ArrayRec* rec, uint64_t old, uint64_t length) {
    // Only the chains the dropped indices map to can hold them.
    if (old - length >= kArrayChains) {
        for (int c = 0; c < kArrayChains; ++c) drop_from_chain(interp, rec, c, length);
    } else {
        for (uint64_t i = length; i < old; ++i)
            drop_from_chain(interp, rec, array_chain(i), length);
    }
    // Nothing at or above the length is left; the array may now be dense.
    rec->top = std::min(rec->top, length);
    maybe_densify(interp, rec);
}

// The sparse form of array_cut, as one pass over the nodes in chain order.
void cut_sparse(Interp* interp, ArrayRec* rec, uint64_t start, uint64_t count, int64_t delta,
                ArrayRec* out) {
    uint64_t end = start + count;
    ArrayNode* n = detach_all(rec);
    forget_order(rec);
    while (n) {
        ArrayNode* next = n->next;
        if (n->index >= start && n->index - start < count) {
            n->index -= start;
            --rec->count;
            if (ArrayNode* old = find_node(out, n->index)) {
                old->value = n->value;
                gc_free(interp, n);
            } else {
                push_tracked(out, n);
                ++out->count;
            }
        } else {
            if (n->index >= end) n->index += static_cast<uint64_t>(delta);
            push_tracked(rec, n);
        }
        n = next;
    }
}

// The dense form of array_cut, for a dense array and an empty `out`: true when both results
// are dense (and made).
bool cut_dense(Interp* interp, ArrayRec* rec, uint64_t start, uint64_t count, int64_t delta,
               ArrayRec* out) {
    if (!interp->dense_arrays) return false;
    uint64_t end = start + count;
    auto moved = [&](uint64_t i) { return i >= start && i - start < count; };
    auto kept_index = [&](uint64_t i) { return i >= end ? i + static_cast<uint64_t>(delta) : i; };
    DenseCheck keep, take;
    array_for_each(rec, [&](uint64_t i, Value&) {
        if (moved(i))
            take.add(i - start);
        else
            keep.add(kept_index(i));
    });
    if (!keep.dense() || !take.dense()) return false;
    uint64_t keep_capacity = 0, take_capacity = 0;
    Value* kept = keep.kept() ? alloc_values(interp, keep.kept(), &keep_capacity) : nullptr;
    Value* taken = take.kept() ? alloc_values(interp, take.kept(), &take_capacity) : nullptr;
    array_for_each(rec, [&](uint64_t i, Value& v) {
        if (moved(i))
            taken[i - start] = v;
        else
            kept[kept_index(i)] = v;
    });
    install_items(interp, rec, kept, keep_capacity, keep.kept());
    install_items(interp, out, taken, take_capacity, take.kept());
    set_dense_order(rec, keep.ascending());
    set_dense_order(out, take.ascending());
    return true;
}

} // namespace

void array_new(Interp* interp, Value* out, uint64_t length) {
    auto* rec = static_cast<ArrayRec*>(gc_alloc(interp, sizeof(ArrayRec)));
    *rec = ArrayRec{};
    rec->length = length;
    *out = make_array_value(rec);
}

Value* array_get_sparse(const ArrayRec* rec, uint64_t index) {
    ArrayNode* n = find_node(rec, index);
    return n ? &n->value : nullptr;
}

void array_set(Interp* interp, const Value* array, const Value& value, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    Value copy = value; // `value` may live in this array's block, which may move
    if (array_is_dense(rec)) {
        if (index < rec->count) {
            rec->items[index] = copy;
            return;
        }
        if (index == rec->count && !rec->order && interp->dense_arrays) {
            reserve_items(interp, rec, index + 1);
            rec->items[rec->count++] = copy;
            return;
        }
        to_sparse(interp, rec); // a hole below the new element, or a chain out of order
    }
    if (ArrayNode* n = find_node(rec, index)) {
        n->value = copy;
        return;
    }
    sparse_insert(interp, rec, copy, index);
}

void array_remove(Interp* interp, const Value* array, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    if (array_is_dense(rec)) {
        if (index >= rec->count) return;
        if (index + 1 == rec->count) {
            --rec->count;
            trim_items(interp, rec);
            return;
        }
        to_sparse(interp, rec); // leaves a hole
    }
    for (ArrayNode** link = &rec->buckets[array_chain(index)]; *link; link = &(*link)->next) {
        ArrayNode* n = *link;
        if (n->index == index) {
            *link = n->next;
            gc_free(interp, n);
            --rec->count;
            if (rec->count == 0) try_densify(interp, rec);
            return;
        }
    }
}

void array_delete_shift(Interp* interp, const Value* array, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec || index >= rec->length) return;
    relink(interp, rec, [index](uint64_t& i) {
        if (i == index) return false;
        if (i > index) --i;
        return true;
    });
    rec->length--;
}

void array_shift_indices(Interp* interp, const Value* array, int64_t delta) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    uint64_t d = static_cast<uint64_t>(delta);
    relink(interp, rec, [d](uint64_t& i) {
        i += d;
        return true;
    });
    rec->length += d;
}

void array_copy_into(Interp* interp, const Value* src, const Value* dst, uint64_t offset) {
    ArrayRec* from = rec_of(src);
    if (!from || !rec_of(dst)) return;
    if (from == dst->arr) {
        // Copying an array into itself: take the elements first, the array changes as we go.
        struct Item {
            uint64_t index;
            Value value;
        };
        std::vector<Item> items;
        items.reserve(from->count);
        array_for_each(from, [&](uint64_t i, Value& v) { items.push_back({i, v}); });
        for (const Item& it : items) array_set(interp, dst, it.value, offset + it.index);
        return;
    }
    array_for_each(from, [&](uint64_t i, Value& v) { array_set(interp, dst, v, offset + i); });
}

void array_set_length(Interp* interp, const Value* array, uint64_t length) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    uint64_t old = rec->length;
    rec->length = length;
    if (length >= old) return;
    if (array_is_dense(rec)) {
        if (length < rec->count) {
            rec->count = length;
            trim_items(interp, rec);
        }
        return;
    }
    truncate_sparse(interp, rec, old, length);
}

void array_append(Interp* interp, const Value* array, const Value& value) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    array_set(interp, array, value, rec->length);
    rec->length++;
}

void array_reverse(Interp* interp, const Value* array) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    uint64_t length = rec->length;
    relink(interp, rec, [length](uint64_t& i) {
        if (i < length) i = length - i - 1;
        return true;
    });
}

void array_cut(Interp* interp, const Value* array, uint64_t start, uint64_t count, int64_t delta,
               const Value* removed) {
    ArrayRec* rec = rec_of(array);
    ArrayRec* out = rec_of(removed);
    if (!rec || !out || rec == out) return;
    if (array_is_dense(rec) && array_is_dense(out) && out->count == 0 &&
        cut_dense(interp, rec, start, count, delta, out))
        return;
    if (array_is_dense(rec)) to_sparse(interp, rec);
    if (array_is_dense(out)) to_sparse(interp, out);
    cut_sparse(interp, rec, start, count, delta, out);
    maybe_densify(interp, rec);
    maybe_densify(interp, out);
}

void array_replace_elements(Interp* interp, const Value* array, const Value* values, size_t count) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    if (interp->dense_arrays) {
        // The elements stored in index order form the dense form whatever came before.
        if (array_is_dense(rec) && count <= rec->capacity) {
            std::copy(values, values + count, rec->items);
            rec->count = count;
            rec->order = 0;
            trim_items(interp, rec);
            return;
        }
        uint64_t capacity = 0;
        Value* block = count ? alloc_values(interp, count, &capacity) : nullptr;
        std::copy(values, values + count, block);
        if (!array_is_dense(rec)) {
            for (int c = 0; c < kArrayChains; ++c) free_nodes(interp, rec->buckets[c]);
            gc_free(interp, rec->buckets);
            rec->buckets = nullptr;
        }
        install_items(interp, rec, block, capacity, count);
        rec->order = 0;
        return;
    }
    if (array_is_dense(rec)) to_sparse(interp, rec);
    // Enough nodes first (the existing ones are reused), then the array changes.
    ArrayNode* fresh = nullptr;
    for (uint64_t have = rec->count; have < count; ++have) {
        auto* n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
        n->next = fresh;
        fresh = n;
    }
    ArrayNode* spare = detach_all(rec);
    for (size_t k = 0; k < count; ++k) {
        ArrayNode*& from = spare ? spare : fresh;
        ArrayNode* n = from;
        from = n->next;
        n->index = k;
        n->value = values[k];
        push_node(rec->buckets, n);
    }
    free_nodes(interp, spare);
    rec->count = count;
    rec->top = count;
    rec->order = kArrayMayDescend;
}

} // namespace kelpo
