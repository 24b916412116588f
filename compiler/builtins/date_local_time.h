// The local-time rule of dates: one adjustment, taken from the time zone when the Date class
// is registered, applied to every date; and the current time.
#pragma once

#include <ctime>

namespace kelpo {

// Minutes west of Greenwich (UTC minus local time) at `when` under the process's time zone
// (the TZ environment variable, else the system's zone), daylight saving time included when
// it is in effect then; 0 when the zone cannot be determined.
long zone_bias_minutes(std::time_t when);
// The adjustment in milliseconds for the present moment: local time = UTC - adjustment.
double local_adjustment_ms();
// The system clock as a time value (whole milliseconds).
double current_time_ms();

} // namespace kelpo
