// Calendar arithmetic on time values: milliseconds since 1 January 1970 UTC in the proleptic
// Gregorian calendar. Every routine works on doubles and is defined for any input (NaN and
// infinities included); a result that cannot be computed is NaN.
#pragma once

namespace kelpo {

constexpr double kMsPerSecond = 1000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerDay = 86400000.0;
// The largest magnitude of a valid time value.
constexpr double kMaxTimeValue = 8.64e15;

// True for a finite time value of magnitude at most kMaxTimeValue.
bool is_valid_time(double t);

double day_of(double t);          // Day
double time_within_day(double t); // TimeWithinDay
double days_in_year(double year);
double day_from_year(double year);
double time_from_year(double year);
double year_from_time(double t);
bool in_leap_year(double t);
double month_from_time(double t); // 0-11
double date_from_time(double t);  // 1-31
double week_day(double t);        // 0 Sunday - 6 Saturday
double hour_from_time(double t);
double min_from_time(double t);
double sec_from_time(double t);
double ms_from_time(double t);

double make_time(double hour, double min, double sec, double ms);
double make_day(double year, double month, double date);
double make_date(double day, double time);

// The seven fields of a time value, in the order year, month, date, hours, minutes, seconds,
// milliseconds; all zero for a time that is not finite.
struct DateFields {
    double year = 0, month = 0, date = 0, hours = 0, minutes = 0, seconds = 0, ms = 0;
};
DateFields fields_of(double t);

} // namespace kelpo
