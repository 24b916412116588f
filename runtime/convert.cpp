/*
 * Converts values between kinds: typeof text, truthiness, numbers, 64- and 32-bit integers,
 * strings, primitives and objects. Arrays, functions and natives convert through the toString or
 * valueOf hooks of their class, called directly. Plain objects go through call_method_sym under
 * protect, so their own members run and a failing or unsuitable result falls back to the text
 * "object". to_primitive and to_object raise a runtime error when no conversion applies, so their
 * callers must allow an unwind.
 */
#include "runtime/convert.h"

#include <string>

#include "runtime/call.h"
#include "runtime/error.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/number_format.h"
#include "runtime/number_scan.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// A one-value argument block holding integer 0, passed to call_method_sym with count 1 for the
// argumentless toString and valueOf calls.
const Value kNoArgs[1] = {{TAG_INTEGER, {0}}};

// Invokes a method of a native instance's class; true when handled (result in *out).
bool invoke_native(Interp* interp, const Value* v, uint32_t sym, Value* out) {
    NativeClass* cls = v->nat->cls;
    if (!cls || !cls->invoke) return false;
    Value args[1] = {make_int(0)};
    out->tag = TAG_UNDEFINED;
    // A native instance's data pointer is passed as the receiver; only a hook return of 1 counts
    // as handled.
    return cls->invoke(interp, cls, v->nat->data, sym, out, args) == 1;
}

// Invokes a method of a per-tag class with the value as receiver.
bool invoke_tag_class(Interp* interp, const Value* v, uint32_t sym, Value* out) {
    NativeClass* cls = v->tag < kTagCount ? interp->classes[v->tag] : nullptr;
    if (!cls || !cls->invoke) return false;
    // The receiver is copied so the hook gets a pointer to a local value.
    Value self = *v;
    Value args[1] = {make_int(0)};
    out->tag = TAG_UNDEFINED;
    return cls->invoke(interp, cls, &self, sym, out, args) == 1;
}

void ascii_string(Interp* interp, Value* out, const std::string& text) {
    make_string_ansi(interp, out, text.data(), text.size());
}

// A method call on an object through the protected call routine; the result when it
// succeeded and satisfied `accept`.
template <typename Accept>
bool object_method(Interp* interp, const Value* v, uint32_t sym, Value* out, Accept accept) {
    // On failure the error text stays in interp->message and the caller falls back without
    // raising.
    if (!call_method_sym(interp, v, sym, 1, kNoArgs)) return false;
    // A result that `accept` rejects, such as a non-string from toString, counts as failure, so
    // the caller moves on to its next choice.
    if (!accept(interp->result)) return false;
    *out = interp->result;
    return true;
}

} // namespace

const char* typeof_text(const Value* v) {
    switch (v->tag) {
    case TAG_UNDEFINED: return "undefined";
    // null reports "object", not "null".
    case TAG_NULL: return "object";
    case TAG_BOOLEAN: return "boolean";
    case TAG_INTEGER:
    case TAG_FLOAT:
    case TAG_NAN: return "number";
    case TAG_STRING: return "string";
    case TAG_ARRAY:
    case TAG_OBJECT:
    case TAG_NATIVE: return "object";
    case TAG_FUNCTION: return "function";
    // Symbols and any other tag give empty text.
    default: return "";
    }
}

bool to_boolean(Interp*, const Value* v) {
    switch (v->tag) {
    case TAG_BOOLEAN: return v->u != 0;
    case TAG_INTEGER: return v->i != 0;
    case TAG_STRING: return v->s->length != 0;
    case TAG_FLOAT: return v->d != 0.0; // a NaN held as a float is true
    case TAG_ARRAY:
    case TAG_OBJECT:
    case TAG_NATIVE:
    case TAG_FUNCTION: return true;
    // undefined, null, NaN values and symbols are all false.
    default: return false;
    }
}

void to_number(Interp* interp, const Value* v, Value* out) {
    switch (v->tag) {
    case TAG_UNDEFINED: *out = make_nan(); return;
    case TAG_NULL: *out = make_int(0); return;
    // true becomes integer 1 and false integer 0.
    case TAG_BOOLEAN: *out = make_int(v->u != 0); return;
    case TAG_INTEGER:
    case TAG_FLOAT:
    case TAG_NAN: *out = *v; return;
    case TAG_STRING: *out = scan_number(v->s->chars, v->s->length); return;
    case TAG_ARRAY:
    case TAG_OBJECT:
    case TAG_NATIVE:
    case TAG_FUNCTION: {
        Value prim;
        to_primitive(interp, v, &prim, HINT_NUMBER);
        if (prim.tag == TAG_ARRAY || prim.tag == TAG_OBJECT || prim.tag == TAG_NATIVE ||
            prim.tag == TAG_FUNCTION) {
            *out = make_nan(); // a hook that answered with an object: no number
            return;
        }
        // Here prim is never one of the four object-like tags, so this recursion goes only one
        // level deep.
        to_number(interp, &prim, out);
        return;
    }
    default: *out = make_nan(); return;
    }
}

int64_t to_int64(Interp* interp, const Value* v) {
    Value n;
    to_number(interp, v, &n);
    if (n.tag == TAG_INTEGER) return n.i;
    // Floats go through double_to_int64; NaN and anything else become 0.
    if (n.tag == TAG_FLOAT) return double_to_int64(n.d);
    return 0;
}

int32_t to_int32(Interp* interp, const Value* v) {
    // Keeps the low 32 bits and reads them as signed, so 2^32 + 5 becomes 5 and 0xFFFFFFFF becomes
    // -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(to_int64(interp, v))));
}

void to_string(Interp* interp, const Value* v, Value* out) {
    switch (v->tag) {
    case TAG_UNDEFINED:
    case TAG_NULL: ascii_string(interp, out, "undefined"); return;
    // Booleans, numbers and strings have fixed texts that no script can change: they are
    // produced here directly, as their classes' toString produces them.
    case TAG_BOOLEAN: ascii_string(interp, out, v->u ? "true" : "false"); return;
    case TAG_INTEGER: ascii_string(interp, out, format_integer(v->i)); return;
    case TAG_FLOAT: ascii_string(interp, out, format_float_g(v->d)); return;
    case TAG_NAN: ascii_string(interp, out, "NaN"); return;
    case TAG_STRING: *out = *v; return;
    case TAG_ARRAY:
    case TAG_FUNCTION: {
        Value r;
        // Arrays and functions ask their class hook directly; a missing hook or a non-string
        // answer gives "object".
        if (invoke_tag_class(interp, v, SYM_TOSTRING, &r) && r.tag == TAG_STRING) {
            *out = r;
            return;
        }
        ascii_string(interp, out, "object");
        return;
    }
    case TAG_OBJECT: {
        Value r;
        if (object_method(interp, v, SYM_TOSTRING, &r,
                          [](const Value& x) { return x.tag == TAG_STRING; })) {
            *out = r;
            return;
        }
        ascii_string(interp, out, "object");
        return;
    }
    case TAG_SYMBOL: ascii_string(interp, out, symbol_name(interp, v->u)); return;
    case TAG_NATIVE: {
        Value r;
        if (invoke_native(interp, v, SYM_TOSTRING, &r)) {
            if (r.tag == TAG_STRING) {
                *out = r;
            } else {
                // A non-string answer is converted again, so an integer 5 from the hook becomes
                // "5".
                to_string(interp, &r, out);
            }
            return;
        }
        ascii_string(interp, out, "object");
        return;
    }
    default: ascii_string(interp, out, "unknown"); return;
    }
}

void to_primitive(Interp* interp, const Value* v, Value* out, int hint) {
    if (is_primitive_tag(v->tag)) {
        *out = *v;
        return;
    }
    auto primitive = [](const Value& x) { return is_primitive_tag(x.tag); };
    switch (v->tag) {
    case TAG_ARRAY:
    // Arrays and functions ignore the hint and become their string.
    case TAG_FUNCTION: to_string(interp, v, out); return;
    case TAG_OBJECT:
        // With a string hint, toString is tried before valueOf, and an error is raised when
        // neither gives a primitive.
        if (hint == HINT_STRING) {
            if (object_method(interp, v, SYM_TOSTRING, out, primitive)) return;
            if (object_method(interp, v, SYM_VALUEOF, out, primitive)) return;
            raise_errorf(interp, "Can't convert to primitive type");
        }
        // Other hints try valueOf first, then to_string, which ends in the text "object" rather
        // than an error when no method helps.
        if (object_method(interp, v, SYM_VALUEOF, out, primitive)) return;
        to_string(interp, v, out);
        return;
    case TAG_NATIVE: {
        NativeClass* cls = v->nat->cls;
        // A native value whose class has no invoke hook cannot be converted at all.
        if (!cls || !cls->invoke) raise_errorf(interp, "Can't convert to primitive type");
        if (hint == HINT_STRING) {
            if (invoke_native(interp, v, SYM_TOSTRING, out)) return;
            if (invoke_native(interp, v, SYM_VALUEOF, out)) return;
            raise_errorf(interp, "Can't convert to primitive type");
        }
        if (invoke_native(interp, v, SYM_VALUEOF, out)) return;
        to_string(interp, v, out);
        return;
    }
    default: raise_errorf(interp, "Can't convert to primitive type");
    }
}

void to_object(Interp* interp, const Value* v, Value* out) {
    switch (v->tag) {
    case TAG_BOOLEAN:
    case TAG_INTEGER:
    case TAG_FLOAT:
    case TAG_ARRAY:
    case TAG_OBJECT:
    case TAG_NATIVE:
    case TAG_FUNCTION:
    // These values are returned unchanged rather than wrapped in a new object.
    case TAG_NAN: *out = *v; return;
    case TAG_STRING: {
        const StringRec* s = v->s;
        // A string yields a fresh copy of its characters rather than the same record.
        make_string_copy(interp, out, s->chars, s->length);
        return;
    }
    // undefined, null, symbols and any other tag raise.
    default: raise_errorf(interp, "Can't convert to object");
    }
}

} // namespace kelpo
