// Conversions between value kinds, equality and relational comparison.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/compare.h"
#include "runtime/convert.h"
#include "runtime/object.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

// Converts through the runtime's to_string, then copies the text into a std::string for
// comparison.
std::string text_of(Interp* interp, const Value& v) {
    Value s;
    to_string(interp, &v, &s);
    return string_to_std(&s);
}

TEST(Conversion, TruthValues) {
    TestContext ctx;
    struct Case {
        Value v;
        bool truthy;
    } cases[] = {
        {make_undefined(), false},
        {make_null(), false},
        {make_bool(false), false},
        {make_bool(true), true},
        {make_int(0), false},
        {make_int(-1), true},
        {make_float(0.0), false},
        {make_float(-0.0), false},
        {make_float(0.5), true},
        {make_float(std::nan("")), true}, // a NaN held as a float counts as true
        {make_nan(), false},
        {ctx.str(""), false},
        {ctx.str(" "), true},
        {ctx.str("0"), true},
        {ctx.str("false"), true},
        {make_object(obj_new(ctx)), true},
        {make_symbol(3), false},
    };
    // The index is added to the message because the cases have no names.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(to_boolean(ctx, &cases[i].v), cases[i].truthy) << "case " << i;
}

TEST(Conversion, ToStringOfPrimitives) {
    TestContext ctx;
    // Both null and undefined give the text "undefined".
    EXPECT_EQ(text_of(ctx, make_null()), "undefined"); // null has no text of its own
    EXPECT_EQ(text_of(ctx, make_undefined()), "undefined");
    EXPECT_EQ(text_of(ctx, make_bool(true)), "true");
    EXPECT_EQ(text_of(ctx, make_int(-12)), "-12");
    EXPECT_EQ(text_of(ctx, make_float(1.0 / 0.0)), "1.#INF");
    // Exponents print with three digits, so 1e21 gives "1e+021".
    EXPECT_EQ(text_of(ctx, make_float(1e21)), "1e+021");
    EXPECT_EQ(text_of(ctx, make_nan()), "NaN");
    EXPECT_EQ(text_of(ctx, make_symbol(SYM_VALUEOF)), "valueOf");
    // A zeroed value whose tag is only TAG_ARGINFO has no text of its own and gives "unknown".
    Value frame{};
    frame.tag = TAG_ARGINFO;
    EXPECT_EQ(text_of(ctx, frame), "unknown");
}

TEST(Conversion, ToNumberAndIntegers) {
    TestContext ctx;
    Value n, undef = make_undefined();
    // undefined gives NaN, while null below gives the integer 0.
    to_number(ctx, &undef, &n);
    EXPECT_EQ(n.tag, TAG_NAN);
    Value null = make_null(), yes = make_bool(true), s = ctx.str(" 0x10 ");
    to_number(ctx, &null, &n);
    EXPECT_EQ(n.tag, TAG_INTEGER);
    EXPECT_EQ(n.i, 0);
    to_number(ctx, &yes, &n);
    EXPECT_EQ(n.i, 1);
    // Surrounding spaces are skipped and the 0x prefix is read as hexadecimal, so " 0x10 " gives
    // 16.
    to_number(ctx, &s, &n);
    EXPECT_EQ(n.i, 16);

    struct Case {
        Value v;
        int64_t i64;
    } cases[] = {
        {make_float(-2.9), -2},
        {make_float(2.9), 2},
        {make_float(1e30), INT64_MIN}, // out of range: defined, as x86 truncation gives
        {make_float(-1e30), INT64_MIN},
        {make_float(1.0 / 0.0), 0},
        {make_nan(), 0},
        {make_int(0x1234567890), 0x1234567890},
        {ctx.str("12abc"), 12},
    };
    // Floats are truncated toward zero, so -2.9 gives -2; values out of range in either direction
    // give INT64_MIN, but infinity and NaN give 0.
    for (auto& c : cases) EXPECT_EQ(to_int64(ctx, &c.v), c.i64);
    Value big = make_int(0x1'0000'0005);
    // to_int32 keeps the low 32 bits, so 0x1'0000'0005 gives 5.
    EXPECT_EQ(to_int32(ctx, &big), 5);
}

TEST(Conversion, TypeofTexts) {
    TestContext ctx;
    Value s = ctx.str("x");
    Value o = make_object(obj_new(ctx));
    EXPECT_STREQ(typeof_text(&s), "string");
    EXPECT_STREQ(typeof_text(&o), "object");
    Value null = make_null(), nan = make_nan(), sym = make_symbol(1);
    EXPECT_STREQ(typeof_text(&null), "object");
    EXPECT_STREQ(typeof_text(&nan), "number");
    EXPECT_STREQ(typeof_text(&sym), "");
}

TEST(Conversion, ToObjectCopiesStringsAndRefusesNothing) {
    TestContext ctx;
    Value s = ctx.str("abc"), out;
    // protect_call returns 1 when the call completes and 0 when it raises an error, leaving the
    // error text in message.
    int ok = protect_call(ctx, [&] { to_object(ctx, &s, &out); });
    ASSERT_EQ(ok, 1);
    EXPECT_NE(out.s, s.s);
    EXPECT_EQ(string_to_std(&out), "abc");

    for (Value bad : {make_undefined(), make_null(), make_symbol(2)}) {
        // undefined, null and a symbol each fail with the same conversion error.
        ok = protect_call(ctx, [&] { to_object(ctx, &bad, &out); });
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(ctx->message, "Runtime error: Can't convert to object");
    }
}

TEST(Conversion, PrimitiveOfAnObjectWithoutMethodsIsItsText) {
    // With no Object class and no script methods, an object converts through to_string's
    // fallback text.
    TestContext ctx;
    Value o = make_object(obj_new(ctx)), out;
    ASSERT_EQ(protect_call(ctx, [&] { to_primitive(ctx, &o, &out, HINT_NONE); }), 1);
    EXPECT_EQ(string_to_std(&out), "object");
    // With HINT_STRING the same object does not fall back to text; it fails instead.
    EXPECT_EQ(protect_call(ctx, [&] { to_primitive(ctx, &o, &out, HINT_STRING); }), 0);
    EXPECT_STREQ(ctx->message, "Runtime error: Can't convert to primitive type");
}

TEST(Equality, LooseAndStrict) {
    TestContext ctx;
    Value one = make_int(1), onef = make_float(1.0), s1 = ctx.str("1"), s1b = ctx.str("1");
    Value null = make_null(), undef = make_undefined(), zero = make_int(0), nan = make_nan();
    Value t = make_bool(true), o1 = make_object(obj_new(ctx)), o2 = make_object(obj_new(ctx));
    Value sx = ctx.str("x"), empty = ctx.str("");
    struct Case {
        Value* a;
        Value* b;
        bool loose;
        bool strict;
    } cases[] = {
        {&one, &s1, true, false},     {&one, &onef, true, true},  {&null, &zero, false, false},
        {&undef, &null, true, false}, {&nan, &nan, false, false}, {&s1, &s1b, true, true},
        {&t, &one, true, false},      {&t, &s1, true, false},     {&o1, &o2, false, false},
        {&o1, &o1, true, true},       {&sx, &nan, false, false},  {&empty, &zero, true, false},
        {&undef, &undef, true, true}, {&null, &null, true, true}, {&sx, &zero, false, false},
    };
    // Loose equality is checked in both argument orders, so every case must hold symmetrically.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Examples: undefined and null are loosely equal but not strictly, 1 and 1.0 are strictly
        // equal, "" loosely equals 0, and NaN never equals itself.
        EXPECT_EQ(loose_equals(ctx, cases[i].a, cases[i].b), cases[i].loose) << "case " << i;
        EXPECT_EQ(loose_equals(ctx, cases[i].b, cases[i].a), cases[i].loose) << "case " << i;
        EXPECT_EQ(strict_equals(cases[i].a, cases[i].b), cases[i].strict) << "case " << i;
    }
}

TEST(Relational, StringsNumbersAndNaN) {
    TestContext ctx;
    Value a = ctx.str("a"), ab = ctx.str("ab"), b = ctx.str("b"), s10 = ctx.str("10");
    Value i9 = make_int(9), i10 = make_int(10), f95 = make_float(9.5), nan = make_nan();
    Value big1 = make_int(INT64_MAX), big2 = make_int(INT64_MAX - 1), x = ctx.str("x");
    // compare_values writes its result to out: a boolean, or undefined when NaN is involved; the
    // relation defaults to Less.
    auto lt = [&](Value* l, Value* r, Relation rel = Relation::Less) {
        Value out;
        compare_values(ctx, l, r, rel, &out);
        return out;
    };
    EXPECT_TRUE(lt(&a, &ab).u);
    EXPECT_TRUE(lt(&ab, &b).u);
    EXPECT_FALSE(lt(&b, &a).u);
    EXPECT_FALSE(lt(&s10, &i9).u); // "10" converts to 10
    EXPECT_TRUE(lt(&i9, &f95).u);
    // INT64_MAX and INT64_MAX - 1 both round to 2^63 as doubles, so this only passes if integers
    // are compared as integers.
    EXPECT_TRUE(lt(&big2, &big1).u); // exact 64-bit comparison
    // 10 and "10" compare as equal numbers, so <= and >= are true and > is false.
    EXPECT_TRUE(lt(&i10, &s10, Relation::LessEqual).u);
    EXPECT_TRUE(lt(&i10, &s10, Relation::GreaterEqual).u);
    EXPECT_FALSE(lt(&i10, &s10, Relation::Greater).u);
    EXPECT_EQ(lt(&i9, &nan).tag, TAG_UNDEFINED); // NaN gives undefined, not false
    // "x" converts to NaN, so even >= gives undefined.
    EXPECT_EQ(lt(&x, &i9, Relation::GreaterEqual).tag, TAG_UNDEFINED);
    EXPECT_EQ(lt(&i9, &i10).tag, TAG_BOOLEAN);
}

} // namespace
} // namespace kelpo
