#include "runtime/object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/ansi.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/prop_index.h"
#include "runtime/string_rec.h"
#include "runtime/string_symbol.h"
#include "runtime/symbol.h"

namespace kelpo {

PropTable* obj_new(Interp* interp) {
    auto* t = static_cast<PropTable*>(gc_alloc(interp, sizeof(PropTable)));
    t->name_index = nullptr;
    t->count = 0;
    t->slots = nullptr;
    t->id_index = nullptr;
    return t;
}

namespace {

// The first slot with `key`, or -1.
int64_t find_slot(const PropTable* t, uint32_t key) {
    if (t->id_index && key != SYM_PROTO) return prop_index_find(t, static_cast<int32_t>(key));
    const PropSlot* s = t->slots;
    for (uint32_t i = 0, n = t->count; i < n; ++i)
        if (s[i].key == static_cast<int32_t>(key)) return i;
    return -1;
}

} // namespace

PropSlot* obj_find_own(PropTable* table, uint32_t key) {
    int64_t i = find_slot(table, key);
    return i < 0 ? nullptr : &table->slots[i];
}

PropTable* obj_proto(PropTable* table) {
    if (table->id_index) return prop_index_proto(table);
    PropTable* proto = nullptr;
    for (uint32_t i = 0; i < table->count; ++i) {
        const PropSlot& s = table->slots[i];
        if (s.key == SYM_PROTO && s.value.tag == TAG_OBJECT) proto = s.value.obj;
    }
    return proto;
}

int obj_get(Interp*, PropTable* table, uint32_t key, Value* out) {
    for (int depth = 0; table && depth < kMaxProtoDepth; ++depth) {
        if (table->id_index && key != SYM_PROTO) {
            int64_t i = prop_index_find(table, static_cast<int32_t>(key));
            if (i >= 0) {
                *out = table->slots[i].value;
                return 1;
            }
            table = prop_index_proto(table);
            continue;
        }
        PropTable* proto = nullptr;
        PropSlot* s = table->slots;
        for (uint32_t i = 0, n = table->count; i < n; ++i) {
            if (s[i].key == static_cast<int32_t>(key)) {
                *out = s[i].value;
                return 1;
            }
            if (s[i].key == SYM_PROTO && s[i].value.tag == TAG_OBJECT) proto = s[i].value.obj;
        }
        table = proto;
    }
    *out = make_undefined();
    return 0;
}

namespace {

constexpr size_t kNameIndexHeader = sizeof(NameIndex);
static_assert(kNameIndexHeader % alignof(NameLink) == 0);

uint32_t bucket_of(const Interp* interp, int32_t key) {
    return name_hash(symbol_text(interp, static_cast<uint32_t>(key))) & (kNameIndexBuckets - 1);
}

NameLink& link_of(NameIndex* ix, uint32_t entry) {
    return reinterpret_cast<NameLink*>(reinterpret_cast<char*>(ix) + kNameIndexHeader)[entry - 1];
}

// Gives the name index room for as many entries as its block holds.
void fit_capacity(NameIndex* ix) {
    ix->capacity = static_cast<uint32_t>((gc_block_size(ix) - kNameIndexHeader) / sizeof(NameLink));
}

// A new entry (its number + 1): a removed one, else the next unused one of a block grown
// when full.
uint32_t take_entry(Interp* interp, PropTable* t) {
    NameIndex* ix = t->name_index;
    if (uint32_t e = ix->free) {
        ix->free = link_of(ix, e).next;
        return e;
    }
    if (ix->used == ix->capacity) {
        ix = static_cast<NameIndex*>(
            gc_realloc(interp, ix, kNameIndexHeader + 2 * sizeof(NameLink) * ix->capacity));
        fit_capacity(ix);
        t->name_index = ix;
    }
    return ++ix->used;
}

// Adds the name of `key` with its slot to the name index; an entry of the same name gets the
// new slot. `fresh`: the caller knows that no entry has the name, so the bucket need not be
// searched.
void index_add(Interp* interp, PropTable* t, int32_t key, uint32_t slot, bool fresh = false) {
    uint32_t b = bucket_of(interp, key);
    NameIndex* ix = t->name_index;
    for (uint32_t e = fresh ? 0 : ix->heads[b]; e; e = link_of(ix, e).next) {
        if (t->slots[link_of(ix, e).slot].key == key) {
            link_of(ix, e).slot = slot;
            return;
        }
    }
    uint32_t e = take_entry(interp, t);
    ix = t->name_index;
    link_of(ix, e) = {ix->heads[b], slot};
    ix->heads[b] = e;
    ix->counts[b]++;
}

void index_remove(Interp* interp, PropTable* t, int32_t key) {
    uint32_t b = bucket_of(interp, key);
    NameIndex* ix = t->name_index;
    for (uint32_t* link = &ix->heads[b]; *link; link = &link_of(ix, *link).next) {
        uint32_t e = *link;
        if (t->slots[link_of(ix, e).slot].key == key) {
            *link = link_of(ix, e).next;
            ix->counts[b]--;
            link_of(ix, e).next = ix->free;
            ix->free = e;
            return;
        }
    }
}

// The slot the name index gives for the name of `key`, or -1.
int64_t index_find(const Interp* interp, PropTable* t, int32_t key) {
    NameIndex* ix = t->name_index;
    for (uint32_t e = ix->heads[bucket_of(interp, key)]; e; e = link_of(ix, e).next)
        if (t->slots[link_of(ix, e).slot].key == key) return link_of(ix, e).slot;
    return -1;
}

// Grows the slot array to `count` slots; new slots get key 0 and undefined.
void grow_slots(Interp* interp, PropTable* t, uint32_t count) {
    t->slots =
        static_cast<PropSlot*>(gc_realloc(interp, t->slots, size_t(count) * sizeof(PropSlot)));
    for (uint32_t i = t->count; i < count; ++i) {
        t->slots[i].key = 0;
        t->slots[i].value = make_undefined();
    }
    t->count = count;
    prop_index_maybe_build(interp, t);
}

// Gives slot `i` its key and value and keeps both indexes up to date.
void assign_slot(Interp* interp, PropTable* t, uint32_t i, int32_t key, const Value& value) {
    t->slots[i].key = key;
    t->slots[i].value = value;
    if (t->id_index) prop_index_added(interp, t, i);
    if (t->name_index) index_add(interp, t, key, i);
}

// A slot for a new key: the highest deleted slot, else a new one at the end.
uint32_t new_slot(Interp* interp, PropTable* t) {
    if (t->id_index) {
        int64_t reuse = prop_index_take_deleted(t);
        if (reuse >= 0) return static_cast<uint32_t>(reuse);
    } else {
        for (uint32_t i = t->count; i-- > 0;)
            if (t->slots[i].key == kDeletedKey) return i;
    }
    grow_slots(interp, t, t->count + 1);
    return t->count - 1;
}

void delete_slot(Interp* interp, PropTable* t, uint32_t i) {
    PropSlot& s = t->slots[i];
    if (s.key == kDeletedKey) return;
    int32_t key = s.key;
    if (t->name_index) index_remove(interp, t, key);
    s.key = kDeletedKey;
    s.value = make_undefined();
    if (t->id_index) prop_index_deleted(t, key, i);
}

} // namespace

void obj_build_index(Interp* interp, PropTable* t) {
    if (t->name_index) return;
    auto* ix = static_cast<NameIndex*>(
        gc_alloc(interp, kNameIndexHeader + sizeof(NameLink) * std::max<uint32_t>(t->count, 1)));
    std::memset(ix, 0, kNameIndexHeader);
    fit_capacity(ix);
    t->name_index = ix;
    for (uint32_t i = 0; i < t->count; ++i)
        if (t->slots[i].key != kDeletedKey) index_add(interp, t, t->slots[i].key, i);
}

namespace {

// The slot of the property named by the string `key`, or -1. The name index is built first,
// as every access by a string key does (it fixes the enumeration order from then on).
int64_t find_named_slot(Interp* interp, PropTable* t, const Value* key) {
    obj_build_index(interp, t);
    int64_t sym = string_symbol_find(interp, key->s);
    if (sym < 0) return -1;
    // Several slots may carry this key: the name index names the one that counts.
    if (sym == SYM_PROTO) return index_find(interp, t, SYM_PROTO);
    return find_slot(t, static_cast<uint32_t>(sym));
}

} // namespace

void obj_put(Interp* interp, PropTable* t, uint32_t key, const Value& value) {
    int64_t found = find_slot(t, key);
    if (found >= 0) {
        t->slots[found].value = value;
        if (key == SYM_PROTO) prop_index_forget_proto(t);
        return;
    }
    // `value` may live in the slot array, which a new slot moves: copy it first.
    Value copy = value;
    assign_slot(interp, t, new_slot(interp, t), static_cast<int32_t>(key), copy);
}

void obj_delete(Interp* interp, PropTable* t, uint32_t key) {
    if (PropSlot* s = obj_find_own(t, key))
        delete_slot(interp, t, static_cast<uint32_t>(s - t->slots));
}

void obj_get_elem(Interp* interp, PropTable* t, const Value* key, Value* out) {
    if (key->tag == TAG_INTEGER) {
        if (key->i >= 0 && key->i < int64_t(t->count)) {
            *out = t->slots[key->i].value;
            return;
        }
    } else if (key->tag == TAG_STRING) {
        int64_t i = find_named_slot(interp, t, key);
        if (i >= 0) {
            *out = t->slots[i].value;
            return;
        }
    }
    *out = make_undefined();
}

void obj_put_elem(Interp* interp, PropTable* t, const Value* key, const Value& value) {
    if (key->tag == TAG_INTEGER) {
        int64_t k = key->i;
        if (k < 0) return;
        if (k >= int64_t(t->count)) {
            if (k >= int64_t(kMaxPositionalSlots)) {
                print_warning(interp, "Warning: invalid index for operator []");
                return;
            }
            Value copy = value;
            grow_slots(interp, t, static_cast<uint32_t>(k + 1));
            t->slots[k].value = copy;
            prop_index_forget_proto(t);
            return;
        }
        t->slots[k].value = value;
        if (t->slots[k].key == SYM_PROTO) prop_index_forget_proto(t);
        return;
    }
    if (key->tag == TAG_STRING) {
        int64_t found = find_named_slot(interp, t, key);
        if (found >= 0) {
            t->slots[found].value = value;
            if (t->slots[found].key == SYM_PROTO) prop_index_forget_proto(t);
            return;
        }
        // A new name always takes a new slot at the end (deleted slots are not reused here).
        uint32_t sym = string_symbol_intern(interp, key->s);
        Value copy = value;
        grow_slots(interp, t, t->count + 1);
        uint32_t index = t->count - 1;
        t->slots[index].key = static_cast<int32_t>(sym);
        t->slots[index].value = copy;
        if (t->id_index) prop_index_added(interp, t, index);
        // No slot had the name, so neither has the index (but "__proto__" may name the key-0
        // slots that positional stores made).
        index_add(interp, t, static_cast<int32_t>(sym), index, sym != SYM_PROTO);
    }
}

void obj_delete_elem(Interp* interp, PropTable* t, const Value* key) {
    if (key->tag == TAG_INTEGER) {
        if (key->i >= 0 && key->i < int64_t(t->count))
            delete_slot(interp, t, static_cast<uint32_t>(key->i));
    } else if (key->tag == TAG_STRING) {
        int64_t i = find_named_slot(interp, t, key);
        if (i >= 0) delete_slot(interp, t, static_cast<uint32_t>(i));
    }
}

int obj_enum_name(Interp* interp, PropTable* t, int64_t n, Value* out) {
    obj_build_index(interp, t);
    if (n < 0) return 0;
    NameIndex* ix = t->name_index;
    int b = 0;
    for (; b < kNameIndexBuckets; ++b) {
        if (n < int64_t(ix->counts[b])) break;
        n -= ix->counts[b];
    }
    if (b == kNameIndexBuckets) return 0;
    uint32_t e = ix->heads[b];
    while (n-- > 0 && e) e = link_of(ix, e).next;
    if (!e) return 0;
    std::string_view name =
        symbol_text(interp, static_cast<uint32_t>(t->slots[link_of(ix, e).slot].key));
    make_string_ansi(interp, out, name.data(), name.size());
    return 1;
}

} // namespace kelpo
