// The text forms of dates: toString (local time with its GMT offset) and toGMTString.
#pragma once

#include <string>

namespace kelpo {

// "Wed Dec 31 19:00:00 GMT-500 1969": `local_time` is the local time value, `adjustment_ms`
// the local adjustment (UTC minus local time). Years up to 0 are written 1 - year with
// " B.C." after them.
std::string format_local_date(double local_time, double adjustment_ms);
// "Thu, 01 Jan 1970 00:00:00 GMT".
std::string format_gmt_date(double t);

} // namespace kelpo
