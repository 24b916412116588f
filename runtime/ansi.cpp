/*
 * Decodes bytes to UTF-16 as UTF-8, turning each byte that is not part of a well-formed sequence
 * into its escape unit, and encodes back so that decoded bytes come out unchanged.
 */
#include "runtime/ansi.h"

namespace kelpo {

namespace {

// Escapes occupy U+DC80..U+DCFF: byte b (0x80-0xFF) becomes U+DC00 + b.
constexpr char16_t kByteEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at p (1-4), or 0 when it is not well formed.
size_t utf8_sequence(const unsigned char* p, size_t avail, char32_t* cp) {
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    char32_t c;
    // The lead byte fixes the length and the smallest value that length may carry; a continuation
    // byte, or a byte of 0xF8 or more, as lead is not a sequence.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of input fails, so its bytes are escaped one by one.
    if (avail < len) return 0;
    // Any byte outside 0x80..0xBF ends the attempt. Example: C0 80 passes this loop with value 0,
    // below the two-byte minimum 0x80, so it decodes to U+DCC0 U+DC80.
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8: their bytes
    // are kept one by one as escapes instead.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return len;
}

} // namespace

size_t ansi_decode(const char* bytes, size_t byte_length, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0, n = 0;
    while (i < byte_length) {
        char32_t cp;
        size_t len = utf8_sequence(p + i, byte_length - i, &cp);
        if (len == 0) {
            // Only bytes of 0x80 and up can fail, since any lower byte is a one-byte sequence, so
            // escapes stay in U+DC80..U+DCFF.
            out[n++] = static_cast<char16_t>(kByteEscapeBase + p[i]);
            ++i;
            continue;
        }
        i += len;
        // Each unit comes from at least one byte and a pair from four, so units never outnumber
        // bytes. Example: U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    return n;
}

size_t ansi_encode(const char16_t* units, size_t length, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = units[i];
        // The pair test must come first: the low half of a pair can lie in the escape range, as
        // U+10080 decodes to D800 DC80, and read alone DC80 would become byte 0x80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= kByteEscapeBase + 0x80 && c <= kByteEscapeBase + 0xFF) {
            o[n++] = static_cast<unsigned char>(c - kByteEscapeBase); // an escaped byte
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Other unpaired surrogates become U+FFFD, three bytes, which keeps every unit within
            // the three-byte bound.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            o[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            o[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            o[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            o[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            o[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            o[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            o[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            o[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            o[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            o[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return n;
}

std::u16string ansi_to_utf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    out.resize(ansi_decode(bytes.data(), bytes.size(), out.data()));
    return out;
}

std::string utf16_to_ansi(std::u16string_view units) {
    std::string out(ansi_encoded_bound(units.size()), '\0');
    out.resize(ansi_encode(units.data(), units.size(), out.data()));
    return out;
}

} // namespace kelpo
