#include "compiler/builtins/date_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "compiler/builtins/date_calendar.h"

namespace kelpo {

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fields as printable integers. Time values are at most 8.64e15 (plus a zone's
// adjustment), so every field fits an int; anything else is clamped, never converted wildly.
struct PrintFields {
    int year, month, date, hours, minutes, seconds, weekday;
};

int to_int(double v, int low, int high) {
    if (!(v >= low)) return low;
    if (v > high) return high;
    return static_cast<int>(v);
}

PrintFields print_fields(double t) {
    if (!std::isfinite(t)) t = 0;
    DateFields f = fields_of(t);
    return {to_int(f.year, -1000000, 1000000),
            to_int(f.month, 0, 11),
            to_int(f.date, 1, 31),
            to_int(f.hours, 0, 23),
            to_int(f.minutes, 0, 59),
            to_int(f.seconds, 0, 59),
            to_int(week_day(t), 0, 6)};
}

// Local minus UTC as ±hhmm, from the adjustment in whole minutes (truncated).
int offset_hhmm(double adjustment_ms) {
    auto b =
        static_cast<int64_t>(to_int(std::trunc(adjustment_ms / kMsPerMinute), -100000, 100000));
    return static_cast<int>(-(b % 60) - (b / 60) * 100);
}

} // namespace

std::string format_local_date(double local_time, double adjustment_ms) {
    PrintFields f = print_fields(local_time);
    bool bc = f.year <= 0;
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d GMT%+04d %s%s%04d%s",
                  kWeekdays[f.weekday], kMonths[f.month], f.date, f.hours, f.minutes, f.seconds,
                  offset_hhmm(adjustment_ms), "", "", bc ? 1 - f.year : f.year, bc ? " B.C." : "");
    return text;
}

std::string format_gmt_date(double t) {
    PrintFields f = print_fields(t);
    bool bc = f.year <= 0;
    char text[128];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT%s", kWeekdays[f.weekday],
                  f.date, kMonths[f.month], bc ? 1 - f.year : f.year, f.hours, f.minutes, f.seconds,
                  bc ? " B.C." : "");
    return text;
}

} // namespace kelpo
