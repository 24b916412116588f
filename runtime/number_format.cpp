/*
 * Turns integers into radix text through std::to_chars. The "%g" float form is built from a
 * scientific rendering, with the exponent or fixed layout chosen from the rounded exponent.
 */
#include "runtime/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kelpo {

std::string format_integer(int64_t value, int radix) {
    // Radixes outside 2..36 fall back to decimal.
    if (radix < 2 || radix > 36) radix = 10;
    char buf[72];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, radix);
    (void)ec;
    return std::string(buf, end);
}

std::string format_float_g(double value, int precision) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
    if (precision <= 0) precision = 1;
    if (precision > 40) precision = 40;

    // Round to `precision` significant digits in scientific form; std::to_chars rounds exactly.
    char sci[80];
    // Using precision - 1 fraction digits gives exactly precision significant digits, and the
    // exponent is read after rounding: 999999.7 at 6 digits becomes 1.00000e+06, exponent 6, so it
    // prints in exponent form.
    auto [end, ec] =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision - 1);
    (void)ec;
    std::string_view text(sci, static_cast<size_t>(end - sci));
    size_t epos = text.find('e');
    int exponent = std::atoi(std::string(text.substr(epos + 1)).c_str());
    bool negative = text[0] == '-';
    std::string digits;
    for (char c : text.substr(0, epos))
        if (c >= '0' && c <= '9') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // At precision 6, 1e-5 gives exponent -5 and prints "1e-005", while 1234.5 gives exponent 3
    // and prints the fixed "1234.5".
    if (exponent < -4 || exponent >= precision) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int mag = std::abs(exponent);
        std::string e = std::to_string(mag);
        while (e.size() < 3) e.insert(e.begin(), '0');
        out += e;
    } else if (exponent < 0) {
        out += "0.";
        // For 0.00123, exponent -3 puts two zeros after "0." before the digits "123".
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        size_t int_len = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            // For 120, the digits "12" are padded with one zero to fill the three integer places.
            out.append(int_len - digits.size(), '0');
        } else {
            out.append(digits, 0, int_len);
            out += '.';
            out.append(digits, int_len);
        }
    }
    return out;
}

} // namespace kelpo
