// The date-string parser of Date.parse and the Date constructor: month names, numeric dates
// with '/', times with ':', am/pm, comments in parentheses and time zones (names, GMT and
// numeric offsets).
#pragma once

#include <optional>
#include <string_view>

namespace kelpo {

// The time value of `text` (8-bit host text), or nothing when it is not a date. A text
// without a zone is local time: `local_adjustment_ms` is added. The value may lie outside
// the valid range; the caller checks it.
std::optional<double> parse_date(std::string_view text, double local_adjustment_ms);

} // namespace kelpo
