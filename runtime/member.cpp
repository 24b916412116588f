/*
 * Reads, writes and deletes named members and indexed elements of script values: plain objects,
 * native instances, strings, arrays, functions and any other tag with a per-tag class.
 * get_property and put_property are the quiet forms that return 0 on a miss, and put_property only
 * overwrites members that already exist. get_member and set_member wrap them with warnings, and
 * set_member also creates members. Native instances ask their class's property hook first, then
 * their own table or the class prototype. Other tags ask the hook of their class in
 * interp->classes, then the value's lazily created props table, then that class's prototype. The
 * element functions map keys onto these paths or onto string and array storage.
 */
#include "runtime/member.h"

#include <string>

#include "runtime/array.h"
#include "runtime/function.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/string_symbol.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

void warn_undefined_property(Interp* interp, uint32_t key) {
    print_warningf(interp, "Warning: using undefined property \"%s\"", symbol_name(interp, key));
}

void warn_invalid_index(Interp* interp) {
    print_warning(interp, "Warning: invalid index for operator []");
}

// A null argument leaves the recorded position unchanged, so callers that pass no position keep
// the one already saved.
void save_position(Interp* interp, Value* sp, const uint32_t* pc) {
    if (sp) interp->saved_sp = sp;
    if (pc) interp->saved_pc = pc;
}

// Tags at or beyond kTagCount have no class; callers treat the null result as a value without
// members.
NativeClass* tag_class(Interp* interp, uint32_t tag) {
    return tag < kTagCount ? interp->classes[tag] : nullptr;
}

// The property hook of a per-tag class, called with the address of a copy of the value.
int tag_property_hook(Interp* interp, NativeClass* cls, const Value* v, uint32_t key, int put,
                      Value* io) {
    // A class without a hook declines every key. The hook gets a copy, so any write it makes to
    // the value lands in `self`, never in `*v`.
    if (!cls->property) return 0;
    Value self = *v;
    return cls->property(interp, cls, &self, key, put, io);
}

int native_property_hook(Interp* interp, const Value* v, uint32_t key, int put, Value* io) {
    // Unlike the tag hook, this passes the instance's data pointer rather than the value; callers
    // check that `property` is set first.
    NativeClass* cls = v->nat->cls;
    return cls->property(interp, cls, v->nat->data, key, put, io);
}

// The table a native instance's members live in: its own, else the class prototype.
PropTable* native_table(const Value* v) {
    return v->nat->props ? v->nat->props : v->nat->cls->prototype;
}

void replace_native_table(const Value* v, PropTable* t) {
    // Without an own table the class prototype itself is replaced, which changes what every
    // instance sharing it sees.
    if (v->nat->props)
        v->nat->props = t;
    else
        v->nat->cls->prototype = t;
}

// An array index from an integer or float key: the low 32 bits, unsigned. False for other keys.
bool array_index_of(const Value* k, uint64_t* index) {
    // Floats go through double_to_int64 and both kinds keep only the low 32 bits, so -1 gives
    // index 4294967295 and 4294967297 gives 1.
    int64_t i;
    if (k->tag == TAG_INTEGER)
        i = k->i;
    else if (k->tag == TAG_FLOAT)
        i = double_to_int64(k->d);
    else
        return false;
    *index = static_cast<uint32_t>(static_cast<uint64_t>(i));
    return true;
}

} // namespace

PropTable** props_field(const Value& v) {
    // Only strings, arrays and functions carry a props table; other tags yield null.
    switch (v.tag) {
    case TAG_STRING: return &v.s->props;
    case TAG_ARRAY: return &v.arr->props;
    case TAG_FUNCTION: return &v.fn->props;
    default: return nullptr;
    }
}

PropTable* ensure_props(Interp* interp, const Value& v) {
    PropTable** field = props_field(v);
    if (!field) return nullptr;
    if (!*field) {
        // The new table's prototype member points at the tag class's prototype, or is null when
        // the class has none.
        PropTable* t = obj_new(interp);
        NativeClass* cls = tag_class(interp, v.tag);
        obj_put(interp, t, SYM_PROTO,
                cls && cls->prototype ? make_object(cls->prototype) : make_null());
        *field = t;
    }
    return *field;
}

int get_property(Interp* interp, const Value* v, uint32_t key, Value* out, Value* sp,
                 const uint32_t* pc) {
    // Returns 1 with `out` set on a hit and 0 on a miss.
    switch (v->tag) {
    case TAG_OBJECT: return obj_get(interp, v->obj, key, out);
    case TAG_NATIVE: {
        NativeClass* cls = v->nat->cls;
        if (!cls || !cls->property) return 0;
        save_position(interp, sp, pc);
        // The hook sees undefined in `out` until it fills it.
        out->tag = TAG_UNDEFINED;
        if (native_property_hook(interp, v, key, 0, out)) return 1;
        // Reached only when the hook declines: the prototype key answers with the instance's own
        // table or, without one, the class prototype.
        if (key == SYM_PROTO) {
            *out = make_object(native_table(v));
            return 1;
        }
        return obj_get(interp, native_table(v), key, out);
    }
    default: {
        NativeClass* cls = tag_class(interp, v->tag);
        if (!cls) return 0;
        save_position(interp, sp, pc);
        out->tag = TAG_UNDEFINED;
        if (tag_property_hook(interp, cls, v, key, 0, out)) return 1;
        PropTable** field = props_field(*v);
        // Reading the prototype key creates the props table if it is missing, so this read can
        // allocate; tags without props answer 0.
        if (key == SYM_PROTO) {
            if (!field) return 0;
            *out = make_object(ensure_props(interp, *v));
            return 1;
        }
        // The value's own props come first, then the class prototype.
        if (field && *field && obj_get(interp, *field, key, out)) return 1;
        if (!cls->prototype) return 0;
        return obj_get(interp, cls->prototype, key, out);
    }
    }
}

int put_property(Interp* interp, const Value* v, uint32_t key, const Value& value, Value* sp,
                 const uint32_t* pc) {
    Value scratch;
    switch (v->tag) {
    case TAG_OBJECT:
        // Only keys that obj_get finds are written; a new key is left for set_member to create.
        if (!obj_get(interp, v->obj, key, &scratch)) return 0;
        obj_put(interp, v->obj, key, value);
        return 1;
    case TAG_NATIVE: {
        NativeClass* cls = v->nat->cls;
        if (!cls || !cls->property) return 0;
        save_position(interp, sp, pc);
        Value io = value;
        if (native_property_hook(interp, v, key, 1, &io)) return 1;
        if (key == SYM_PROTO) {
            if (value.tag != TAG_OBJECT) return 0;
            replace_native_table(v, value.obj);
            return 1;
        }
        // A hit in the instance's own table is written there; otherwise only an own member of the
        // class prototype is overwritten, and that change is shared by all instances.
        if (v->nat->props && obj_get(interp, v->nat->props, key, &scratch)) {
            obj_put(interp, v->nat->props, key, value);
            return 1;
        }
        if (obj_find_own(cls->prototype, key)) {
            obj_put(interp, cls->prototype, key, value);
            return 1;
        }
        return 0;
    }
    default: {
        NativeClass* cls = tag_class(interp, v->tag);
        if (!cls) return 0;
        save_position(interp, sp, pc);
        Value io = value;
        if (tag_property_hook(interp, cls, v, key, 1, &io)) return 1;
        PropTable** field = props_field(*v);
        if (key == SYM_PROTO) {
            if (!field || value.tag != TAG_OBJECT) return 0;
            *field = value.obj;
            return 1;
        }
        if (field && *field && obj_find_own(*field, key)) {
            obj_put(interp, *field, key, value);
            return 1;
        }
        return 0;
    }
    }
}

void get_member(Interp* interp, const Value* v, uint32_t key, Value* out) {
    // A miss yields undefined plus a warning naming the key; no error is raised.
    if (!get_property(interp, v, key, out)) {
        *out = make_undefined();
        warn_undefined_property(interp, key);
    }
}

void set_member(Interp* interp, const Value* v, uint32_t key, const Value& value) {
    // Unlike put_property this creates members: objects and natives store directly, and
    // props-bearing tags get a table from ensure_props. Natives without a hook and tags without a
    // class only warn.
    switch (v->tag) {
    case TAG_OBJECT: obj_put(interp, v->obj, key, value); return;
    case TAG_NATIVE: {
        NativeClass* cls = v->nat->cls;
        if (!cls || !cls->property) {
            warn_undefined_property(interp, key);
            return;
        }
        Value io = value;
        if (native_property_hook(interp, v, key, 1, &io)) return;
        if (key == SYM_PROTO) {
            if (value.tag != TAG_OBJECT) {
                print_warningf(interp, "Warning: can't set property \"%s\" with a wrong type",
                               symbol_name(interp, key));
                return;
            }
            replace_native_table(v, value.obj);
            return;
        }
        // Without its own table the member goes into the class prototype, where every instance of
        // the class sees it.
        obj_put(interp, native_table(v), key, value);
        return;
    }
    default: {
        NativeClass* cls = tag_class(interp, v->tag);
        if (!cls) {
            warn_undefined_property(interp, key);
            return;
        }
        Value io = value;
        if (tag_property_hook(interp, cls, v, key, 1, &io)) return;
        PropTable** field = props_field(*v);
        if (key == SYM_PROTO) {
            if (value.tag != TAG_OBJECT) {
                print_warningf(interp, "Warning: can't set property \"%s\" with a wrong type",
                               symbol_name(interp, key));
            } else if (field) {
                *field = value.obj;
            } else {
                warn_undefined_property(interp, key);
            }
            return;
        }
        // Tags that carry no props table, such as those outside strings, arrays and functions,
        // cannot hold members.
        if (!field) {
            warn_undefined_property(interp, key);
            return;
        }
        obj_put(interp, ensure_props(interp, *v), key, value);
        return;
    }
    }
}

void get_element(Interp* interp, const Value* c, const Value* k, Value* out) {
    *out = make_undefined();
    // Every early return below therefore leaves undefined in `out`.
    switch (c->tag) {
    case TAG_NATIVE: {
        NativeClass* cls = c->nat->cls;
        // Instances of the global ActiveXObject class are indexed through their invoke hook, which
        // is called with the "Item" symbol and the key; the result is copied only when invoke
        // returns 1.
        if (cls && cls == global_class(interp, "ActiveXObject")) {
            if (!cls->invoke) return;
            Value args[2] = {make_int(1), *k};
            Value r;
            r.tag = TAG_UNDEFINED;
            if (cls->invoke(interp, cls, c->nat->data, intern(interp, "Item"), &r, args) == 1)
                *out = r;
            return;
        }
        // On other natives integer keys quietly give undefined, string keys are interned and read
        // as named properties, and any other key warns.
        if (k->tag == TAG_INTEGER) return;
        if (k->tag != TAG_STRING) {
            warn_invalid_index(interp);
            return;
        }
        uint32_t key = string_symbol_intern(interp, k->s);
        if (!cls || !cls->property) {
            warn_undefined_property(interp, key);
            return;
        }
        if (!get_property(interp, c, key, out)) *out = make_undefined();
        return;
    }
    case TAG_OBJECT:
        // Symbol keys are named members; every other key kind goes to obj_get_elem.
        if (k->tag == TAG_SYMBOL)
            obj_get(interp, c->obj, k->u, out);
        else
            obj_get_elem(interp, c->obj, k, out);
        return;
    case TAG_STRING: {
        if (k->tag != TAG_INTEGER) {
            warn_invalid_index(interp);
            return;
        }
        const StringRec* s = c->s;
        // Yields the UTF-16 code unit as an integer, for example 98 for index 1 of "ab". Negative
        // or past-end indices warn.
        if (k->i >= 0 && k->i < int64_t(s->length)) {
            *out = make_int(s->chars[k->i]);
            return;
        }
        print_warning(interp, "Warning: string index out of range");
        return;
    }
    case TAG_ARRAY: {
        uint64_t index;
        if (!array_index_of(k, &index)) {
            warn_invalid_index(interp);
            return;
        }
        // Indices past the length give undefined quietly, as does a null result from array_get.
        if (index >= c->arr->length) return;
        if (const Value* e = array_get(interp, c, index)) *out = *e;
        return;
    }
    default: return;
    }
}

namespace {

void store_string_unit(Interp* interp, const Value* c, const Value* k, const Value& value) {
    // The checks run in order: integer key, string not external, key not negative, value an
    // integer or a string.
    if (k->tag != TAG_INTEGER) {
        warn_invalid_index(interp);
        return;
    }
    StringRec* s = c->s;
    if (s->flags & STR_EXTERNAL) {
        print_warning(interp, "Warning: can't change a static string");
        return;
    }
    if (k->i < 0) {
        warn_invalid_index(interp);
        return;
    }
    if (value.tag != TAG_INTEGER && value.tag != TAG_STRING) {
        print_warning(interp, "Warning: can't store a non-charactor value to string");
        return;
    }
    // Storing an empty string stores nothing.
    if (value.tag == TAG_STRING && value.s->length == 0) return;
    uint64_t index = static_cast<uint64_t>(k->i);
    // Both calls come before the length check, so a write rejected for length has already made the
    // string private.
    string_make_private(interp, s);
    string_symbol_forget(s);
    if (index >= s->length) {
        // The string grows, padded with spaces; the growth is bounded like any string.
        if (index + 1 > kMaxStringLength) {
            warn_invalid_index(interp);
            return;
        }
        auto* chars = static_cast<char16_t*>(gc_realloc(interp, s->chars, (index + 1) * 2));
        for (uint64_t i = s->length; i < index; ++i) chars[i] = u' ';
        s->chars = chars;
        s->length = static_cast<uint32_t>(index + 1);
    }
    // Integers are cut to 16 bits, so 65601 stores 65; a string value stores only its first unit.
    s->chars[index] = value.tag == TAG_INTEGER ? static_cast<char16_t>(value.i) : value.s->chars[0];
}

} // namespace

void set_element(Interp* interp, const Value* c, const Value* k, const Value& value) {
    switch (c->tag) {
    case TAG_NATIVE:
        // Keys are handled as in get_element, but ActiveXObject instances get no special case;
        // string keys become a set_member call.
        if (k->tag == TAG_INTEGER) return;
        if (k->tag != TAG_STRING) {
            warn_invalid_index(interp);
            return;
        }
        set_member(interp, c, string_symbol_intern(interp, k->s), value);
        return;
    case TAG_OBJECT:
        if (k->tag == TAG_SYMBOL)
            obj_put(interp, c->obj, k->u, value);
        else
            obj_put_elem(interp, c->obj, k, value);
        return;
    case TAG_STRING: store_string_unit(interp, c, k, value); return;
    case TAG_ARRAY: {
        uint64_t index;
        if (!array_index_of(k, &index)) {
            warn_invalid_index(interp);
            return;
        }
        // A write past the end raises the length first, for example from 3 to 10 for index 9,
        // before array_set stores the value.
        if (index >= c->arr->length) c->arr->length = index + 1;
        array_set(interp, c, value, index);
        return;
    }
    default: return;
    }
}

void delete_member(Interp* interp, const Value* v, uint32_t key) {
    // Only plain objects lose members; deleting from any other value does nothing.
    if (v->tag == TAG_OBJECT) obj_delete(interp, v->obj, key);
}

void delete_element(Interp* interp, const Value* c, const Value* k) {
    if (c->tag == TAG_ARRAY) {
        // Only integer keys delete array elements, cut to 32 bits; float keys, which reads accept,
        // are ignored here.
        if (k->tag == TAG_INTEGER)
            array_delete_shift(interp, c, static_cast<uint32_t>(static_cast<uint64_t>(k->i)));
        return;
    }
    if (c->tag != TAG_OBJECT) return;
    if (k->tag == TAG_SYMBOL)
        obj_delete(interp, c->obj, k->u);
    else
        obj_delete_elem(interp, c->obj, k);
}

} // namespace kelpo
