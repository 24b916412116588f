// Number to text: integers in any radix, floats in the "%g" form scripts see.
#pragma once

#include <cstdint>
#include <string>

namespace kelpo {

// Decimal (or radix 2-36, lower-case digits) text of an integer; '-' before negatives.
std::string format_integer(int64_t value, int radix = 10);
// "%g" with `precision` significant digits (6 by default): trailing zeros and point dropped,
// exponent form below 1e-4 and from 10^precision up, exponents with a sign and at least
// three digits; infinities as "1.#INF"/"-1.#INF", NaN as "NaN".
std::string format_float_g(double value, int precision = 6);

} // namespace kelpo
