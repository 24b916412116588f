#include "runtime/array.h"

#include <cstring>
#include <vector>

#include "runtime/heap.h"
#include "runtime/interp.h"

namespace kelpo {

namespace {

ArrayRec* rec_of(const Value* array) {
    return array && array->tag == TAG_ARRAY ? array->arr : nullptr;
}

ArrayNode** ensure_buckets(Interp* interp, ArrayRec* rec) {
    if (!rec->buckets) {
        size_t bytes = sizeof(ArrayNode*) * kArrayChains;
        rec->buckets = static_cast<ArrayNode**>(gc_alloc(interp, bytes));
        std::memset(rec->buckets, 0, bytes);
    }
    return rec->buckets;
}

ArrayNode* find_node(const ArrayRec* rec, uint64_t index) {
    if (!rec->buckets) return nullptr;
    for (ArrayNode* n = rec->buckets[array_chain(index)]; n; n = n->next)
        if (n->index == index) return n;
    return nullptr;
}

// Takes every node out of its chain, in chain order, as one list linked through `next`.
ArrayNode* detach_all(ArrayRec* rec) {
    ArrayNode* head = nullptr;
    ArrayNode** tail = &head;
    if (!rec->buckets) return nullptr;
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

void push_node(ArrayRec* rec, ArrayNode* n) {
    int c = array_chain(n->index);
    n->next = rec->buckets[c];
    rec->buckets[c] = n;
}

// Re-links every node under a new index in one pass. `renumber` returns false for a node
// that is to be dropped (it is freed).
template <typename Renumber> void relink(Interp* interp, ArrayRec* rec, Renumber renumber) {
    ArrayNode* n = detach_all(rec);
    while (n) {
        ArrayNode* next = n->next;
        if (renumber(n->index))
            push_node(rec, n);
        else
            gc_free(interp, n);
        n = next;
    }
}

// Removes the nodes of chain `c` whose index is at or above `limit`.
void drop_from_chain(Interp* interp, ArrayRec* rec, int c, uint64_t limit) {
    ArrayNode** link = &rec->buckets[c];
    while (ArrayNode* n = *link) {
        if (n->index >= limit) {
            *link = n->next;
            gc_free(interp, n);
        } else {
            link = &n->next;
        }
    }
}

} // namespace

void array_new(Interp* interp, Value* out, uint64_t length) {
    auto* rec = static_cast<ArrayRec*>(gc_alloc(interp, sizeof(ArrayRec)));
    rec->length = length;
    rec->buckets = nullptr;
    rec->props = nullptr;
    *out = make_array_value(rec);
}

Value* array_get(Interp*, const Value* array, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return nullptr;
    ArrayNode* n = find_node(rec, index);
    return n ? &n->value : nullptr;
}

void array_set(Interp* interp, const Value* array, const Value& value, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    Value copy = value;
    if (ArrayNode* n = find_node(rec, index)) {
        n->value = copy;
        return;
    }
    ArrayNode** buckets = ensure_buckets(interp, rec);
    auto* n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
    n->index = index;
    n->value = copy;
    int c = array_chain(index);
    n->next = buckets[c];
    buckets[c] = n;
}

void array_remove(Interp* interp, const Value* array, uint64_t index) {
    ArrayRec* rec = rec_of(array);
    if (!rec || !rec->buckets) return;
    for (ArrayNode** link = &rec->buckets[array_chain(index)]; *link; link = &(*link)->next) {
        ArrayNode* n = *link;
        if (n->index == index) {
            *link = n->next;
            gc_free(interp, n);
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
        // Copying an array into itself: take the elements first, the chains change as we go.
        struct Item {
            uint64_t index;
            Value value;
        };
        std::vector<Item> items;
        array_for_each(from, [&](ArrayNode* n) { items.push_back({n->index, n->value}); });
        for (const Item& it : items) array_set(interp, dst, it.value, offset + it.index);
        return;
    }
    array_for_each(from,
                   [&](ArrayNode* n) { array_set(interp, dst, n->value, offset + n->index); });
}

void array_set_length(Interp* interp, const Value* array, uint64_t length) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    uint64_t old = rec->length;
    rec->length = length;
    if (length >= old || !rec->buckets) return;
    // Only the chains the dropped indices map to can hold them.
    if (old - length >= kArrayChains) {
        for (int c = 0; c < kArrayChains; ++c) drop_from_chain(interp, rec, c, length);
        return;
    }
    for (uint64_t i = length; i < old; ++i) drop_from_chain(interp, rec, array_chain(i), length);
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
    uint64_t end = start + count;
    ArrayNode* n = detach_all(rec);
    while (n) {
        ArrayNode* next = n->next;
        if (n->index >= start && n->index - start < count) {
            n->index -= start;
            ensure_buckets(interp, out);
            if (ArrayNode* old = find_node(out, n->index)) {
                old->value = n->value;
                gc_free(interp, n);
            } else {
                push_node(out, n);
            }
        } else {
            if (n->index >= end) n->index += static_cast<uint64_t>(delta);
            push_node(rec, n);
        }
        n = next;
    }
}

void array_replace_elements(Interp* interp, const Value* array, const Value* values, size_t count) {
    ArrayRec* rec = rec_of(array);
    if (!rec) return;
    if (count) ensure_buckets(interp, rec);
    ArrayNode* spare = detach_all(rec);
    for (size_t k = 0; k < count; ++k) {
        ArrayNode* n = spare;
        if (n)
            spare = n->next;
        else
            n = static_cast<ArrayNode*>(gc_alloc(interp, sizeof(ArrayNode)));
        n->index = k;
        n->value = values[k];
        push_node(rec, n);
    }
    while (spare) {
        ArrayNode* next = spare->next;
        gc_free(interp, spare);
        spare = next;
    }
}

uint64_t array_element_count(const ArrayRec* rec) {
    uint64_t count = 0;
    array_for_each(rec, [&](ArrayNode*) { ++count; });
    return count;
}

} // namespace kelpo
