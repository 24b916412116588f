// The Number class: converts to numbers, formats them; the per-tag class of integers, floats
// and NaN.
#include <charconv>
#include <limits>

#include "runtime/builtins/builtin_classes.h"
#include "runtime/builtins/class_support.h"
#include "runtime/builtins/number_printf.h"
#include "runtime/convert.h"
#include "runtime/number_format.h"

namespace kelpo {

namespace {

// Compared with name_table_index results, so the order must match the list in
// register_number_class. FORMAT is the only method; the other entries are read-only properties.
enum NumberName { MAX_VALUE, MIN_VALUE, NAN_NAME, NEGATIVE_INFINITY, POSITIVE_INFINITY, FORMAT };

// With no argument the result is the integer 0; otherwise whatever to_number produces is returned
// unchanged.
Value number_of(Interp* interp, const Value* args) {
    const Value* first = arg_at(args, 1);
    if (!first) return make_int(0);
    Value n;
    to_number(interp, first, &n);
    return n;
}

void number_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    *out = number_of(interp, args);
}

void number_construct(Interp* interp, NativeClass*, Value* args, Value* out) {
    *out = number_of(interp, args);
}

// Integers in radix 10 go through format_integer. In other radices the bits are printed as
// unsigned, in lowercase, so -1 in radix 16 gives "ffffffffffffffff"; 72 bytes covers the 64
// digits of radix 2. Floats ignore the radix, and every other tag prints "NaN".
std::string number_text(const Value& v, int radix) {
    switch (v.tag) {
    case TAG_INTEGER:
        if (radix == 10) return format_integer(v.i);
        {
            // Other radices show the 64 bits as an unsigned number.
            char buf[72];
            auto [end, ec] =
                std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v.i), radix);
            (void)ec;
            return std::string(buf, end);
        }
    case TAG_FLOAT: return format_float_g(v.d);
    default: return "NaN";
    }
}

// Only an integer argument sets the radix, read from its low 32 bits as signed. Values outside 2
// to 36, such as 1 or 40, fall back to decimal.
void number_to_string(Interp* interp, const Value& receiver, Value* out, const Value* args) {
    int radix = 10;
    if (const Value* r = arg_at(args, 1); r && r->tag == TAG_INTEGER)
        radix = static_cast<int32_t>(r->i);
    if (radix < 2 || radix > 36) radix = 10;
    return_text(interp, out, number_text(receiver, radix));
}

// A NaN receiver prints "NaN" whatever the format. A string format is passed to
// format_number_printf, and an empty result there counts as refused.
void number_format(Interp* interp, const Value& receiver, Value* out, const Value* args) {
    const Value* fmt = arg_at(args, 1);
    if (receiver.tag == TAG_NAN) {
        return_text(interp, out, "NaN");
        return;
    }
    if (fmt && fmt->tag == TAG_STRING) {
        if (auto text = format_number_printf(string_view_of(fmt->s), receiver)) {
            make_string_copy(interp, out, text->data(), text->size());
            return;
        }
    }
    // No format, or one that was refused: the plain text of the number.
    to_string(interp, &receiver, out);
}

// A null self means the Number class object itself. format is handled only with a value receiver,
// so on the class object it returns 0.
int number_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                  Value* args) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        if (receiver)
            number_to_string(interp, *receiver, out, args);
        else
            return_text(interp, out, kClassObjectText);
        return 1;
    }
    if (sym == SYM_VALUEOF) {
        *out = receiver ? *receiver : global_value(interp, "Number");
        return 1;
    }
    if (receiver && name_table_index(cls, sym) == FORMAT) {
        number_format(interp, *receiver, out, args);
        return 1;
    }
    return 0;
}

// FORMAT and unknown symbols return 0, so format is never served as a property. The NaN property
// yields a NaN-tagged value rather than a float.
int number_property(Interp*, NativeClass* cls, void*, uint32_t sym, int put, Value* io) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Value v;
    switch (name_table_index(cls, sym)) {
    case MAX_VALUE: v = make_float(1.7976931348623157e308); break;
    case MIN_VALUE: v = make_float(2.2250738585072014e-308); break;
    case NAN_NAME: v = make_nan(); break;
    case NEGATIVE_INFINITY: v = make_float(-inf); break;
    case POSITIVE_INFINITY: v = make_float(inf); break;
    default: return 0;
    }
    if (!put) *io = v; // writes are accepted and ignored
    return 1;
}

} // namespace

void register_number_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = number_call;
    cls->construct = number_construct;
    cls->invoke = number_invoke;
    cls->property = number_property;
    set_name_table(
        interp, cls,
        {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY", "format"});
    register_global_class(interp, "Number", cls);
    // One class serves all three numeric tags, so number_invoke and number_text can see receivers
    // of any of them.
    register_tag_class(interp, TAG_INTEGER, cls);
    register_tag_class(interp, TAG_FLOAT, cls);
    register_tag_class(interp, TAG_NAN, cls);
}

} // namespace kelpo
