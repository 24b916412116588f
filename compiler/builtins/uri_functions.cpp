/*
 * Converts text between UTF-16 units and percent-escaped UTF-8 for the four global URI functions.
 * uri_encode walks the units, keeps listed ASCII units, joins surrogate pairs into one code point
 * and writes each UTF-8 byte as %XX. uri_decode reads escapes back, leaves escapes of reserved
 * ASCII units as written and splits code points above U+FFFF into surrogate pairs. Each script
 * function converts args[1] to a string, runs one routine through convert_call and raises "Invalid
 * URI string" when it returns null.
 */
#include "compiler/builtins/uri_functions.h"

#include <string>

#include "compiler/builtins/global_functions.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

// Upper-case digits, so escapes written by encoding always use A-F.
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Both cases are accepted, so "%2f" and "%2F" decode alike.
int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The byte of the escape "%XX" at text[at], or -1.
int escaped_byte(std::u16string_view text, size_t at) {
    // Needs three units from `at`; a trailing "%4" gives -1.
    if (at + 3 > text.size() || text[at] != u'%') return -1;
    int hi = hex_value(text[at + 1]), lo = hex_value(text[at + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void append_escape(std::u16string& out, unsigned byte) {
    out += u'%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

// UTF-8 of a code point (up to 6 bytes), each byte escaped.
void append_utf8_escapes(std::u16string& out, uint32_t cp) {
    if (cp < 0x80) {
        append_escape(out, cp);
        return;
    }
    // The byte count follows the code point's range; e.g. 0x20AC is below 0x10000, so n is 3 and
    // the output is "%E2%82%AC" (lead 0xE0|2, then 0x80|0x02, 0x80|0x2C).
    int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    static constexpr unsigned lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    append_escape(out, lead[n] | (cp >> (6 * (n - 1))));
    for (int k = n - 2; k >= 0; --k) append_escape(out, 0x80 | ((cp >> (6 * k)) & 0x3F));
}

// Length of the UTF-8 sequence a lead byte starts (2 to 6), or 0.
int sequence_length(int b) {
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    if ((b & 0xFC) == 0xF8) return 5;
    if ((b & 0xFE) == 0xFC) return 6;
    return 0;
}

// Decodes the escaped UTF-8 sequence whose lead byte `b` was read at text[at]; advances `at`
// past it. Overlong forms, surrogate code points and values beyond U+10FFFF are refused.
std::optional<uint32_t> decode_sequence(std::u16string_view text, size_t& at, int b) {
    int n = sequence_length(b);
    if (n == 0) return std::nullopt;
    // Keeps the lead byte's payload bits; for n = 2 the mask is 0x1F, five bits.
    uint32_t cp = static_cast<uint32_t>(b) & (0x7Fu >> n);
    // Continuation escapes start right after the lead escape; each must be %XX with top bits 10.
    size_t pos = at + 3;
    for (int k = 1; k < n; ++k, pos += 3) {
        int c = escaped_byte(text, pos);
        if (c < 0 || (c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | static_cast<uint32_t>(c & 0x3F);
    }
    // Smallest code point each length may carry; %C0%80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (cp < smallest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
    // `at` moves only when the whole sequence is accepted.
    at = pos;
    return cp;
}

// ---- the script functions ----------------------------------------------------------------

std::u16string text_of(Interp* interp, const Value* v) {
    Value s;
    to_string(interp, v, &s);
    return std::u16string(string_view_of(s.s));
}

template <typename Convert>
void convert_call(Interp* interp, Value* out, Value* args, Convert convert) {
    // With no arguments the result is undefined, not an error.
    if (arg_count(args) == 0) {
        *out = make_undefined();
        return;
    }
    std::optional<std::u16string> result = convert(text_of(interp, &args[1]));
    if (!result) raise_errorf(interp, "Invalid URI string");
    make_string_copy(interp, out, result->data(), result->size());
}

std::u16string kept_by_encode_uri() {
    return std::u16string(kUriReserved) + std::u16string(kUriUnreserved);
}

void encode_uri_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // Built once, on the first call, from the reserved plus the unreserved units.
    static const std::u16string kept = kept_by_encode_uri();
    convert_call(interp, out, args, [](std::u16string_view s) { return uri_encode(s, kept); });
}

void encode_uri_component_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    convert_call(interp, out, args,
                 [](std::u16string_view s) { return uri_encode(s, kUriUnreserved); });
}

void decode_uri_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    convert_call(interp, out, args,
                 [](std::u16string_view s) { return uri_decode(s, kUriReserved); });
}

void decode_uri_component_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // An empty reserved set means every escape is decoded.
    convert_call(interp, out, args, [](std::u16string_view s) { return uri_decode(s, u""); });
}

} // namespace

std::optional<std::u16string> uri_encode(std::u16string_view text, std::u16string_view kept) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // Only ASCII units can be kept; a unit from 128 up is escaped even when `kept` lists it.
        if (c < 128 && kept.find(c) != std::u16string_view::npos) {
            out += c;
            continue;
        }
        // A low surrogate reached here has no high surrogate before it, so it is unpaired.
        if (is_low_surrogate(c)) return std::nullopt;
        uint32_t cp = c;
        if (is_high_surrogate(c)) {
            if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
            // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i consumes the low
            // unit.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        append_utf8_escapes(out, cp);
    }
    return out;
}

std::optional<std::u16string> uri_decode(std::u16string_view text, std::u16string_view reserved) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Units outside escapes are copied unchanged, even ones encoding would escape.
        if (text[i] != u'%') {
            out += text[i++];
            continue;
        }
        int b = escaped_byte(text, i);
        if (b < 0) return std::nullopt;
        // With decodeURI, "%2F" stays "%2F"; with decodeURIComponent it becomes "/".
        if (b < 128) {
            char16_t unit = static_cast<char16_t>(b);
            if (reserved.find(unit) != std::u16string_view::npos)
                out += text.substr(i, 3);
            else
                out += unit;
            i += 3;
            continue;
        }
        // A byte from 128 up must lead a multi-byte sequence; a lone %80 has sequence length 0 and
        // gives null.
        std::optional<uint32_t> cp = decode_sequence(text, i, b);
        if (!cp) return std::nullopt;
        if (*cp < 0x10000) {
            out += static_cast<char16_t>(*cp);
        } else {
            // Code points above U+FFFF become a surrogate pair; 0x1F600 gives D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((*cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

void register_uri_functions(Interp* interp) {
    register_global_function(interp, "encodeURI", encode_uri_call);
    register_global_function(interp, "decodeURI", decode_uri_call);
    register_global_function(interp, "decodeURIComponent", decode_uri_component_call);
    register_global_function(interp, "encodeURIComponent", encode_uri_component_call);
}

} // namespace kelpo
