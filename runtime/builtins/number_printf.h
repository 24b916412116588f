// Number.format: one printf-style conversion applied to a number, checked before use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace kelpo {

constexpr size_t kNumberTextLimit = 255; // longest text Number's methods return

// Formats `number` (an integer or float value) with `format`: literal text, "%%", and exactly
// one conversion that fits the number — d i u o x X (with the length prefixes I64, ll, l, h,
// hh) for integers, e E f F g G for floats — with width and precision of at most 3 digits.
// Exponents are written with at least three digits. Returns nothing when the format is
// refused or the text would exceed kNumberTextLimit units.
std::optional<std::u16string> format_number_printf(std::u16string_view format, const Value& number);

} // namespace kelpo
