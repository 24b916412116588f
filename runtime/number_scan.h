// Text to number: the digit scanner shared by string conversion and parseInt.
#pragma once

#include <cstddef>

#include "runtime/value.h"

namespace kelpo {

// Converts NUL-terminated UTF-16 text to a number by the engine's rules: leading white space,
// an optional sign, a radix prefix ("0x" hex, leading 0 octal, else decimal; `radix` 0 chooses,
// otherwise it is used and only "0x" is skipped for 16), digits as far as they go, then
// float re-parsing for '.', 'e', 'E', 'd' and 'D' after the digits. `allow_float` false gives
// the integer reading only (parseInt). Empty text gives 0 when `empty_is_zero`, else NaN.
struct ScanOptions {
    int radix = 0;
    bool allow_float = true;
    bool empty_is_zero = true;
};
Value scan_number(const char16_t* text, size_t length, const ScanOptions& options = {});

// The decimal string-to-double conversion: white space, sign, digits with an optional point
// and an exponent introduced by e, E, d or D. Sets *consumed to the units used (0: no number).
double parse_decimal_double(const char16_t* text, size_t length, size_t* consumed);

} // namespace kelpo
