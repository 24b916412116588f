/*
 * Scans UTF-16 text into an integer or float Value. scan_number reads the sign, radix and digits
 * itself, keeping an exact 64-bit accumulator and a double one side by side. It hands text to
 * parse_decimal_double when a float form follows the digits or when no digits were found. On
 * integer overflow it picks a decimal re-parse, exact power-of-two rounding or the double
 * accumulator. parse_decimal_double rebuilds the number as ASCII, with 'e' as the only exponent
 * letter, so that std::from_chars can convert it.
 */
#include "runtime/number_scan.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <string>

namespace kelpo {

namespace {

bool is_space(char16_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool is_digit(char16_t c) {
    return c >= '0' && c <= '9';
}

int digit_value(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Any non-digit maps to 99, which is above every radix up to 36, so the digit loops stop
    // there.
    return 99;
}

double to_double(const std::string& ascii) {
    double d = 0;
    auto [p, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
    (void)p;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves d unset on overflow and underflow; decide which it was.
        size_t e = ascii.find('e');
        // The ASCII text only ever carries a lower-case 'e', so the exponent's sign tells
        // underflow ("1e-400" gives 0) apart from overflow ("1e400" gives HUGE_VAL).
        bool tiny = e != std::string::npos && ascii[e + 1] == '-';
        bool neg = !ascii.empty() && ascii[0] == '-';
        d = tiny ? 0.0 : HUGE_VAL;
        if (neg) d = -d;
    }
    return d;
}

// Digits in a power-of-two radix, rounded exactly to the nearest double (ties to even).
double exact_pow2_value(const char16_t* digits, size_t count, int radix) {
    int bits_per_digit = std::countr_zero(static_cast<unsigned>(radix));
    uint64_t m = 0;
    int extra = 0;
    bool sticky = false;
    for (size_t i = 0; i < count; ++i) {
        int d = digit_value(digits[i]);
        for (int b = bits_per_digit - 1; b >= 0; --b) {
            unsigned bit = (d >> b) & 1;
            // Bits are shifted in until bit 63 is set; any later bits only raise the scale and are
            // remembered in sticky.
            if (m < (uint64_t(1) << 63)) {
                m = (m << 1) | bit;
            } else {
                ++extra;
                sticky |= bit != 0;
            }
        }
    }
    int len = std::bit_width(m);
    if (len > 53) {
        int shift = len - 53;
        bool round_bit = (m >> (shift - 1)) & 1;
        // Round to nearest, ties to even: round up when the highest dropped bit is set and either
        // a lower dropped bit is set or the kept value is odd.
        bool lower = (m & ((uint64_t(1) << (shift - 1)) - 1)) != 0 || sticky;
        m >>= shift;
        if (round_bit && (lower || (m & 1))) ++m;
        extra += shift;
    }
    return std::ldexp(static_cast<double>(m), extra);
}

} // namespace

double parse_decimal_double(const char16_t* text, size_t length, size_t* consumed) {
    size_t i = 0;
    *consumed = 0;
    while (i < length && is_space(text[i])) ++i;
    std::string ascii;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') ascii += '-';
        ++i;
        while (i < length && is_space(text[i])) ++i;
    }
    size_t mantissa_digits = 0;
    while (i < length && is_digit(text[i]))
        ascii += static_cast<char>(text[i++]), ++mantissa_digits;
    if (i < length && text[i] == '.') {
        size_t j = i + 1;
        std::string frac;
        while (j < length && is_digit(text[j])) frac += static_cast<char>(text[j++]);
        // A point counts only with a digit on at least one side, so "." alone is no number, while
        // "5." and ".5" are.
        if (mantissa_digits || !frac.empty()) {
            ascii += '.';
            ascii += frac;
            mantissa_digits += frac.size();
            i = j;
        }
    }
    if (mantissa_digits == 0) return 0.0;
    if (i < length && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < length && (text[j] == '-' || text[j] == '+')) exp += static_cast<char>(text[j++]);
        size_t start = j;
        while (j < length && is_digit(text[j])) exp += static_cast<char>(text[j++]);
        // An exponent letter with no digits after it is left unconsumed: "1e" consumes only "1".
        if (j > start) {
            ascii += exp;
            i = j;
        }
    }
    *consumed = i;
    return to_double(ascii);
}

Value scan_number(const char16_t* text, size_t length, const ScanOptions& options) {
    // Text stops at an embedded NUL, as the C-string scanners it mirrors do.
    for (size_t k = 0; k < length; ++k)
        if (text[k] == 0) {
            length = k;
            break;
        }
    // The empty test comes before white space is skipped, so text of spaces only ends as NaN, not
    // 0.
    if (length == 0) return options.empty_is_zero ? make_int(0) : make_nan();

    size_t i = 0;
    while (i < length && is_space(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    while (i < length && is_space(text[i])) ++i;

    int radix = options.radix;
    bool hex_prefix =
        i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (radix == 0) {
        if (hex_prefix) {
            radix = 16;
            i += 2;
        } else {
            // With radix 0, a leading zero means octal: "017" gives 15.
            radix = (i < length && text[i] == '0') ? 8 : 10;
        }
    } else if (radix == 16 && hex_prefix) {
        i += 2;
    }

    size_t digits_start = i;
    uint64_t acc = 0;
    double dacc = 0;
    bool overflow = false;
    while (i < length) {
        int d = digit_value(text[i]);
        if (d >= radix) break;
        dacc = dacc * radix + d;
        if (!overflow) {
            uint64_t next;
            // Magnitudes above INT64_MAX flag overflow, so "-9223372036854775808" ends up a float.
            if (__builtin_mul_overflow(acc, uint64_t(radix), &next) ||
                __builtin_add_overflow(next, uint64_t(d), &next) || next > uint64_t(INT64_MAX))
                overflow = true;
            else
                acc = next;
        }
        ++i;
    }
    size_t digit_count = i - digits_start;

    if (digit_count == 0) {
        if (!options.allow_float) return make_nan();
        size_t consumed;
        double d = parse_decimal_double(text, length, &consumed);
        // No digits in the radix: with floats allowed, ".5" still reads as 0.5 through the decimal
        // parser.
        return consumed ? make_float(d) : make_nan();
    }
    if (!overflow) {
        char16_t next = i < length ? text[i] : 0;
        if (options.allow_float &&
            (next == '.' || next == 'e' || next == 'E' || next == 'd' || next == 'D')) {
            size_t consumed;
            // The whole text is re-parsed from its start, so "0.5" under the octal choice reads as
            // 0.5, and the sign is taken again there.
            return make_float(parse_decimal_double(text, length, &consumed));
        }
        int64_t v = static_cast<int64_t>(acc);
        return make_int(negative ? -v : v);
    }
    double d;
    if (radix == 10) {
        size_t consumed;
        // Only the digits are re-parsed; the sign is applied below.
        d = parse_decimal_double(text + digits_start, digit_count, &consumed);
    } else if (std::has_single_bit(static_cast<unsigned>(radix))) {
        d = exact_pow2_value(text + digits_start, digit_count, radix);
    } else {
        // Other radixes use the double accumulated digit by digit.
        d = dacc;
    }
    return make_float(negative ? -d : d);
}

} // namespace kelpo
