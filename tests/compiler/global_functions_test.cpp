// NaN, Infinity, parseInt, parseFloat, escape, unescape, isNaN, isFinite, trace and the URI
// functions with their Encode and Decode routines.
#include <cmath>

#include "builtin_fixture.h"
#include "runtime/object.h"

namespace kelpo {
namespace {

using test::BuiltinFixture;

// Calls each global function by name through the fixture and compares describe()'s text of the
// result. Strings appear quoted, floats with an f prefix, and integers, booleans, NaN and
// undefined bare.
struct Globals : BuiltinFixture {
    struct Case {
        const char* fn;
        std::vector<Value> args;
        const char* want; // as `describe` gives it
    };
    // EXPECT rather than ASSERT lets every case run, and the message names the function and
    // argument count of a failing one.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(describe(call(c.fn, c.args)), c.want)
                << c.fn << " with " << c.args.size() << " argument(s)";
    }
};

TEST_F(Globals, ValuesAndFunctionObjects) {
    // NaN has a tag of its own, while Infinity is an ordinary float whose value is positive
    // infinity.
    EXPECT_EQ(global("NaN").tag, TAG_NAN);
    EXPECT_EQ(global("Infinity").tag, TAG_FLOAT);
    EXPECT_TRUE(std::isinf(global("Infinity").d) && global("Infinity").d > 0);
    // Each name must be a function object whose toString gives the quoted function type text.
    for (const char* name :
         {"parseInt", "parseFloat", "escape", "unescape", "isNaN", "isFinite", "trace", "encodeURI",
          "decodeURI", "encodeURIComponent", "decodeURIComponent"})
        EXPECT_EQ(describe(method(global(name), "toString")), "\"[type Function]\"") << name;
}

TEST_F(Globals, ParseIntAndParseFloat) {
    auto S = [&](std::u16string_view t) { return u(t); };
    // A leading 0x selects base 16 and a leading 0 selects base 8, so "08" stops after the 0. The
    // radix goes through to_int32, so "16" reads as 16, 8.9 as 8 and 0x100000010 as 16, and a
    // negative radix gives NaN. Integers outside the signed 64-bit range come back as floats.
    check({
        {"parseInt", {S(u"0x1F")}, "31"},
        {"parseInt", {S(u"012")}, "10"},
        {"parseInt", {S(u"08")}, "0"},
        {"parseInt", {S(u"  -12px")}, "-12"},
        {"parseInt", {S(u"-0x10")}, "-16"},
        {"parseInt", {S(u"1.5e3")}, "1"}, // no fraction, no exponent
        {"parseInt", {S(u"z"), make_int(36)}, "35"},
        {"parseInt", {S(u"ff"), make_int(16)}, "255"},
        {"parseInt", {S(u"0xff"), make_int(16)}, "255"},
        {"parseInt", {S(u"0x10"), make_int(10)}, "0"},
        {"parseInt", {S(u"11"), make_int(2)}, "3"},
        {"parseInt", {S(u"12"), make_float(8.9)}, "10"}, // converted with to_int32
        {"parseInt", {S(u"12"), S(u"16")}, "18"},
        {"parseInt", {S(u"12"), make_int(0x100000010)}, "18"}, // the low 32 bits
        {"parseInt", {S(u"9"), make_int(-5)}, "NaN"},
        {"parseInt", {make_int(15)}, "15"},
        {"parseInt", {S(u"abc")}, "NaN"},
        {"parseInt", {S(u"")}, "NaN"},
        {"parseInt", {}, "NaN"},
        {"parseInt", {S(u"9223372036854775807")}, "9223372036854775807"},
        {"parseInt", {S(u"9223372036854775808")}, "f9.2233720368547758e+018"},
        {"parseInt", {S(u"-ffffffffffffffffff"), make_int(16)}, "f-4.7223664828696452e+021"},
        {"parseFloat", {S(u"3")}, "f3"},
        {"parseFloat", {S(u"1.5")}, "f1.5"},
        {"parseFloat", {S(u" 2e2x")}, "f200"},
        {"parseFloat", {S(u"abc")}, "NaN"},
        {"parseFloat", {make_bool(true)}, "f1"},
        {"parseFloat", {}, "NaN"},
    });
}

TEST_F(Globals, EscapeAndUnescape) {
    auto S = [&](std::u16string_view t) { return u(t); };
    // escape keeps letters, digits and @*_+-./ and writes other units below 0x100 as %XX and the
    // rest as %uXXXX in upper-case hex. unescape decodes only complete escapes and leaves %zz,
    // %u12 or a lone % as text. With no argument, escape gives an empty string but unescape gives
    // undefined.
    check({
        {"escape", {S(u"a b+\u00fc")}, "\"a%20b+%FC\""},
        {"escape", {S(u"\u4e2d")}, "\"%u4E2D\""},
        {"escape", {S(u"@*_+-./AZaz09")}, "\"@*_+-./AZaz09\""},
        {"escape", {S(u"%\u0100\n")}, "\"%25%u0100%0A\""},
        {"escape", {make_int(12)}, "\"12\""},
        {"escape", {}, "\"\""},
        {"unescape", {S(u"%u0041%42%zz")}, "\"AB%zz\""},
        {"unescape", {S(u"%u00e9%E9")}, "\"\u00e9\u00e9\""},
        {"unescape", {S(u"%u12%4")}, "\"%u12%4\""},
        {"unescape", {S(u"%")}, "\"%\""},
        {"unescape", {}, "undefined"},
    });
    EXPECT_EQ(unescape_text(escape_text(u"\u0001\u00ff\uffff x")), u"\u0001\u00ff\uffff x");
}

TEST_F(Globals, IsNaNAndIsFinite) {
    // make_float with a NaN builds a float-tagged NaN, distinct from make_nan's tag, and both must
    // count as not a number and not finite.
    Value nan_float = make_float(std::nan(""));
    Value inf = global("Infinity");
    auto S = [&](std::u16string_view t) { return u(t); };
    // With no argument both return undefined rather than a boolean. A string is converted to a
    // number first, so "12" and "5" are numbers and "x" is not.
    check({
        {"isNaN", {}, "undefined"},
        {"isNaN", {S(u"x")}, "true"},
        {"isNaN", {S(u"12")}, "false"},
        {"isNaN", {make_int(1)}, "false"},
        {"isNaN", {make_float(1.5)}, "false"},
        {"isNaN", {make_nan()}, "true"},
        {"isNaN", {nan_float}, "true"}, // a NaN held as a float is not a number either
        {"isNaN", {make_undefined()}, "true"},
        {"isFinite", {}, "undefined"},
        {"isFinite", {make_int(1)}, "true"},
        {"isFinite", {inf}, "false"},
        {"isFinite", {make_float(-inf.d)}, "false"},
        {"isFinite", {make_float(1e308)}, "true"},
        {"isFinite", {make_nan()}, "false"},
        {"isFinite", {nan_float}, "false"},
        {"isFinite", {S(u"5")}, "true"},
        {"isFinite", {S(u"x")}, "false"},
    });
}

TEST_F(Globals, TraceWritesOneLine) {
    // trace appends one line to ctx->trace made of each argument's string form with no separator,
    // null appearing as undefined, and returns undefined. With no arguments it appends an empty
    // line.
    Value o = make_object(obj_new(interp()));
    EXPECT_EQ(call("trace", {u(u"a"), make_int(1), make_null(), o, u(u"\u00fc")}).tag,
              TAG_UNDEFINED);
    call("trace");
    EXPECT_EQ(ctx->trace, (std::vector<std::string>{"a1undefined[object Object]\u00fc", ""}));
}

TEST_F(Globals, UriEncodingAndDecoding) {
    auto S = [&](std::u16string_view t) { return u(t); };
    // encodeURIComponent also escapes the reserved marks that encodeURI keeps, writing each code
    // point as upper-case %XX of its UTF-8 bytes. decodeURI keeps %2F, %23 and %3b as they were
    // but decodes %25 and %41, and neither decoder turns + into a space.
    check({
        {"encodeURIComponent", {S(u"a b/\u00fc")}, "\"a%20b%2F%C3%BC\""},
        {"encodeURI", {S(u"a b/")}, "\"a%20b/\""},
        {"encodeURI", {S(u"#;/?:@&=+$,-_.!~*'()")}, "\"#;/?:@&=+$,-_.!~*'()\""},
        {"encodeURIComponent", {S(u"#;")}, "\"%23%3B\""},
        {"encodeURIComponent", {S(u"\u4e2d\U0001F600")}, "\"%E4%B8%AD%F0%9F%98%80\""},
        {"encodeURI", {}, "undefined"},
        {"decodeURI", {S(u"%2F%41")}, "\"%2FA\""},
        {"decodeURI", {S(u"%23%3b%25")}, "\"%23%3b%\""},
        {"decodeURIComponent", {S(u"%2F")}, "\"/\""},
        {"decodeURIComponent", {S(u"%c3%bc%E4%B8%AD")}, "\"\u00fc\u4e2d\""},
        {"decodeURIComponent", {S(u"a+b")}, "\"a+b\""},
        {"decodeURIComponent", {}, "undefined"},
    });
    // Four UTF-8 bytes above U+FFFF must decode to a two-unit surrogate pair.
    Value pair = call("decodeURIComponent", {S(u"%F0%9F%98%80")});
    EXPECT_EQ(std::u16string(string_view_of(pair.s)), u"\U0001F600");

    // Each entry must fail with the one runtime error, whether a surrogate is unpaired on encoding
    // or the UTF-8 is malformed, overlong, a surrogate or out of range on decoding.
    const std::pair<const char*, std::u16string> bad[] = {
        {"encodeURIComponent", u"a\xdc00"},         // a low surrogate on its own
        {"encodeURIComponent", u"a\xd800"},         // a high surrogate at the end
        {"encodeURI", u"\xd800x"},                  // not followed by a low surrogate
        {"decodeURIComponent", u"%E0%A4"},          // a sequence cut short
        {"decodeURIComponent", u"%zz"},             // not hexadecimal
        {"decodeURIComponent", u"%4"},              // too short
        {"decodeURIComponent", u"%80"},             // a continuation byte first
        {"decodeURIComponent", u"%C3%41"},          // not a continuation byte
        {"decodeURIComponent", u"%C3x%BC"},         // the continuation is not an escape
        {"decodeURI", u"%C0%AF"},                   // an overlong '/'
        {"decodeURIComponent", u"%ED%A0%80"},       // a surrogate code point
        {"decodeURIComponent", u"%F4%90%80%80"},    // beyond U+10FFFF
        {"decodeURIComponent", u"%F8%88%80%80%80"}, // five bytes
        {"decodeURIComponent", u"%FF"},
    };
    for (const auto& [fn, text] : bad) {
        // try_call reports failure by returning false and leaves the error text in the
        // interpreter's message.
        EXPECT_FALSE(try_call(fn, {S(text)})) << fn;
        EXPECT_STREQ(interp()->message, "Runtime error: Invalid URI string") << fn;
    }
    // The routines round-trip every code point through both sets.
    std::u16string all;
    // Takes one code point at each edge of the 1-, 2-, 3- and 4-byte UTF-8 lengths, and splits
    // those from 0x10000 up into a pair. For example, 0x10FFFF minus 0x10000 is 0xFFFFF, giving
    // 0xDBFF then 0xDFFF.
    for (char32_t cp : {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        if (cp < 0x10000) {
            all += char16_t(cp);
        } else {
            all += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            all += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    // A literal % must be encoded, or decoding would read it as the start of an escape.
    all += u";/?#%";
    // uri_encode's second argument names the units left unescaped. With either set, decoding with
    // an empty second argument must restore the input exactly.
    for (auto kept : {kUriUnreserved, std::u16string_view(u"")}) {
        auto encoded = uri_encode(all, kept);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(uri_decode(*encoded, u""), all);
    }
}

} // namespace
} // namespace kelpo
