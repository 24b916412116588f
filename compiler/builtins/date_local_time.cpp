/*
 * Turns the process's time zone into the UTC-minus-local adjustment, sampled at the present
 * moment, and reads the system clock in whole milliseconds.
 */
#include "compiler/builtins/date_local_time.h"

#include <chrono>
#include <time.h>

#include "compiler/builtins/date_calendar.h"

namespace kelpo {

long zone_bias_minutes(std::time_t when) {
    tzset(); // pick up a TZ set since the last look
    std::tm local{};
    if (!localtime_r(&when, &local)) return 0;
    // tm_gmtoff counts seconds east, so -18000 at UTC-5 gives 300.
    return -(local.tm_gmtoff / 60);
}

double local_adjustment_ms() {
    return static_cast<double>(zone_bias_minutes(std::time(nullptr))) * kMsPerMinute;
}

double current_time_ms() {
    using namespace std::chrono;
    auto since_epoch = floor<milliseconds>(system_clock::now().time_since_epoch());
    return static_cast<double>(since_epoch.count());
}

} // namespace kelpo
