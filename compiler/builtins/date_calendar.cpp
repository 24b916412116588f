/*
 * Carries out calendar arithmetic by counting days from 1970. day_from_year gives the day a year
 * starts on. year_from_time estimates the year from the mean Gregorian year length, then steps it
 * to the exact year. Month and date come from the day within the year through the cumulative table
 * kMonthStart. The make_ functions go the other way, truncating fields and combining them into a
 * day and then a time value.
 */
#include "compiler/builtins/date_calendar.h"

#include <cmath>

namespace kelpo {

namespace {

// Beyond this the estimate of year_from_time cannot be refined in whole years any more.
constexpr double kMaxYearSearchTime = 1e18;

// x modulo m with the sign of m (m > 0).
double modulo(double x, double m) {
    // std::fmod keeps the sign of x, so a negative remainder is lifted into range; modulo(-1, 7)
    // gives 6.
    double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

bool is_leap(double year) {
    return modulo(year, 4) == 0 && (modulo(year, 100) != 0 || modulo(year, 400) == 0);
}

// Days before each month; row 1 is for leap years, where every month from March on starts one day
// later.
constexpr double kMonthStart[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

double day_within_year(double t) {
    return day_of(t) - day_from_year(year_from_time(t));
}

} // namespace

bool is_valid_time(double t) {
    return std::fabs(t) <= kMaxTimeValue; // false for NaN
}

double day_of(double t) {
    return std::floor(t / kMsPerDay);
}

double time_within_day(double t) {
    return modulo(t, kMsPerDay);
}

double days_in_year(double year) {
    return is_leap(year) ? 366 : 365;
}

double day_from_year(double y) {
    // Counts leap days since 1970. For 1973 this gives 365 * 3 + floor(4 / 4) = 1096.
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

double time_from_year(double year) {
    return kMsPerDay * day_from_year(year);
}

double year_from_time(double t) {
    if (!std::isfinite(t)) return NAN;
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    // At such magnitudes the estimate is returned as it is, without the stepping loops.
    if (std::fabs(t) > kMaxYearSearchTime) return y;
    while (time_from_year(y) > t) y -= 1;
    while (time_from_year(y + 1) <= t) y += 1;
    return y;
}

bool in_leap_year(double t) {
    return std::isfinite(t) && is_leap(year_from_time(t));
}

double month_from_time(double t) {
    if (!std::isfinite(t)) return NAN;
    const double* starts = kMonthStart[in_leap_year(t) ? 1 : 0];
    double d = day_within_year(t);
    int month = 11;
    while (month > 0 && d < starts[month]) --month;
    return month;
}

double date_from_time(double t) {
    if (!std::isfinite(t)) return NAN;
    const double* starts = kMonthStart[in_leap_year(t) ? 1 : 0];
    return day_within_year(t) - starts[static_cast<int>(month_from_time(t))] + 1;
}

double week_day(double t) {
    // Day 0, 1 January 1970, was a Thursday, hence the offset of 4.
    return modulo(day_of(t) + 4, 7);
}

double hour_from_time(double t) {
    return modulo(std::floor(t / kMsPerHour), 24);
}

double min_from_time(double t) {
    return modulo(std::floor(t / kMsPerMinute), 60);
}

double sec_from_time(double t) {
    return modulo(std::floor(t / kMsPerSecond), 60);
}

double ms_from_time(double t) {
    return modulo(t, kMsPerSecond);
}

double make_time(double hour, double min, double sec, double ms) {
    if (!std::isfinite(hour) || !std::isfinite(min) || !std::isfinite(sec) || !std::isfinite(ms))
        return NAN;
    return std::trunc(hour) * kMsPerHour + std::trunc(min) * kMsPerMinute +
           std::trunc(sec) * kMsPerSecond + std::trunc(ms);
}

double make_day(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
    double y = std::trunc(year), m = std::trunc(month), dt = std::trunc(date);
    // Months outside 0-11 carry into the year. Month 14 becomes month 2 of the next year, and
    // month -1 becomes month 11 of the year before.
    double ym = y + std::floor(m / 12);
    int mn = static_cast<int>(modulo(m, 12));
    if (mn < 0 || mn > 11) return NAN; // m too large to have a remainder
    return day_from_year(ym) + kMonthStart[is_leap(ym) ? 1 : 0][mn] + dt - 1;
}

double make_date(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) return NAN;
    return day * kMsPerDay + time;
}

DateFields fields_of(double t) {
    DateFields f;
    if (!std::isfinite(t)) return f;
    f.year = year_from_time(t);
    f.month = month_from_time(t);
    f.date = date_from_time(t);
    f.hours = hour_from_time(t);
    f.minutes = min_from_time(t);
    f.seconds = sec_from_time(t);
    f.ms = ms_from_time(t);
    return f;
}

} // namespace kelpo
