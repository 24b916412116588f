/*
 * Converts between doubles and script text, following the SWF version where the rules differ.
 * number_to_string prints with %.15g and trims zeros from the exponent. The radix form works on
 * the ToInt32 value, so fractions are dropped. string_to_number accepts hex only from version 6,
 * and blank text gives 0 or NaN depending on the version. clamp_int and to_int32 turn doubles into
 * integers in two different ways: clamp_int holds values at ±1e9, while to_int32 wraps modulo
 * 2^32.
 */
#include "player/actions/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kelpo::player::actions {

std::string number_to_string(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    // Also catches -0, which therefore prints as "0".
    if (n == 0) return "0";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", n);
    std::string text = buffer;
    size_t e = text.find('e');
    if (e == std::string::npos) return text;
    // "1e+05" -> "1e+5"
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    // Example: "1e+05" gives e = 1, sign '+' and digits = 3. The loop skips the '0' and returns
    // "1e+5". The digits + 1 bound always leaves at least one digit.
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    return mantissa + 'e' + sign + text.substr(digits);
}

std::string number_to_string_radix(double n, int radix) {
    if (radix == 10 || radix < 2 || radix > 36) return number_to_string(n);
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    // Other radixes format the ToInt32 value: 255.9 in radix 16 gives "ff", and 2^32 + 1 gives
    // "1".
    int32_t value = to_int32(n);
    bool negative = value < 0;
    // Negating in unsigned arithmetic gives INT32_MIN the magnitude 2147483648 without signed
    // overflow.
    uint32_t magnitude = negative ? uint32_t(0) - uint32_t(value) : uint32_t(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix]);
        magnitude /= uint32_t(radix);
    } while (magnitude);
    return negative ? "-" + digits : digits;
}

namespace {
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

double string_to_number(const std::string& text, int version) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    size_t start = 0;
    while (start < text.size() && is_space(text[start])) ++start;
    // Blank text is NaN from version 7 on. In versions 5 and 6 it is NaN only when it held
    // whitespace. An empty string below 7, or whitespace below 5, gives 0.
    if (start == text.size()) return version >= 5 && !text.empty() ? nan : (version >= 7 ? nan : 0);
    const char* begin = text.c_str() + start;
    if (version >= 6 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        char* end = nullptr;
        long long value = std::strtoll(begin + 2, &end, 16);
        // Any character left after the hex digits, whitespace included, gives NaN. The value then
        // wraps to a signed 32-bit number, so "0xFFFFFFFF" gives -1.
        if (end == begin + 2 || *end) return nan;
        return double(int32_t(uint32_t(value)));
    }
    // Only decimal notation: no hex before version 6, no "inf" or "nan" words.
    if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) return nan;
    const char* p = begin;
    if (*p == '+' || *p == '-') ++p;
    // Demanding a digit or point after the optional sign keeps strtod from reading words such as
    // "inf" or "nan".
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return nan;
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin) return nan;
    while (*end && is_space(*end)) ++end;
    if (*end) return nan;
    return value;
}

int clamp_int(double n) {
    if (std::isnan(n)) return 0;
    if (n > 1e9) return 1000000000;
    if (n < -1e9) return -1000000000;
    // Values inside the bounds are truncated toward zero: 2.7 gives 2, and -2.7 gives -2.
    return int(n);
}

int32_t to_int32(double n) {
    if (!std::isfinite(n)) return 0;
    double truncated = std::trunc(n);
    // fmod keeps the sign of its input, so negative values are shifted into [0, 2^32) before being
    // reinterpreted. -1 becomes 4294967295 and then -1 again, and 2^31 gives -2147483648.
    double wrapped = std::fmod(truncated, 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return int32_t(uint32_t(wrapped));
}

} // namespace kelpo::player::actions
