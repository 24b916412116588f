// Number formatting and the string-to-number scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/number_format.h"
#include "runtime/number_scan.h"

namespace kelpo {
namespace {

struct FormatCase {
    double value;
    const char* text;
};

TEST(NumberFormat, FloatsFollowPercentG) {
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {1e21, "1e+021"},
        {1e-5, "1e-005"},
        {1.5e-7, "1.5e-007"},
        {0.0001, "0.0001"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+006"},
        {999999.5, "1e+006"},
        {100000.0, "100000"},
        {1e300, "1e+300"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {5e-324, "4.94066e-324"},
        {inf, "1.#INF"},
        {-inf, "-1.#INF"},
        {std::nan(""), "NaN"},
    };
    // Streams the value, so a failure names the case.
    for (const auto& c : cases) EXPECT_EQ(format_float_g(c.value), c.text) << c.value;
}

TEST(NumberFormat, IntegersInAnyRadix) {
    EXPECT_EQ(format_integer(0), "0");
    EXPECT_EQ(format_integer(-42), "-42");
    // INT64_MIN has no positive counterpart, yet it prints in full.
    EXPECT_EQ(format_integer(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(format_integer(255, 16), "ff");
    EXPECT_EQ(format_integer(-5, 2), "-101");
    // Digits past 9 are lowercase letters, so 35 in radix 36 is "z".
    EXPECT_EQ(format_integer(35, 36), "z");
    EXPECT_EQ(format_integer(10, 99), "10"); // a radix out of range is decimal
}

// Uses default options, which accept floats and read empty text as 0.
Value scan(std::u16string_view text, const ScanOptions& o = {}) {
    return scan_number(text.data(), text.size(), o);
}

struct ScanCase {
    std::u16string_view text;
    uint32_t tag;
    // INT64_MAX converts to 2^63 as a double, so the separate exact check follows the loop.
    double value; // integer cases compare exactly through the double
};

// Leading blanks and a sign are skipped, and a leading 0 means octal. Trailing text ends the
// number. Magnitudes beyond INT64_MAX become floats, the negative 2^63 included.
TEST(NumberScan, StringsToNumbers) {
    const ScanCase cases[] = {
        {u" 0x10 ", TAG_INTEGER, 16},
        {u"010", TAG_INTEGER, 8},
        {u"09", TAG_INTEGER, 0}, // octal stops at 9
        {u"1e3", TAG_FLOAT, 1000},
        {u"1.5", TAG_FLOAT, 1.5},
        {u"2d2", TAG_FLOAT, 200}, // 'd' is an exponent marker too
        {u".5", TAG_FLOAT, 0.5},
        {u"-.5", TAG_FLOAT, -0.5},
        {u"12abc", TAG_INTEGER, 12},
        {u"0x1A", TAG_INTEGER, 26},
        {u" -7", TAG_INTEGER, -7},
        {u"- 7", TAG_INTEGER, -7},
        {u"+7", TAG_INTEGER, 7},
        {u"-0", TAG_INTEGER, 0},
        {u"", TAG_INTEGER, 0},
        {u"   ", TAG_NAN, 0},
        {u"x", TAG_NAN, 0},
        {u"abc", TAG_NAN, 0},
        {u"Infinity", TAG_NAN, 0},
        {u"9223372036854775807", TAG_INTEGER, 9223372036854775807.0},
        {u"9223372036854775808", TAG_FLOAT, 9223372036854775808.0},
        {u"-9223372036854775808", TAG_FLOAT, -9223372036854775808.0},
        {u"123456789012345678901234567890", TAG_FLOAT, 123456789012345678901234567890.0},
        {u"1e400", TAG_FLOAT, HUGE_VAL},
        {u"1e-400", TAG_FLOAT, 0.0},
    };
    for (const auto& c : cases) {
        Value v = scan(c.text);
        std::string label(c.text.begin(), c.text.end());
        // The tag decides which field holds the value, so it is checked first.
        ASSERT_EQ(v.tag, c.tag) << '"' << label << '"';
        if (c.tag == TAG_INTEGER) {
            EXPECT_EQ(double(v.i), c.value) << label;
        } else if (c.tag == TAG_FLOAT) {
            EXPECT_EQ(v.d, c.value) << label;
        }
    }
    // A double comparison cannot tell INT64_MAX from 2^63; this check reads the integer exactly.
    EXPECT_EQ(scan(u"9223372036854775807").i, INT64_MAX);
}

// Doubles near 2^64 are 2^12 apart, so bits below that must decide the rounding.
TEST(NumberScan, HexOverflowRoundsExactlyToNearestEven) {
    // 2^64 + 2^11: halfway between 2^64 and 2^64 + 2^12 -> ties to even (2^64).
    Value a = scan(u"0x10000000000000800");
    ASSERT_EQ(a.tag, TAG_FLOAT);
    EXPECT_EQ(a.d, std::ldexp(1.0, 64));
    // Just above halfway rounds up.
    Value b = scan(u"0x10000000000000801");
    EXPECT_EQ(b.d, std::ldexp(1.0, 64) + std::ldexp(1.0, 12));
    // 2^64 + 3*2^11 is halfway between odd and even mantissas -> rounds up to even.
    Value c = scan(u"0x10000000000001800");
    EXPECT_EQ(c.d, std::ldexp(1.0, 64) + std::ldexp(1.0, 13));
}

TEST(NumberScan, EmbeddedNulEndsTheText) {
    const char16_t text[] = {u'4', u'2', 0, u'7'};
    // The length given is 4, but the NUL ends the scan and the trailing '7' is ignored.
    Value v = scan_number(text, 4);
    ASSERT_EQ(v.tag, TAG_INTEGER);
    EXPECT_EQ(v.i, 42);
}

TEST(NumberScan, IntegerOnlyReadingWithRadix) {
    ScanOptions o;
    o.allow_float = false;
    o.empty_is_zero = false;
    o.radix = 16;
    // A 0x prefix is still accepted with radix 16.
    EXPECT_EQ(scan(u"0xff", o).i, 255);
    // Without floats, '.' ends the number after "ff".
    EXPECT_EQ(scan(u"ff.8", o).i, 255);
    EXPECT_EQ(scan(u"", o).tag, TAG_NAN);
    o.radix = 2;
    // In binary the digit '2' ends the scan, and "101" is 5.
    EXPECT_EQ(scan(u"1012", o).i, 5);
}

} // namespace
} // namespace kelpo
