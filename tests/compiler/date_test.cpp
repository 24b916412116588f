// Date: calendar, parser, text forms and the class, in fixed time zones (UTC and 5 hours west
// without daylight saving) so that the results do not depend on the machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "compiler/builtins/date_calendar.h"
#include "compiler/builtins/date_class.h"
#include "compiler/builtins/date_format.h"
#include "compiler/builtins/date_local_time.h"
#include "compiler/builtins/date_parser.h"
#include "native_fixture.h"

namespace kelpo {
namespace {

// Sets TZ for its lifetime and restores the previous value.
class ZoneSetting {
  public:
    // Saves TZ only when it was set, so the destructor can tell an unset variable from any set
    // value; tzset makes the C library read the new zone at once.
    explicit ZoneSetting(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores or removes TZ and calls tzset again, so later tests see the zone that was in effect
    // before.
    ~ZoneSetting() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneSetting(const ZoneSetting&) = delete;
    ZoneSetting& operator=(const ZoneSetting&) = delete;

  private:
    std::optional<std::string> saved_;
};

// Milliseconds in an hour and in a day.
constexpr double kHour = 3600000;
constexpr double kDay = 86400000;

// The zone is set before the context registers Date, which reads it then.
struct ZonedContext {
    // Holds the zone setting; as a base listed before NativeFixture it is constructed first and
    // destroyed last.
    explicit ZonedContext(const char* zone) : zone(zone) {}
    ZoneSetting zone;
};

// C++ constructs bases in the order they are listed, so ZonedContext sets TZ before NativeFixture
// builds the context and registers Date; the zone is UTC unless a subclass names another.
struct DateTest : ZonedContext, test::NativeFixture {
    explicit DateTest(const char* zone = "UTC")
        : ZonedContext(zone), NativeFixture({{2, register_date_class}}) {}

    // Helpers that construct dates and call Date's methods through the fixture, reading integer
    // results from the i field.
    Value date(std::vector<Value> args) { return construct("Date", std::move(args)); }
    int64_t time_of(const Value& d) { return method(d, "getTime").i; }
    int64_t parse(std::string_view s) { return method(global("Date"), "parse", {str(s)}).i; }
    int64_t utc(std::vector<Value> args) {
        return method(global("Date"), "UTC", std::move(args)).i;
    }
    // The current time in whole milliseconds, used to bracket results that should be the present.
    int64_t now() { return static_cast<int64_t>(current_time_ms()); }
};

struct DateWest : DateTest {
    // EST5 is five hours west of UTC with no daylight saving.
    DateWest() : DateTest("EST5") {}
};

// ---- calendar ----

TEST(DateCalendar, FieldsOfKnownDays) {
    // Expected fields of a time: year, month from 0, day of the month, and weekday from 0 for
    // Sunday.
    struct Case {
        double t;
        double year, month, date, weekday;
    };
    // One millisecond before the epoch is still Wednesday 31 December 1969; plus and minus 8.64e15
    // are the ends of the valid range, in September 275760 and April -271821.
    const Case cases[] = {
        {0, 1970, 0, 1, 4},
        {-1, 1969, 11, 31, 3},
        {951782400000, 2000, 1, 29, 2},  // a leap day
        {-2208988800000, 1900, 0, 1, 1}, // 1900 is not a leap year
        {-62167219200000, 0, 0, 1, 6},   // year 0 (1 B.C.)
        {8.64e15, 275760, 8, 13, 6},
        {-8.64e15, -271821, 3, 20, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(year_from_time(c.t), c.year) << c.t;
        EXPECT_EQ(month_from_time(c.t), c.month) << c.t;
        EXPECT_EQ(date_from_time(c.t), c.date) << c.t;
        EXPECT_EQ(week_day(c.t), c.weekday) << c.t;
    }
    // 951782400000 is 11016 whole days, the leap day 29 February 2000, at time 0.
    EXPECT_EQ(make_date(make_day(2000, 1, 29), 0), 951782400000);
    // Days past the end of a month roll forward: February 2005 has 28 days, so the 31st is 3
    // March. A month of -1 is December of the year before, and 25 is February two years on.
    EXPECT_EQ(make_day(2005, 1, 31), make_day(2005, 2, 3)); // rolls over
    EXPECT_EQ(make_day(2000, -1, 1), make_day(1999, 11, 1));
    EXPECT_EQ(make_day(2000, 25, 1), make_day(2002, 1, 1));
    // 1 h + 2 min + 3 s + 4 ms = 3600000 + 120000 + 3000 + 4 = 3723004.
    EXPECT_EQ(make_time(1, 2, 3, 4), 3723004);
}

TEST(DateCalendar, OutOfRangeValuesAreDefined) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinite or NaN fields make the whole result NaN.
    EXPECT_TRUE(std::isnan(make_day(inf, 0, 1)));
    EXPECT_TRUE(std::isnan(make_day(2000, nan, 1)));
    EXPECT_TRUE(std::isnan(make_time(0, 0, -inf, 0)));
    EXPECT_TRUE(std::isnan(year_from_time(nan)));
    EXPECT_FALSE(is_valid_time(nan));
    // The valid range is closed: exactly -8.64e15 is valid, one millisecond beyond 8.64e15 is not.
    EXPECT_FALSE(is_valid_time(8.64e15 + 1));
    EXPECT_TRUE(is_valid_time(-8.64e15));
    // Huge but finite inputs give huge (invalid) results, never a hang or a wild conversion.
    EXPECT_FALSE(is_valid_time(make_date(make_day(1e300, 1e300, 1e300), 0)));
    EXPECT_TRUE(std::isfinite(year_from_time(1e300)));
    // NaN is formatted as the epoch.
    EXPECT_EQ(format_gmt_date(nan), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// ---- local time ----

TEST(DateLocalTime, BiasFollowsTheZoneAndItsDaylightTime) {
    // Mid-January and mid-July 2005 UTC, on either side of the daylight saving change.
    const std::time_t winter = 1105747200; // 2005-01-15
    const std::time_t summer = 1121385600; // 2005-07-15
    {
        ZoneSetting zone("EST5EDT");
        // The bias is in minutes west of UTC: 300 in standard time, 240 in daylight time.
        EXPECT_EQ(zone_bias_minutes(winter), 300);
        EXPECT_EQ(zone_bias_minutes(summer), 240);
    }
    {
        ZoneSetting zone("UTC");
        EXPECT_EQ(zone_bias_minutes(summer), 0);
        EXPECT_EQ(local_adjustment_ms(), 0);
    }
    {
        // A zone east of UTC has a negative bias: 5 h 30 min east is -330.
        ZoneSetting zone("IST-5:30");
        EXPECT_EQ(zone_bias_minutes(summer), -330);
    }
}

TEST(DateFormat, OffsetsAndEras) {
    // The first argument is already local time and the second the adjustment in milliseconds,
    // printed after GMT as sign, hours and two-digit minutes with no separator; a positive
    // (westward) adjustment prints as minus.
    EXPECT_EQ(format_local_date(0 - 5 * kHour, 5 * kHour), "Wed Dec 31 19:00:00 GMT-500 1969");
    EXPECT_EQ(format_local_date(0, 0), "Thu Jan 01 00:00:00 GMT+000 1970");
    EXPECT_EQ(format_local_date(0, -330 * 60000.0), "Thu Jan 01 00:00:00 GMT+530 1970");
    EXPECT_EQ(format_local_date(0, 600 * 60000.0), "Thu Jan 01 00:00:00 GMT-1000 1970");
    // Year 0 is printed as 0001 B.C., and year -1, one day earlier, as 0002 B.C.
    EXPECT_EQ(format_local_date(-62167219200000, 0), "Sat Jan 01 00:00:00 GMT+000 0001 B.C.");
    EXPECT_EQ(format_gmt_date(-62167219200000 - kDay), "Fri, 31 Dec 0002 00:00:00 GMT B.C.");
    // 13 hours and 61000 ms after midnight of 29 February 2000 is 13:01:01.
    EXPECT_EQ(format_gmt_date(951782400000 + 13 * kHour + 61000), "Tue, 29 Feb 2000 13:01:01 GMT");
}

// ---- parser ----

TEST(DateParser, Cases) {
    const double west = 5 * kHour; // the adjustment given for texts without a zone
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const double dec25 = 946080000000; // 1999-12-25 00:00 UTC
    // Worked cases: 10:00 pm PST on 1 March 2000 is 22:00 + 8 h, 06:00 UTC on 2 March; GMT+0130
    // takes 1.5 h from 10:00, GMT-3 30 adds 3.5 h, EDT adds 4 h; the years 05 and 99 mean 1905 and
    // 1999; 12:15 am is 00:15; Jan 32 rolls into 1 February; an unterminated comment at the end is
    // dropped, but one at the start fails. Failures include ISO dashes, a fourth time field, 13
    // pm, am/pm before the time, two months, unknown words, a second year or offset and stray
    // punctuation.
    const Case cases[] = {
        {"Jan 5 1999 10:20:30 GMT", 915531630000},
        {"1/2/05", make_day(1905, 0, 2) * kDay + west},
        {"Mar 1 2000 10:00 pm PST", 951976800000},
        {"Wed Dec 31 19:00:00 GMT-500 1969", 0},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"12/25/1999 (Christmas (day)) 10:30 am", dec25 + 10.5 * kHour + west},
        {"Dec 25, 1999 12:15 am UT", dec25 + 15 * 60000},
        {"Dec 25, 1999 12:15 PM utc", dec25 + 12.25 * kHour},
        {"25 Dec 1999 10:00 GMT+0130", dec25 + 8.5 * kHour},
        {"25 Dec 1999 10:00 GMT+2", dec25 + 8 * kHour},
        {"Dec 25 1999 10:00 GMT-3 30", dec25 + 13.5 * kHour},
        {"Dec 25 1999 10:00 EDT", dec25 + 14 * kHour},
        {"Saturday, Dece 25 99 1:2:3 cst", dec25 + 7 * kHour + 2 * 60000 + 3000},
        {"ma 1 2000 gmt", 957139200000}, // "ma" is May: the last word it begins
        {"Jan 32 2000 gmt", 949363200000},
        {"Jan 1 2000 (unterminated", make_day(2000, 0, 1) * kDay + west},
        {"Jan 1 2000 10:20:30 -0800",
         make_day(2000, 0, 1) * kDay + 18 * kHour + 20 * 60000 + 30000},
        {"nonsense", std::nullopt},
        {"Jan 1999", std::nullopt},
        {"(Jan 1 2000", std::nullopt},
        {"2005-01-02", std::nullopt},
        {"Jan 1 2000 10:20:30:40", std::nullopt},
        {"Jan 1 2000 13:00 pm", std::nullopt},
        {"pm Jan 1 2000", std::nullopt},
        {"Jan Feb 1 2000", std::nullopt},
        {"Jan 1 2000 x", std::nullopt},
        {"Jan 1 2000 1999", std::nullopt},
        {"Jan 1 2000 10:00 +01 +02", std::nullopt},
        {"Jan 1 2000 10:00.5", std::nullopt},
        {"Jan 1 2000 !", std::nullopt},
        {"Jan 5 5 2000", std::nullopt},
    };
    // A case passes when parsing succeeds exactly where a value is expected and, if it does, gives
    // that value.
    for (const Case& c : cases) {
        std::optional<double> got = parse_date(c.text, west);
        EXPECT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got && c.value) {
            EXPECT_EQ(*got, *c.value) << c.text;
        }
    }
    // Digit runs too long for any field give an invalid time, not an overflow.
    std::optional<double> huge = parse_date("Jan 1 99999999999999999999999", 0);
    ASSERT_TRUE(huge);
    EXPECT_FALSE(is_valid_time(*huge));
}

// ---- the class, in UTC ----

TEST_F(DateTest, ConstructionAndConversion) {
    // An out-of-range time gives a date whose getTime is 0, and fractional times truncate toward
    // zero: 1.5 to 1, -1.5 to -1.
    EXPECT_EQ(time_of(date({make_int(0)})), 0);
    EXPECT_EQ(time_of(date({make_float(8.64e15 + 1)})), 0);
    EXPECT_EQ(time_of(date({make_float(8.64e15)})), 8640000000000000);
    EXPECT_EQ(time_of(date({make_float(1.5)})), 1);
    EXPECT_EQ(time_of(date({make_float(-1.5)})), -1);
    EXPECT_EQ(time_of(date({str("Jan 5 1999 10:20:30 GMT")})), 915531630000);
    // Two or more numbers are fields: year 2000, month 0 is 1 January 2000 at midnight, and seven
    // fields run down to milliseconds, 13 h plus 61007 ms.
    EXPECT_EQ(time_of(date({make_int(2000), make_int(0)})), 946684800000);
    EXPECT_EQ(time_of(date({make_int(2000), make_int(1), make_int(29), make_int(13), make_int(1),
                            make_int(1), make_int(7)})),
              951782400000 + 13 * 3600000 + 61007);
    // Fractional fields truncate: 2000.7, 0.9 and 1.5 give 2000, January, day 1.
    EXPECT_EQ(time_of(date({make_float(2000.7), make_float(0.9), make_float(1.5)})), 946684800000);
    // A text year is not taken as 2000: the result 13046400000 is 151 whole days, 1 June 1970.
    EXPECT_EQ(time_of(date({str("2000"), make_int(5)})), 13046400000); // June 1 1970
    // Fields whose result is out of range also give 0 in UTC.
    EXPECT_EQ(time_of(date({make_float(1e20), make_int(0)})), 0);
    // toString on the class itself answers the generic object text, while valueOf of an instance
    // is its time.
    EXPECT_EQ(text(method(global("Date"), "toString")), "[object Date]");
    EXPECT_EQ(show(method(date({make_int(42)}), "valueOf")), "42");
}

TEST_F(DateTest, CurrentTimeForEverythingThatIsNotADate) {
    // Each of these non-dates gives the current time, bracketed by readings before and after: no
    // arguments, an unparseable text, a boolean, NaN, and parse of nonsense or null.
    int64_t before = now();
    int64_t values[] = {time_of(date({})),
                        time_of(date({str("nonsense")})),
                        time_of(date({make_bool(true)})),
                        time_of(date({make_nan()})),
                        parse("nonsense"),
                        method(global("Date"), "parse", {make_null()}).i};
    int64_t after = now();
    for (int64_t v : values) {
        EXPECT_GE(v, before);
        EXPECT_LE(v, after);
    }
    // Date() is the current time as text, which parses back.
    std::string text_now = text(call(global("Date")));
    int64_t parsed = parse(text_now);
    EXPECT_GE(parsed, before / 1000 * 1000) << text_now;
    EXPECT_LE(parsed, now()) << text_now;
}

TEST_F(DateTest, ClassMethods) {
    // UTC with no fields or an out-of-range year gives 0; fractional milliseconds truncate, so 1 s
    // + 500.9 ms is 1500.
    EXPECT_EQ(utc({make_int(2000), make_int(0), make_int(1)}), 946684800000);
    EXPECT_EQ(utc({}), 0);
    EXPECT_EQ(utc({make_float(1e20)}), 0);
    EXPECT_EQ(utc({make_int(1970), make_int(0), make_int(1), make_int(0), make_int(0), make_int(1),
                   make_float(500.9)}),
              1500);
    // parse without an argument gives 0, a number passes through truncated, and an out-of-range
    // text gives 0.
    EXPECT_EQ(method(global("Date"), "parse").i, 0);
    EXPECT_EQ(method(global("Date"), "parse", {make_int(5)}).i, 5);
    EXPECT_EQ(method(global("Date"), "parse", {make_float(1.9)}).i, 1);
    EXPECT_EQ(parse("Jan 1 99999999999999999999999"), 0);
    // Instances answer parse and UTC too.
    EXPECT_EQ(method(date({make_int(7)}), "UTC", {make_int(1970), make_int(0), make_int(2)}).i,
              86400000);
}

TEST_F(DateTest, GettersInUtc) {
    // Fields are UTC here, so each local getter matches its UTC twin; 4 July 2005 is a Monday, day
    // 1.
    Value d = date({make_int(2005), make_int(6), make_int(4), make_int(13), make_int(14),
                    make_int(15), make_int(16)});
    struct Case {
        const char* name;
        int64_t value;
    };
    const Case cases[] = {
        {"getFullYear", 2005},
        {"getUTCFullYear", 2005},
        {"getMonth", 6},
        {"getUTCMonth", 6},
        {"getDate", 4},
        {"getUTCDate", 4},
        {"getDay", 1},
        {"getUTCDay", 1},
        {"getHours", 13},
        {"getUTCHours", 13},
        {"getMinutes", 14},
        {"getUTCMinutes", 14},
        {"getSeconds", 15},
        {"getUTCSeconds", 15},
        {"getMilliseconds", 16},
        {"getUTCMilliseconds", 16},
        {"getTimezoneOffset", 0},
        {"getYear", 2005},
    };
    for (const Case& c : cases) {
        Value v = method(d, c.name);
        // Every getter answers an integer.
        EXPECT_EQ(v.tag, TAG_INTEGER) << c.name;
        EXPECT_EQ(v.i, c.value) << c.name;
    }
    // getYear gives 70 for a date in 1970, unlike 2005 above.
    EXPECT_EQ(
        method(date({make_int(utc({make_int(1970), make_int(6), make_int(1)}))}), "getYear").i, 70);
    // Times before the epoch count down: -1 ms is the last millisecond of 1969.
    Value before_epoch = date({make_int(-1)});
    EXPECT_EQ(method(before_epoch, "getUTCMilliseconds").i, 999);
    EXPECT_EQ(method(before_epoch, "getUTCSeconds").i, 59);
    EXPECT_EQ(method(before_epoch, "getUTCFullYear").i, 1969);
    EXPECT_EQ(text(method(date({make_int(0)}), "toGMTString")), "Thu, 01 Jan 1970 00:00:00 GMT");
    // In UTC the local text shows GMT+000, and toLocaleString gives the same text.
    EXPECT_EQ(text(date({make_int(0)})), "Thu Jan 01 00:00:00 GMT+000 1970");
    EXPECT_EQ(text(method(date({make_int(0)}), "toLocaleString")),
              "Thu Jan 01 00:00:00 GMT+000 1970");
}

TEST_F(DateTest, Setters) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        int64_t result;
    };
    const int64_t base = 1107129600000; // 2005-01-31 00:00 UTC
    // Each case starts from 31 January 2005. setMonth(1) keeps day 31, so 31 February rolls to 3
    // March, 31 days on; a field that is not a number, such as "x" or null, keeps its old value,
    // so setFullYear(2004, "x", 5) gives 5 January 2004; a text as the only value leaves the time
    // alone; setDate(2.9) truncates to the 2nd, 29 days back; setHours(25) reaches 01:00 on 1
    // February; setYear(99) means 1999 and setYear(2006.5) 2006.
    const Case cases[] = {
        {"setMonth", {make_int(1)}, 1109808000000}, // Feb 31 rolls over into March 3
        {"setMonth", {make_int(1), make_int(2)}, 1107302400000},
        {"setFullYear", {make_int(2004), str("x"), make_int(5)}, 1073260800000},
        {"setFullYear", {str("2004")}, base},
        {"setDate", {make_float(2.9)}, base - 29 * 86400000LL},
        {"setHours", {make_int(25)}, base + 25 * 3600000LL},
        {"setHours", {make_int(1), make_int(2), make_int(3), make_int(4)}, base + 3723004},
        {"setMinutes", {make_int(-1)}, base - 60000},
        {"setSeconds", {make_int(1), make_int(500)}, base + 1500},
        {"setMilliseconds", {make_int(999)}, base + 999},
        {"setUTCHours", {make_int(1), make_null(), make_int(3)}, base + 3603000},
        {"setUTCDate", {make_int(1)}, base - 30 * 86400000LL},
        {"setTime", {make_int(5)}, 5},
        {"setTime", {make_float(1.5)}, 1},
        {"setTime", {str("5")}, base},
        {"setTime", {make_float(8.64e15 + 1)}, base},
        {"setYear", {make_int(99)}, 917740800000}, // 1999-01-31
        {"setYear", {make_float(2006.5)}, 1138665600000},
        {"setYear", {make_int(-1)}, static_cast<int64_t>(make_day(-1, 0, 31) * kDay)},
        // Results out of range leave the time as it was.
        {"setFullYear", {make_int(300000)}, base},
        {"setMilliseconds", {make_int(std::numeric_limits<int64_t>::min())}, base},
        {"setDate", {make_float(1e308)}, base},
        {"setMonth", {make_float(-1e308)}, base},
        {"setHours", {make_float(std::numeric_limits<double>::infinity())}, base},
    };
    // A fresh date for each case; the setter's result and the stored time must both equal the
    // expected value.
    for (const Case& c : cases) {
        Value d = date({make_int(base)});
        Value r = method(d, c.name, c.args);
        EXPECT_EQ(r.tag, TAG_INTEGER) << c.name;
        EXPECT_EQ(r.i, c.result) << c.name;
        EXPECT_EQ(time_of(d), c.result) << c.name;
    }
}

TEST_F(DateTest, HostInterface) {
    Value d;
    // The host-side make_date takes the context and a time and fills in a Date value; date_time_of
    // reads that time back.
    make_date(interp(), 1234.0, &d);
    double t = 0;
    ASSERT_TRUE(date_time_of(&d, &t));
    EXPECT_EQ(t, 1234.0);
    EXPECT_EQ(time_of(d), 1234);
    // date_time_of refuses the class object and a plain integer.
    EXPECT_FALSE(date_time_of(&global("Date"), &t)); // the class has no time
    Value n = make_int(5);
    EXPECT_FALSE(date_time_of(&n, &t));
}

// ---- the class, 5 hours west ----

TEST_F(DateWest, LocalTime) {
    Value epoch = date({make_int(0)});
    // At the epoch, local time five hours west is 19:00 on Wednesday 31 December 1969, so local
    // getters give 1969 and 19 while UTC ones give 1970; getTimezoneOffset is 300 minutes.
    EXPECT_EQ(text(epoch), "Wed Dec 31 19:00:00 GMT-500 1969");
    EXPECT_EQ(method(epoch, "getTimezoneOffset").i, 300);
    EXPECT_EQ(method(epoch, "getFullYear").i, 1969);
    EXPECT_EQ(method(epoch, "getUTCFullYear").i, 1970);
    EXPECT_EQ(method(epoch, "getDay").i, 3);
    EXPECT_EQ(method(epoch, "getHours").i, 19);
    EXPECT_EQ(method(epoch, "getYear").i, 69);
    // Fields given to the constructor are local time; UTC's are not.
    EXPECT_EQ(time_of(date({make_int(1970), make_int(0)})), 5 * 3600000);
    EXPECT_EQ(utc({make_int(1970), make_int(0)}), 0);
    // An out-of-range year gives 5 hours here, where in UTC it gave 0.
    EXPECT_EQ(time_of(date({make_float(1e20), make_int(0)})), 5 * 3600000);
    // Texts without a zone are local too, and the text of a date parses back to it.
    EXPECT_EQ(parse("1/2/05"), static_cast<int64_t>(make_day(1905, 0, 2) * kDay + 5 * kHour));
    EXPECT_EQ(parse(text(epoch)), 0);
    // Local setters work on the local fields and convert back.
    Value d = date({make_int(0)});
    // From 19:00 local on 31 December, setHours(0) gives local midnight that day, 05:00 UTC, 19
    // hours before the epoch; setDate(1) then moves back 30 days to 1 December.
    EXPECT_EQ(method(d, "setHours", {make_int(0)}).i, -19 * 3600000 + 0);
    EXPECT_EQ(method(d, "setDate", {make_int(1)}).i, -30 * 86400000LL - 19 * 3600000);
    Value e = date({make_int(0)});
    // setUTCHours(0) on the epoch changes nothing; setFullYear(1970) moves the local date 31
    // December 1969 a year on, 365 days later.
    EXPECT_EQ(method(e, "setUTCHours", {make_int(0)}).i, 0);
    EXPECT_EQ(method(e, "setFullYear", {make_int(1970)}).i, 365 * 86400000LL);
}

} // namespace
} // namespace kelpo
