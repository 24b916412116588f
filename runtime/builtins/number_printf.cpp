/*
 * Formats one number through a checked printf-style conversion. format_number_printf copies
 * literal text and "%%" as they are, and hands the single conversion to parse_conversion. That
 * fills a Conversion with flags, width, precision, the bit width from the length prefix and the
 * type. The type is then checked against the value's tag, and apply rebuilds a narrow C pattern
 * for snprintf. Integer conversions always print through "ll" with the value cut to the prefix's
 * bit width, and float results get their exponents widened. A second conversion, a refused piece
 * or text longer than kNumberTextLimit gives nullopt.
 */
#include "runtime/builtins/number_printf.h"

#include <cstdio>
#include <string>

namespace kelpo {

namespace {

struct Conversion {
    std::string flags;
    // -1 means no width was given, and apply then leaves the width out of the pattern; precision
    // uses the same convention.
    int width = -1;
    int precision = -1;
    int bits = 32; // integer width taken from the length prefix
    char type = 0;
};

bool is_digit(char16_t c) {
    return c >= '0' && c <= '9';
}

// Reads up to three digits; more is refused.
bool read_number(std::u16string_view f, size_t& i, int& out) {
    int value = 0, digits = 0;
    while (i < f.size() && is_digit(f[i])) {
        // This caps width and precision at 999, so "1234" is refused. An empty digit run is
        // accepted as 0, so "%.f" means precision 0.
        if (++digits > 3) return false;
        value = value * 10 + (f[i++] - '0');
    }
    out = value;
    return true;
}

bool parse_conversion(std::u16string_view f, size_t& i, Conversion& c) {
    while (i < f.size() &&
           (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')) {
        // A repeated flag is kept once, so "%--5d" becomes the pattern "%-5d".
        if (c.flags.find(char(f[i])) == std::string::npos) c.flags += char(f[i]);
        ++i;
    }
    if (i < f.size() && is_digit(f[i]) && !read_number(f, i, c.width)) return false;
    if (i < f.size() && f[i] == '.') {
        ++i;
        if (!read_number(f, i, c.precision)) return false;
    }
    // substr clamps at the end of the view, so a prefix tested near the end simply compares
    // unequal instead of reading past it.
    auto starts = [&](std::u16string_view p) { return f.substr(i, p.size()) == p; };
    // Longer prefixes are tried first so that "ll" is not taken as "l" and "hh" not as "h". "l"
    // and "L" are skipped and leave the default 32 bits.
    if (starts(u"I64"))
        c.bits = 64, i += 3;
    else if (starts(u"ll"))
        c.bits = 64, i += 2;
    else if (starts(u"hh"))
        c.bits = 8, i += 2;
    else if (starts(u"h"))
        c.bits = 16, i += 1;
    else if (starts(u"l") || starts(u"L"))
        i += 1;
    // A format that ends after flags, width, precision or a prefix has no type letter and is
    // refused.
    if (i >= f.size()) return false;
    char16_t t = f[i++];
    if (std::u16string_view(u"diuoxXeEfFgG").find(t) == std::u16string_view::npos) return false;
    c.type = static_cast<char>(t);
    return true;
}

bool integer_type(char t) {
    return t == 'd' || t == 'i' || t == 'u' || t == 'o' || t == 'x' || t == 'X';
}

// Widens exponents to at least three digits ("1e+21" -> "1e+021").
std::string widen_exponent(std::string s) {
    size_t e = s.find_first_of("eE");
    // An 'e' at the very end has no exponent to widen, so the text is returned unchanged.
    if (e == std::string::npos || e + 1 >= s.size()) return s;
    // Skips the sign that printf writes right after the exponent letter.
    size_t digits = e + 2;
    size_t end = digits;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // For "1e+21" there are two exponent digits, so one '0' is inserted after the sign, giving
    // "1e+021". "1e+300" is left as it is.
    if (end - digits < 3) s.insert(digits, 3 - (end - digits), '0');
    return s;
}

std::string apply(const Conversion& c, const Value& number) {
    std::string pattern = "%" + c.flags;
    if (c.width >= 0) pattern += std::to_string(c.width);
    if (c.precision >= 0) pattern += "." + std::to_string(c.precision);
    char buf[1200];
    if (integer_type(c.type)) {
        uint64_t raw = static_cast<uint64_t>(number.i);
        bool is_signed = c.type == 'd' || c.type == 'i';
        // Every integer conversion is printed as long long, so `value` below must be a long long
        // whatever the prefix was.
        pattern += "ll";
        pattern += c.type;
        // Narrow conversions print the low bits of the 64-bit integer.
        long long value;
        if (c.bits == 64) {
            value = static_cast<long long>(raw);
        } else {
            // With 16 bits the mask is 0xFFFF, so a raw 0x12345 keeps the low part 0x2345.
            uint64_t mask = (uint64_t(1) << c.bits) - 1;
            uint64_t low = raw & mask;
            // Sign extension for signed types. With 8 bits and raw 0xFF, low is 255 with its top
            // bit set, so %hhd gets 255 - 255 - 1 = -1, while %hhu keeps 255.
            if (is_signed && (low >> (c.bits - 1)))
                value = static_cast<long long>(low) - static_cast<long long>(mask) - 1;
            else
                value = static_cast<long long>(low);
        }
        std::snprintf(buf, sizeof buf, pattern.c_str(), value);
        return buf;
    }
    pattern += c.type;
    // Float types read the double field; the tag check in format_number_printf only lets TAG_FLOAT
    // values reach this point.
    std::snprintf(buf, sizeof buf, pattern.c_str(), number.d);
    return widen_exponent(buf);
}

} // namespace

std::optional<std::u16string> format_number_printf(std::u16string_view format,
                                                   const Value& number) {
    std::u16string out;
    bool converted = false;
    // i is advanced both here in the body and by parse_conversion, which moves it past the whole
    // conversion.
    for (size_t i = 0; i < format.size();) {
        char16_t ch = format[i++];
        if (ch != '%') {
            out += ch;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += u'%';
            ++i;
            continue;
        }
        Conversion c;
        // After one conversion, any further conversion refuses the whole format, so only one
        // number is ever consumed.
        if (converted || !parse_conversion(format, i, c)) return std::nullopt;
        // An integer conversion needs a TAG_INTEGER value and a float conversion a TAG_FLOAT one.
        // A NaN value or the other kind is refused.
        bool fits = integer_type(c.type) ? number.tag == TAG_INTEGER : number.tag == TAG_FLOAT;
        if (!fits) return std::nullopt;
        // Each byte of the C text becomes one UTF-16 unit; the unsigned char cast keeps bytes
        // above 127 from sign-extending.
        for (char b : apply(c, number)) out += static_cast<char16_t>(static_cast<unsigned char>(b));
        converted = true;
    }
    // The limit covers the whole result, literal text included, not just the converted number.
    if (out.size() > kNumberTextLimit) return std::nullopt;
    return out;
}

} // namespace kelpo
