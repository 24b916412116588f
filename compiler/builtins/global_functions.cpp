/*
 * Implements the global functions. Each is bound as a native class of its own: its call hook does
 * the work, and its invoke hook answers toString for the function object. Arguments are read from
 * index 1, and arg_count gives how many there are. With no argument, each function answers a fixed
 * value: NaN, empty text or undefined. escape_text and unescape_text work on UTF-16 units, and
 * unescape copies any '%' that does not start a well-formed %XX or %uXXXX.
 */
#include "compiler/builtins/global_functions.h"

#include <cmath>
#include <limits>
#include <string>

#include "runtime/builtins/class_support.h"
#include "runtime/convert.h"
#include "runtime/number_scan.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

// escape leaves these units unchanged; other units below 256 become %XX and the rest become
// %uXXXX.
constexpr std::string_view kEscapeKept =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@*_+-./";
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at text[at], or -1.
int32_t hex_run(std::u16string_view text, size_t at, size_t count) {
    // Too few units left gives -1, so a "%4" at the end stays literal.
    if (at + count > text.size()) return -1;
    int32_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        int d = hex_value(text[at + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

std::u16string text_of(Interp* interp, const Value* v) {
    Value s;
    to_string(interp, v, &s);
    // The units are copied into a std::u16string, so the result does not depend on the converted
    // value s.
    return std::u16string(string_view_of(s.s));
}

void return_units(Interp* interp, Value* out, std::u16string_view text) {
    make_string_copy(interp, out, text.data(), text.size());
}

bool is_float_nan(const Value& v) {
    return v.tag == TAG_FLOAT && std::isnan(v.d);
}

// The value judged by isNaN and isFinite: numbers as they are, anything else converted.
Value numeric(Interp* interp, const Value* v) {
    // Numbers pass unchanged, so a NaN or an infinity keeps its tag for the checks below.
    if (is_numeric_tag(v->tag)) return *v;
    Value n;
    to_number(interp, v, &n);
    return n;
}

// ---- the functions ---------------------------------------------------------------------

void parse_int_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    if (arg_count(args) == 0) {
        *out = make_nan();
        return;
    }
    std::u16string text = text_of(interp, &args[1]);
    // The radix is a 32-bit number: an integer's low bits, anything else converted.
    int32_t radix = 0;
    // An integer keeps its low 32 bits: 4294967312 gives 16.
    if (const Value* r = arg_at(args, 2))
        radix = r->tag == TAG_INTEGER ? static_cast<int32_t>(static_cast<uint64_t>(r->i))
                                      : to_int32(interp, r);
    ScanOptions options;
    options.radix = radix;
    options.allow_float = false;
    options.empty_is_zero = false;
    *out = scan_number(text.data(), text.size(), options);
}

void parse_float_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    if (arg_count(args) == 0) {
        *out = make_nan();
        return;
    }
    Value n;
    // An integer result comes back as a float, so "12" gives 12.0; other results pass through as
    // converted.
    to_number(interp, &args[1], &n);
    *out = n.tag == TAG_INTEGER ? make_float(static_cast<double>(n.i)) : n;
}

void escape_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    if (arg_count(args) == 0) {
        return_units(interp, out, u"");
        return;
    }
    return_units(interp, out, escape_text(text_of(interp, &args[1])));
}

void unescape_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // Without an argument, unescape answers undefined rather than the empty text escape gives.
    if (arg_count(args) == 0) {
        *out = make_undefined();
        return;
    }
    return_units(interp, out, unescape_text(text_of(interp, &args[1])));
}

// A NaN held as a float counts as not-a-number too.
void is_nan_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    if (arg_count(args) == 0) {
        *out = make_undefined();
        return;
    }
    Value n = numeric(interp, &args[1]);
    *out = make_bool(n.tag == TAG_NAN || is_float_nan(n));
}

void is_finite_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    if (arg_count(args) == 0) {
        *out = make_undefined();
        return;
    }
    Value n = numeric(interp, &args[1]);
    *out = make_bool(n.tag == TAG_INTEGER || (n.tag == TAG_FLOAT && std::isfinite(n.d)));
}

// One line of trace output: every argument's text, without separators.
void trace_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    std::string line;
    for (int64_t i = 1, n = arg_count(args); i <= n; ++i) {
        Value s;
        to_string(interp, &args[i], &s);
        line += string_to_std(&s);
    }
    // The joined text is written through print_warning.
    print_warning(interp, line);
    *out = make_undefined();
}

// Function values answer toString as every built-in class object does.
int function_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value*) {
    out->tag = TAG_UNDEFINED;
    // Only the function object itself (no instance) answers, and only to toString; anything else
    // returns 0, unhandled.
    if (self || sym != SYM_TOSTRING) return 0;
    return_text(interp, out, kClassObjectText);
    return 1;
}

} // namespace

std::u16string escape_text(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // 'A' stays, a space (0x20) becomes "%20", 0xE9 becomes "%E9" and 0x20AC becomes "%u20AC".
        if (c < 128 && kEscapeKept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += c;
        } else if (c < 256) {
            out += u'%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += u"%u";
            // Four hex digits, highest nibble first.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 15];
        }
    }
    return out;
}

std::u16string unescape_text(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'%') {
            int32_t v;
            // %uXXXX is tried before %XX. "%u41" fails both because 'u' is not a hex digit, so the
            // '%' is copied.
            if (i + 1 < text.size() && text[i + 1] == u'u' && (v = hex_run(text, i + 2, 4)) >= 0) {
                out += static_cast<char16_t>(v);
                // Together with the loop's step, this passes all six units of "%uXXXX".
                i += 5;
                continue;
            }
            if ((v = hex_run(text, i + 1, 2)) >= 0) {
                out += static_cast<char16_t>(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void register_global_function(Interp* interp, const char* name, CallHook call) {
    NativeClass* cls = new_native_class(interp);
    cls->call = call;
    cls->invoke = function_invoke;
    register_global_class(interp, name, cls);
}

void register_global_functions(Interp* interp) {
    // NaN and Infinity are plain values in global slots, not classes.
    global_slot(interp, "NaN") = make_nan();
    global_slot(interp, "Infinity") = make_float(std::numeric_limits<double>::infinity());
    register_global_function(interp, "parseInt", parse_int_call);
    register_global_function(interp, "parseFloat", parse_float_call);
    register_global_function(interp, "escape", escape_call);
    register_global_function(interp, "unescape", unescape_call);
    register_global_function(interp, "isNaN", is_nan_call);
    register_global_function(interp, "isFinite", is_finite_call);
    register_global_function(interp, "trace", trace_call);
}

} // namespace kelpo
