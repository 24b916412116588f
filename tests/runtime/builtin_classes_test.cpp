// Object, Boolean, Number and Math through their hooks.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/builtins/rand48.h"
#include "runtime/builtins/registry.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

// Test fixture that gives every test a fresh registry and interpreter context, plus helpers that
// build argument blocks and read results back as values or text.
struct Builtins : ::testing::Test {
    Builtins() {
        // Registration runs before the context is created, so the context is built over a registry
        // that already holds the classes; FreshContextHasTheClassesAndFixedSymbols checks the
        // globals that result.
        register_runtime_builtins(registry);
        ctx = std::make_unique<TestContext>(&registry);
    }
    // Relies on TestContext converting to the Interp pointer that the runtime calls take.
    Interp* interp() { return *ctx; }
    // Returns a reference to the global slot itself, so construct can pass its address to
    // construct_native.
    Value& global(const char* name) { return global_slot(interp(), name); }

    // Calls method `name` of `receiver` with the given arguments; the result value.
    Value method(Value receiver, const char* name, std::vector<Value> args = {}) {
        // Argument blocks start with the argument count as an integer value, followed by the
        // arguments; for the single argument 16 the block is {1, 16} and a size of 2 is passed.
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        // A return of 1 means success; on failure the interpreter's message is printed next to the
        // method name.
        EXPECT_EQ(call_method(interp(), &receiver, name, int(block.size()), block.data()), 1)
            << name << ": " << interp()->message;
        // The call leaves its answer in interp()->result, not in a return value, so it is read
        // from there.
        return interp()->result;
    }
    // Calls the global named klass as a plain function with a null this, using the same
    // count-first block layout as method.
    Value call(const char* klass, std::vector<Value> args = {}) {
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        EXPECT_EQ(call_value(interp(), klass, nullptr, int(block.size()), block.data()), 1)
            << interp()->message;
        return interp()->result;
    }
    // Runs the class's native constructor on its global slot; the new value comes back through out
    // rather than through interp()->result.
    Value construct(const char* klass, std::vector<Value> args = {}) {
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        Value out;
        EXPECT_EQ(construct_native(interp(), &global(klass), block.data(), &out), 1);
        return out;
    }
    // Converts through the runtime's own to_string, so the texts checked below are the runtime's
    // conversions, not C++ formatting.
    std::string text(const Value& v) {
        Value s;
        to_string(interp(), &v, &s);
        return string_to_std(&s);
    }
    // Member names are interned into symbols before lookup, and a missing member is read back as
    // whatever get_member leaves in out.
    Value prop(Value v, const char* name) {
        Value out;
        get_member(interp(), &v, intern(interp(), name), &out);
        return out;
    }

    // Declared before ctx, so the registry is built first and destroyed last, outliving the
    // context that holds its address.
    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

TEST_F(Builtins, FreshContextHasTheClassesAndFixedSymbols) {
    for (const char* name : {"Object", "Boolean", "Number", "Math"})
        EXPECT_EQ(global(name).tag, TAG_NATIVE) << name;
    // The class table maps both TAG_FLOAT and TAG_NAN to Number's class, so floats and NaN values
    // find Number's methods.
    EXPECT_EQ(interp()->classes[TAG_OBJECT], global("Object").nat->cls);
    EXPECT_EQ(interp()->classes[TAG_FLOAT], global("Number").nat->cls);
    EXPECT_EQ(interp()->classes[TAG_NAN], global("Number").nat->cls);
    EXPECT_STREQ(symbol_name(interp(), SYM_TOSOURCE), "toSource");
}

TEST_F(Builtins, ObjectConversionsAndMethods) {
    // Called with no argument, or with null, Object gives a new object; a primitive such as 5
    // comes back unchanged.
    EXPECT_EQ(call("Object").tag, TAG_OBJECT);
    EXPECT_EQ(call("Object", {make_null()}).tag, TAG_OBJECT);
    EXPECT_EQ(call("Object", {make_int(5)}).i, 5);
    std::vector<Value> two = {make_undefined(), make_int(1)};
    std::vector<Value> block{make_int(2), two[0], two[1]};
    // Calls call_value directly because the call helper expects success; a two-argument call whose
    // first argument is undefined must return 0.
    EXPECT_EQ(call_value(interp(), "Object", nullptr, 3, block.data()), 0);
    EXPECT_STREQ(interp()->message, "Runtime error: Can't convert to object");

    Value ab = ctx->str("ab");
    Value copy = construct("Object", {ab});
    // Constructing from a string gives a separate string buffer holding the same text.
    EXPECT_NE(copy.s, ab.s);
    EXPECT_EQ(text(copy), "ab");
    Value o = make_object(obj_new(interp()));
    // An object argument comes back as the very same object, not a copy.
    EXPECT_EQ(construct("Object", {o}).obj, o.obj);
    EXPECT_EQ(construct("Object", {make_undefined()}).tag, TAG_OBJECT);

    EXPECT_EQ(text(method(o, "toString")), "[object Object]");
    EXPECT_EQ(text(method(global("Object"), "toString")), "[type Function]");
    // toSource gives undefined on a plain instance, but "new Object()" on the class itself.
    EXPECT_EQ(method(o, "toSource").tag, TAG_UNDEFINED);
    EXPECT_EQ(text(method(global("Object"), "toSource")), "new Object()");
    EXPECT_EQ(method(o, "valueOf").obj, o.obj);
    EXPECT_EQ(text(o), "[object Object]"); // to_string goes through the Object class
}

TEST_F(Builtins, ScriptToStringThatIsNotAFunctionFails) {
    Value o = make_object(obj_new(interp()));
    // Stores a plain integer under the toString symbol, so a script-level toString exists but
    // cannot be called.
    obj_put(interp(), o.obj, SYM_TOSTRING, make_int(3));
    // An argument block holding only the count 0, meaning no arguments.
    Value args[1] = {make_int(0)};
    EXPECT_EQ(call_method(interp(), &o, "toString", 1, args), 0);
    EXPECT_STREQ(interp()->message, "Warning: unknown method \"toString\"");
    // When the stored toString cannot be called, to_string falls back to the text "object".
    EXPECT_EQ(text(o), "object");
}

TEST_F(Builtins, BooleanValues) {
    // The empty string converts to false, while "0" is a non-empty string and converts to true.
    EXPECT_EQ(call("Boolean", {ctx->str("")}).u, 0u);
    EXPECT_EQ(call("Boolean", {ctx->str("0")}).u, 1u);
    Value b = construct("Boolean", {make_int(0)});
    // Even through the constructor, Boolean yields a primitive boolean and not an object.
    EXPECT_EQ(b.tag, TAG_BOOLEAN);
    EXPECT_EQ(b.u, 0u);
    EXPECT_EQ(call("Boolean").u, 0u);
    EXPECT_EQ(text(method(make_bool(true), "toString")), "true");
    EXPECT_EQ(text(method(global("Boolean"), "toString")), "[type Function]");
    EXPECT_EQ(method(make_bool(true), "valueOf").u, 1u);
}

TEST_F(Builtins, NumberConversionAndText) {
    // Only the leading digits of "12abc" are read, giving 12.
    EXPECT_EQ(call("Number", {ctx->str("12abc")}).i, 12);
    EXPECT_EQ(call("Number").i, 0);
    struct Case {
        Value receiver;
        std::vector<Value> args;
        const char* text;
    } cases[] = {
        {make_int(255), {make_int(16)}, "ff"},
        {make_int(-255), {make_int(16)}, "ffffffffffffff01"},
        {make_int(-1), {make_int(16)}, "ffffffffffffffff"},
        {make_int(-255), {}, "-255"},
        {make_int(255), {make_int(99)}, "255"}, // radix out of range: decimal
        {make_int(255), {make_int(1)}, "255"},
        {make_int(255), {make_float(16.0)}, "255"}, // only integer radices count
        {make_float(0.5), {make_int(2)}, "0.5"},
        {make_nan(), {}, "NaN"},
    };
    // Each case message is the expected text, so a failing radix case can be found in the output.
    for (auto& c : cases) EXPECT_EQ(text(method(c.receiver, "toString", c.args)), c.text) << c.text;
    EXPECT_EQ(text(method(global("Number"), "toString")), "[type Function]");
}

TEST_F(Builtins, NumberFormatAcceptsOneFittingConversion) {
    struct Case {
        Value receiver;
        const char* format;
        const char* text;
    } cases[] = {
        {make_float(3.14159), "%.2f", "3.14"},
        {make_int(42), "%05I64d", "00042"},
        {make_int(0x100000001), "%d", "1"}, // 32-bit conversions print the low bits
        {make_int(-1), "%x", "ffffffff"},
        {make_int(-1), "%I64x", "ffffffffffffffff"},
        {make_int(7), "[%3d%%]", "[  7%]"},
        {make_float(1e21), "%e", "1.000000e+021"},
        {make_float(2.5), "%d", "2.5"},      // does not fit a float: plain text
        {make_int(2), "%f", "2"},            // does not fit an integer: plain text
        {make_int(2), "%d %d", "2"},         // two conversions: refused
        {make_int(2), "%s", "2"},            // never a string conversion
        {make_int(2), "%9999d", "2"},        // width beyond three digits: refused
        {make_float(1e300), "%f", "1e+300"}, // longer than 255 characters: refused
        {make_nan(), "%d", "NaN"},
    };
    // Each format string is passed as the single argument; text that is refused or does not fit
    // comes back as the number's plain text.
    for (auto& c : cases)
        EXPECT_EQ(text(method(c.receiver, "format", {ctx->str(c.format)})), c.text) << c.format;
    // With no format argument, format gives the plain text of the number.
    EXPECT_EQ(text(method(make_int(5), "format")), "5");
    Value args[2] = {make_int(1), ctx->str("%d")};
    // format exists only on number values, so calling it on the Number class fails.
    EXPECT_EQ(call_method(interp(), &global("Number"), "format", 2, args), 0); // not on the class
}

TEST_F(Builtins, NumberConstantsAnswerEverywhereAndIgnoreWrites) {
    EXPECT_EQ(prop(global("Number"), "MIN_VALUE").d, 2.2250738585072014e-308);
    EXPECT_EQ(prop(make_int(1), "MAX_VALUE").d, 1.7976931348623157e308);
    EXPECT_EQ(prop(make_int(1), "NaN").tag, TAG_NAN);
    EXPECT_EQ(prop(global("Number"), "NEGATIVE_INFINITY").d, -INFINITY);
    set_member(interp(), &global("Number"), intern(interp(), "MAX_VALUE"), make_int(1));
    // A write to a built-in constant is ignored and the old value still reads back.
    EXPECT_EQ(prop(global("Number"), "MAX_VALUE").d, 1.7976931348623157e308);
    // A member stored on the class object is seen by every number.
    set_member(interp(), &global("Number"), intern(interp(), "myConst"), make_int(1));
    EXPECT_EQ(prop(make_int(5), "myConst").i, 1);
    EXPECT_EQ(prop(make_float(0.5), "myConst").i, 1);
}

TEST_F(Builtins, MathFunctions) {
    Value M = global("Math");
    struct Case {
        const char* name;
        std::vector<Value> args;
        uint32_t tag;
        double value;
    } cases[] = {
        {"abs", {make_int(-3)}, TAG_FLOAT, 3},
        {"abs", {ctx->str("x")}, TAG_NAN, 0},
        {"abs", {}, TAG_NAN, 0},
        {"floor", {make_float(-1.5)}, TAG_FLOAT, -2},
        {"sqrt", {ctx->str("16")}, TAG_FLOAT, 4},
        {"atan2", {make_int(1)}, TAG_NAN, 0},
        {"pow", {make_int(2), make_int(10)}, TAG_INTEGER, 1024},
        {"pow", {make_int(2), make_float(0.5)}, TAG_FLOAT, std::sqrt(2.0)},
        {"pow", {make_float(0.5), make_int(2)}, TAG_FLOAT, 0.25},
        {"pow", {make_int(2), make_int(60)}, TAG_FLOAT, std::ldexp(1.0, 60)},
        {"pow", {make_int(2), make_int(-1)}, TAG_INTEGER, 0}, // 0.5 truncated
        {"pow", {make_int(2)}, TAG_NAN, 0},
        {"round", {make_float(2.5)}, TAG_INTEGER, 3},
        {"round", {make_float(-2.5)}, TAG_INTEGER, -2},
        {"round", {make_int(3000000000)}, TAG_INTEGER, -1294967296},
        {"round", {make_float(1e30)}, TAG_INTEGER, 0},
        {"round", {make_float(INFINITY)}, TAG_FLOAT, INFINITY},
        {"max", {}, TAG_NAN, 0},
        {"max", {make_int(1), ctx->str("7"), make_int(3)}, TAG_FLOAT, 7},
        {"min", {make_int(1), make_nan()}, TAG_NAN, 0},
        {"min", {make_int(4), make_float(-0.5)}, TAG_FLOAT, -0.5},
    };
    for (auto& c : cases) {
        Value r = method(M, c.name, c.args);
        // ASSERT stops this test on a wrong tag, because the value check below depends on the tag.
        ASSERT_EQ(r.tag, c.tag) << c.name;
        // NaN cases check only the tag, since no value comparison applies to them.
        if (c.tag == TAG_FLOAT) {
            EXPECT_EQ(r.d, c.value) << c.name;
        } else if (c.tag == TAG_INTEGER) {
            EXPECT_EQ(r.i, int64_t(c.value)) << c.name;
        }
    }
    EXPECT_EQ(text(method(M, "toString")), "[object Math]");
    EXPECT_EQ(prop(M, "PI").d, 3.141592653589793);
    // As with Number's constants, the write to PI is ignored.
    set_member(interp(), &M, intern(interp(), "PI"), make_int(3));
    EXPECT_EQ(prop(M, "PI").d, 3.141592653589793);
    EXPECT_EQ(prop(M, "nothing").tag, TAG_UNDEFINED);
    Value args[1] = {make_int(0)};
    // Math is not callable, so calling it returns 0 with the warning below.
    EXPECT_EQ(call_value(interp(), "Math", nullptr, 1, args), 0);
    EXPECT_STREQ(interp()->message, "Warning: call a undefined function");
}

TEST_F(Builtins, RandomFollowsTheDrand48Sequence) {
    // Seeding fixes the sequence, so the first value can be computed exactly below.
    rand48_seed(12345);
    double first = method(global("Math"), "random").d;
    // drand48 after srand48(12345): X1 = (0x5DEECE66D * ((12345 << 16) + 0x330E) + 0xB) mod 2^48.
    uint64_t x0 = (uint64_t(12345) << 16) + 0x330E;
    uint64_t x1 = (0x5DEECE66DULL * x0 + 0xB) & ((uint64_t(1) << 48) - 1);
    // The 48-bit state X1 scaled by 2^-48 gives the first double, which always lies in [0, 1).
    EXPECT_EQ(first, std::ldexp(double(x1), -48));
    // Ten thousand more draws are checked to stay within the half-open range [0, 1).
    for (int i = 0; i < 10000; ++i) {
        double r = method(global("Math"), "random").d;
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

} // namespace
} // namespace kelpo
