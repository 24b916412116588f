// The execution loop: instructions, calls, frames, with-scopes, errors and collection.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "image_builder.h"
#include "runtime/builtins/registry.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/symbol.h"
#include "runtime/temp_roots.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::ImageBuilder;
using test::TestContext;

// Tests the bytecode execution loop by assembling small images with ImageBuilder, loading them
// from memory and running them in one interpreter context, then checking the result value, the
// error message, the depth of catch records or the warnings gathered in the trace. The fixture
// registers the runtime builtins into a ClassRegistry before it builds the TestContext over it.
// Tests that add a native class set a registry entry and rebuild the context so the class gets
// registered. Some tests change interpreter fields such as gc_threshold, heap_limit,
// budget_interval or the interrupt hook before a run, and several follow a failing run with a
// passing one to show the context still works.
struct Loop : ::testing::Test {
    Loop() {
        register_runtime_builtins(registry);
        ctx = std::make_unique<TestContext>(&registry);
    }
    // Goes through TestContext's conversion to Interp*, so tests that replace ctx reach the new
    // interpreter through this call.
    Interp* interp() { return *ctx; }

    // Builds an image with `build` and runs it; true on success.
    bool run(const std::function<void(ImageBuilder&)>& build) {
        // A fresh builder per call, so constants and functions from one run never leak into the
        // next image.
        ImageBuilder b;
        build(b);
        std::vector<uint8_t> bytes = b.build("test.kps");
        auto image = image_from_memory(bytes.data(), bytes.size());
        // A load failure is recorded as a test failure, but the helper still returns false instead
        // of running a null image.
        EXPECT_TRUE(image);
        return image && run_image(interp(), image.get());
    }
    // Renders any value the way the script would, by converting it to a script string first.
    std::string text(const Value& v) {
        Value s;
        to_string(interp(), &v, &s);
        return string_to_std(&s);
    }
    std::string result_text() { return text(interp()->result); }

    // Declared before ctx, so it is built first and destroyed last; the context keeps a pointer to
    // it.
    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

// `a op b` from two constants.
struct BinaryCase {
    // One of the OP_ binary opcodes, applied to a (pushed first) and b (on top).
    uint8_t op;
    // Each one adds its constant to the builder and returns the pool index; they are deferred so
    // that every case fills its own fresh builder.
    std::function<uint32_t(ImageBuilder&)> a, b;
    // The expected tag of the result; text is its expected string form.
    uint32_t tag;
    const char* text;
};

// Integer constant.
std::function<uint32_t(ImageBuilder&)> I(int64_t v) {
    return [v](ImageBuilder& b) { return b.integer(v); };
}
// Floating constant, which keeps TAG_FLOAT even when the value is whole.
std::function<uint32_t(ImageBuilder&)> F(double v) {
    return [v](ImageBuilder& b) { return b.number(v); };
}
std::function<uint32_t(ImageBuilder&)> Str(std::u16string v) {
    return [v](ImageBuilder& b) { return b.str(v); };
}
// The builder's NaN constant, which is typed TAG_NAN rather than as a float.
std::function<uint32_t(ImageBuilder&)> N() {
    return [](ImageBuilder& b) { return b.nan(); };
}

// Cases worth knowing: integer division yields a float even for 6 / 3, while x / 0 gives a signed
// infinity shown as "1.#INF" and 0 / 0 gives NaN. Integer overflow wraps, so INT64_MAX + 1 is
// INT64_MIN and INT64_MIN % -1 is 0. Shifting 1 left by 64 gives 0, while -1 shifted right by 70
// stays -1. For OP_BITOR, 1.9 and "4" become the integers 1 and 4, giving 5. Comparing against NaN
// gives undefined, not false.
TEST_F(Loop, ArithmeticTable) {
    const BinaryCase cases[] = {
        {OP_DIV, I(7), I(2), TAG_FLOAT, "3.5"},
        {OP_DIV, I(6), I(3), TAG_FLOAT, "2"},
        {OP_DIV, I(1), I(0), TAG_FLOAT, "1.#INF"},
        {OP_DIV, I(-1), I(0), TAG_FLOAT, "-1.#INF"},
        {OP_DIV, I(0), I(0), TAG_NAN, "NaN"},
        {OP_DIV, F(INFINITY), I(0), TAG_FLOAT, "1.#INF"},
        {OP_DIV, F(INFINITY), F(-INFINITY), TAG_NAN, "NaN"},
        {OP_MOD, I(7), I(2), TAG_INTEGER, "1"},
        {OP_MOD, I(-7), I(2), TAG_INTEGER, "-1"},
        {OP_MOD, I(5), I(0), TAG_NAN, "NaN"},
        {OP_MOD, I(INT64_MIN), I(-1), TAG_INTEGER, "0"},
        {OP_MOD, F(5.5), I(2), TAG_FLOAT, "1.5"},
        {OP_MOD, F(1e20), F(7), TAG_FLOAT, "2"}, // exact remainder, beyond 32-bit quotients
        {OP_MOD, F(INFINITY), I(2), TAG_NAN, "NaN"},
        {OP_MOD, I(5), F(INFINITY), TAG_INTEGER, "5"},
        {OP_ADD, I(INT64_MAX), I(1), TAG_INTEGER, "-9223372036854775808"},
        {OP_SUB, I(INT64_MIN), I(1), TAG_INTEGER, "9223372036854775807"},
        {OP_MUL, I(INT64_MAX), I(2), TAG_INTEGER, "-2"},
        {OP_MUL, I(0), F(INFINITY), TAG_NAN, "NaN"},
        {OP_MUL, F(2.5), I(2), TAG_FLOAT, "5"},
        {OP_ADD, I(1), F(0.5), TAG_FLOAT, "1.5"},
        {OP_ADD, I(1), N(), TAG_NAN, "NaN"},
        {OP_SHL, I(1), I(64), TAG_INTEGER, "0"},
        {OP_SHL, I(1), I(63), TAG_INTEGER, "-9223372036854775808"},
        {OP_SHR, I(-1), I(70), TAG_INTEGER, "-1"},
        {OP_USHR, I(-1), I(1), TAG_INTEGER, "9223372036854775807"},
        {OP_USHR, I(-8), I(0), TAG_INTEGER, "-8"},
        {OP_BITAND, I(12), I(10), TAG_INTEGER, "8"},
        {OP_BITOR, F(1.9), Str(u"4"), TAG_INTEGER, "5"},
        {OP_BITXOR, I(-1), I(5), TAG_INTEGER, "-6"},
        {OP_ADD, Str(u"a"), I(1), TAG_STRING, "a1"},
        {OP_ADD, I(1), Str(u"a"), TAG_STRING, "1a"},
        {OP_ADD, F(0.1), Str(u""), TAG_STRING, "0.1"},
        {OP_SUB, Str(u"10"), Str(u"4"), TAG_INTEGER, "6"},
        {OP_LT, I(1), N(), TAG_UNDEFINED, "undefined"},
        {OP_GE, Str(u"b"), Str(u"a"), TAG_BOOLEAN, "true"},
        {OP_EQ, I(1), Str(u"1"), TAG_BOOLEAN, "true"},
        {OP_STRICTEQ, I(1), F(1.0), TAG_BOOLEAN, "true"},
        {OP_STRICTNE, I(1), Str(u"1"), TAG_BOOLEAN, "true"},
        {OP_NE, N(), N(), TAG_BOOLEAN, "true"},
    };
    // Each case builds its own image: the two constants go in first, then .main pushes them,
    // applies the opcode and returns the top of the stack.
    for (const auto& c : cases) {
        ASSERT_TRUE(run([&](ImageBuilder& b) {
            uint32_t ka = c.a(b), kb = c.b(b);
            b.function(".main");
            b.op(OP_PUSHCONST, int32_t(ka)).op(OP_PUSHCONST, int32_t(kb)).op(c.op).op(OP_RET);
        })) << interp()->message;
        // Both tag and text are checked, since 1 and 1.0, or NaN and a float, can look alike as
        // text but differ in tag.
        EXPECT_EQ(interp()->result.tag, c.tag) << opcode_info(c.op).name << " " << c.text;
        EXPECT_EQ(result_text(), c.text) << opcode_info(c.op).name;
    }
}

// Each snippet leaves its answer on top, where OP_RET takes it; values left beneath it, such as
// the PUSHTRUE in the first case, check that an opcode touches only its own operands.
TEST_F(Loop, UnaryAndLiteralInstructions) {
    struct Case {
        std::function<void(ImageBuilder&)> code;
        const char* text;
    } cases[] = {
        {[](ImageBuilder& b) { b.op(OP_PUSHTRUE).op(OP_PUSHINT, -5).op(OP_NEG); }, "5"},
        {[](ImageBuilder& b) { b.op(OP_PUSHNULL).op(OP_PUSHUNDEF).op(OP_NOT); }, "true"},
        {[](ImageBuilder& b) { b.op(OP_PUSHNULL).op(OP_TYPEOF); }, "object"},
        {[](ImageBuilder& b) {
             // ROT 3 moves the top value beneath the next two: 1 2 3 becomes 3 1 2, and DROP 2
             // leaves 3.
             b.op(OP_PUSH1).op(OP_PUSH2).op(OP_PUSH3).op(OP_ROT, 3).op(OP_DROP, 2);
         },
         "3"},
        {[](ImageBuilder& b) {
             // ROT -3 goes the other way: 1 2 3 becomes 2 3 1, and SLIDE 2 removes the two values
             // below the top, leaving 1.
             b.op(OP_PUSH1).op(OP_PUSH2).op(OP_PUSH3).op(OP_ROT, -3).op(OP_SLIDE, 2);
         },
         "1"},
        {[](ImageBuilder& b) { b.op(OP_PUSH1).op(OP_PUSH2).op(OP_SWAP).op(OP_POP); }, "2"},
        {[](ImageBuilder& b) { b.op(OP_PUSH3).op(OP_ADD2).op(OP_INC).op(OP_DUP).op(OP_MUL); },
         "36"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(run([&](ImageBuilder& b) {
            b.function(".main");
            c.code(b);
            b.op(OP_RET);
        })) << interp()->message;
        EXPECT_EQ(result_text(), c.text);
    }
}

// f(a, b, c) returns a description of its arguments; called with one argument.
void build_three_parameter_call(ImageBuilder& b, int args_passed) {
    uint32_t f = b.sym("f");
    b.function("f");
    // Slot 1 holds the count, and the count plus 2 is the number of slots the caller supplied;
    // ADJARGS 5 brings that to five, so a, b and c sit in slots 2 to 4. With one argument, b and c
    // are undefined.
    b.op(OP_LDARG, 1).op(OP_ADD2).op(OP_ADJARGS, 5);
    // typeof c + typeof b + a
    b.op(OP_LDARG, 4)
        .op(OP_TYPEOF)
        .op(OP_LDARG, 3)
        .op(OP_TYPEOF)
        .op(OP_ADD)
        .op(OP_LDARG, 2)
        .op(OP_ADD)
        .op(OP_RET);
    b.function(".main");
    // Pushing from the last argument down leaves argument 1 nearest the count.
    for (int i = args_passed; i >= 1; --i) b.op(OP_PUSHINT, i);
    b.op(OP_PUSHINT, args_passed).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL);
    // After the call: ... args n null r; the result below it must be null.
    b.op(OP_SWAP).op(OP_TYPEOF).op(OP_ADD).op(OP_SLIDE, args_passed + 1).op(OP_RET);
}

TEST_F(Loop, MissingArgumentsAreUndefinedAndTheCallerStackIsIntact) {
    ASSERT_TRUE(run([](ImageBuilder& b) { build_three_parameter_call(b, 1); }))
        << interp()->message;
    EXPECT_EQ(result_text(), "undefinedundefined1object");
    ASSERT_TRUE(run([](ImageBuilder& b) { build_three_parameter_call(b, 3); }))
        << interp()->message;
    EXPECT_EQ(result_text(), "numbernumber1object");
}

// OP_ARGSLOT reads an argument slot by an index taken from the stack: slot 4 holds the third
// argument, 30, and slot 9 lies past everything passed, so it reads as undefined.
TEST_F(Loop, ExtraArgumentsAreReachedThroughArgSlot) {
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        b.function("f");
        // Prologue for one declared parameter: three slots.
        b.op(OP_LDARG, 1).op(OP_ADD2).op(OP_ADJARGS, 3);
        b.op(OP_PUSHINT, 4)
            .op(OP_ARGSLOT)
            .op(OP_PUSHINT, 9)
            .op(OP_ARGSLOT)
            .op(OP_TYPEOF)
            .op(OP_ADD)
            .op(OP_RET);
        b.function(".main");
        b.op(OP_PUSHINT, 30)
            .op(OP_PUSHINT, 20)
            .op(OP_PUSHINT, 10)
            .op(OP_PUSH3)
            .op(OP_LDGLOBAL, int32_t(f));
        // After the call the stack holds three arguments, the count, null and the result; SLIDE 5
        // keeps only the result.
        b.op(OP_CALL).op(OP_SLIDE, 5).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "30undefined");
}

// f calls itself with no base case, so frames pile up until the stack limit is hit.
TEST_F(Loop, DeepRecursionIsAStackOverflow) {
    bool ok = run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        b.function("f");
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
    });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
    // The failed run leaves no catch record behind.
    EXPECT_EQ(interp()->catches.depth(), 0u);
}

// The hook runs every budget_interval steps; a null return lets the script go on, and text stops
// it with that text in the message. The stop must pass through any try, and each runaway reaches
// the check by a different path: a jump back inside try, recursion with no jump, a fused compare
// and branch, and the same with a local operand.
TEST_F(Loop, RunawayCodeIsStoppedAndNoTryCatchesTheStop) {
    struct Budget {
        int asked = 0;
    } budget;
    interp()->budget_interval = 100;
    interp()->interrupt_data = &budget;
    interp()->interrupt_hook = [](Interp*, void* data) -> const char* {
        return ++static_cast<Budget*>(data)->asked >= 3 ? "enough" : nullptr;
    };
    const std::function<void(ImageBuilder&)> runaways[] = {
        // while (1) { try { for (;;) {} } catch (e) {} }
        [](ImageBuilder& b) {
            b.function(".main");
            // Every pass of the outer loop enters a new try, so a catchable stop would just start
            // the loop over.
            b.label("outer").branch(OP_TRY, "catch");
            b.label("inner").branch(OP_JMP, "inner");
            // The catch pops the caught value and goes round again.
            b.label("catch").op(OP_POP).branch(OP_JMP, "outer");
        },
        // f() { f(); f() }: recursion that doubles, without a loop
        [](ImageBuilder& b) {
            uint32_t f = b.sym("f");
            b.function("f");
            // DROP 3 removes the result, the null and the zero count left by the first call before
            // the second.
            b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_DROP, 3);
            b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
            b.function(".main");
            b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
        },
        // do {} while (0 < 1): a compare and branch that the loader fuses, jumping back
        [](ImageBuilder& b) {
            b.function(".main");
            b.label("top").op(OP_PUSH0).op(OP_PUSH1).op(OP_LT).branch(OP_JTRUE_RAW, "top");
            b.op(OP_PUSHUNDEF).op(OP_RET);
        },
        // var i = 0; do {} while (i < 1): the same with a local operand
        [](ImageBuilder& b) {
            b.function(".main");
            b.op(OP_LOCALS, 1).op(OP_PUSH0).op(OP_STLOCAL, 0);
            b.label("top").op(OP_LDLOCAL, 0).op(OP_PUSH1).op(OP_LT).branch(OP_JTRUE_RAW, "top");
            b.op(OP_PUSHUNDEF).op(OP_RET);
        },
    };
    for (const auto& code : runaways) {
        // Reset so every runaway is stopped on exactly its third ask.
        budget.asked = 0;
        EXPECT_FALSE(run(code));
        EXPECT_STREQ(interp()->message, "Runtime error: Script stopped: enough");
        EXPECT_EQ(budget.asked, 3);
        EXPECT_EQ(interp()->catches.depth(), 0u);
    }
    // Another thread asks for a stop.
    interp()->interrupt_hook = nullptr;
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        interp()->interrupt_requested = true;
    });
    EXPECT_FALSE(run(runaways[0]));
    stopper.join();
    EXPECT_STREQ(interp()->message, "Runtime error: Script stopped: interrupted");
    // The context runs code again afterwards.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        b.function(".main");
        b.op(OP_PUSHINT, 4).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "4");
}

TEST_F(Loop, ARunningFunctionKeepsItsCodeWhenItsGlobalIsOverwritten) {
    // f() { f = undefined; typeof 0 /* a collection */; return 42 } with a collection at
    // every safepoint: nothing refers to f's code but the running frame.
    interp()->gc_threshold = 0;
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        b.function("f");
        // From here on the global no longer refers to f; only the running frame does.
        b.op(OP_PUSHUNDEF).op(OP_STGLOBAL, int32_t(f));
        b.op(OP_PUSH0).op(OP_TYPEOF).op(OP_POP);
        for (int i = 0; i < 20; ++i) b.op(OP_NOP);
        b.op(OP_PUSHINT, 42).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "42");
    // Returning releases the frame's hold on f's code.
    EXPECT_TRUE(interp()->frame_functions.empty());
}

TEST_F(Loop, AHugeExpressionNeedsItsStackUpFront) {
    // Five thousand pushes cannot fit a 4096-slot stack: the frame entry refuses them.
    bool ok = run([](ImageBuilder& b) {
        b.function(".main");
        for (int i = 0; i < 5000; ++i) b.op(OP_PUSH1);
        // Never reached: the frame is refused on entry.
        b.op(OP_DROP, 100).op(OP_RET);
    });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
}

// A count computed at run time that claims more values than the calling frame pushed (or
// a negative one) must be refused before anything runs: a callee's return would otherwise
// pop the caller's frame header and the values that keep the running code alive.
TEST_F(Loop, CallCountsBeyondTheCallingFrameAreRefused) {
    // Each case is a call opcode and the count pushed for it. A count of 2 is one more than the
    // one argument g pushes; the negative counts and 1 << 20 are out of range in other ways.
    struct Case {
        uint8_t op;
        int32_t count;
    };
    const Case cases[] = {{OP_CALL, 2},       {OP_CALL, -1},      {OP_NEW, 2},
                          {OP_NEW, -7},       {OP_CALLMETHOD, 2}, {OP_CALLWITH, 2},
                          {OP_CALL, 1 << 20}, {OP_CALLMETHOD, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " count " << c.count);
        bool ok = run([&](ImageBuilder& b) {
            uint32_t f = b.sym("f"), g = b.sym("g"), m = b.sym("toString");
            b.function("f");
            b.op(OP_PUSHINT, 99).op(OP_RET);
            // g pushes one argument and a count claiming more: the excess would reach the
            // frame header and main's values.
            b.function("g");
            b.op(OP_PUSHINT, 5).op(OP_PUSHINT, c.count).op(OP_LDGLOBAL, int32_t(f));
            // These two opcodes take a method-name symbol as operand; the plain call and new
            // opcodes take none.
            if (c.op == OP_CALLMETHOD || c.op == OP_CALLWITH)
                b.op(c.op, int32_t(m));
            else
                b.op(c.op);
            b.op(OP_SLIDE, 2).op(OP_RET);
            b.function(".main");
            // The 1 and 2 are main's own values beneath g's frame, which an over-long count would
            // reach.
            b.op(OP_PUSHINT, 1).op(OP_PUSHINT, 2).op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(g));
            b.op(OP_CALL).op(OP_SLIDE, 3).op(OP_RET);
        });
        EXPECT_FALSE(ok);
        // The refusal is reported with the unimplemented-bytecode message, and the run fails
        // without running f.
        EXPECT_STREQ(interp()->message, "Runtime error: Unimplemented Kelpo Script bytecode");
        EXPECT_EQ(interp()->catches.depth(), 0u);
    }
    // The context is intact afterwards, and a count that fits the frame still calls.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        b.function("f");
        b.op(OP_PUSHINT, 99).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSHINT, 5).op(OP_PUSH1).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL);
        b.op(OP_SLIDE, 2).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "99");
}

TEST_F(Loop, TryCatchThrow) {
    // try { throw 5 } catch (e) { return e + 1 }
    ASSERT_TRUE(run([](ImageBuilder& b) {
        b.function(".main");
        // The thrown value is pushed for the catch code, so it returns 5 + 1 = 6.
        b.branch(OP_TRY, "catch").op(OP_PUSHINT, 5).op(OP_THROW);
        b.label("catch").op(OP_PUSH1).op(OP_ADD).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(interp()->result.i, 6);
    // throw "x" with no try: the run fails with the text.
    EXPECT_FALSE(run([](ImageBuilder& b) {
        uint32_t x = b.str(u"x");
        b.function(".main");
        b.op(OP_PUSHCONST, int32_t(x)).op(OP_THROW);
    }));
    // An uncaught throw of a string becomes the message as it is, with no "Runtime error" prefix.
    EXPECT_STREQ(interp()->message, "x");
    // A stack overflow inside try is caught with the runtime error's text.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        b.function("f");
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
        b.function(".main");
        b.branch(OP_TRY, "catch").op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
        b.label("catch").op(OP_RET);
    })) << interp()->message;
    // A runtime error caught by try arrives as its message string.
    EXPECT_EQ(result_text(), "Runtime error: stack overflow");
    EXPECT_EQ(interp()->catches.depth(), 0u);
    // A throw two frames down lands in main's catch with main's stack as it was at the try:
    // 1; try { f() } catch (e) { 1 + e } where f() { g() } and g() { throw 7 }.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f"), g = b.sym("g");
        b.function("g");
        b.op(OP_PUSHINT, 7).op(OP_THROW);
        b.function("f");
        // f sets up locals of its own, which unwinding to main must discard along with both
        // frames.
        b.op(OP_LOCALS, 2).op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(g)).op(OP_CALL).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSH1).branch(OP_TRY, "catch");
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_RET);
        // The stack is as it was at the try: the 1 pushed before it and then the thrown 7, so ADD
        // gives 8.
        b.label("catch").op(OP_ADD).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "8");
    EXPECT_EQ(interp()->catches.depth(), 0u);
}

TEST_F(Loop, EndlessTryRunsOutOfMemoryAtTheHeapLimit) {
    // A loop that enters try two million times without leaving: its records count toward the
    // heap limit. Each catch throws on, so the error ends the run through every record.
    interp()->heap_limit = 16 << 20;
    // The baseline for checking that the records' memory is given back after the failure.
    uint64_t lasting = interp()->lasting_bytes;
    EXPECT_FALSE(run([](ImageBuilder& b) {
        uint32_t n = b.sym("n");
        uint32_t done = b.str(u"done");
        b.function(".main");
        b.op(OP_PUSH0).op(OP_STGLOBAL, int32_t(n));
        b.label("loop").branch(OP_TRY, "catch");
        b.op(OP_LDGLOBAL, int32_t(n)).op(OP_INC).op(OP_DUP).op(OP_STGLOBAL, int32_t(n));
        // JTRUE jumps to the next try before the current one is left, so records build up without
        // end; "done" is reached only if the limit never hits.
        b.op(OP_PUSHINT, 2000000).op(OP_LT).branch(OP_JTRUE, "loop");
        b.op(OP_PUSHCONST, int32_t(done)).op(OP_RET);
        // Rethrowing from each catch unwinds every record in turn until none is left.
        b.label("catch").op(OP_THROW);
    }));
    EXPECT_STREQ(interp()->message, "Runtime error: Out of memory");
    EXPECT_EQ(interp()->catches.depth(), 0u);
    // A small slack of 4096 bytes is allowed over the starting figure.
    EXPECT_LT(interp()->lasting_bytes, lasting + 4096); // the records' memory is given back
    // The context goes on working.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        b.function(".main");
        b.branch(OP_TRY, "catch").op(OP_PUSHINT, 5).op(OP_THROW);
        b.label("catch").op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "5");
}

TEST_F(Loop, ReturningFromInsideTryLeavesNoRecord) {
    // f() { try { return 1 } catch (e) {} } called many times, then a throw that must reach
    // main's own catch.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t f = b.sym("f");
        uint32_t msg = b.str(u"main");
        b.function("f");
        // The return inside the try must drop f's record; a leftover record would catch main's
        // later throw inside a finished frame.
        b.branch(OP_TRY, "c").op(OP_PUSH1).op(OP_RET);
        b.label("c").op(OP_RET);
        b.function(".main");
        b.branch(OP_TRY, "catch");
        for (int i = 0; i < 50; ++i)
            b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(f)).op(OP_CALL).op(OP_DROP, 3);
        b.op(OP_PUSHCONST, int32_t(msg)).op(OP_THROW);
        b.label("catch").op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "main");
    EXPECT_EQ(interp()->catches.depth(), 0u);
}

TEST_F(Loop, WithScopesSearchOldestFirst) {
    // Two host objects, both with n, A's set to 1 and B's to 2.
    Value a = make_object(obj_new(interp())), bobj = make_object(obj_new(interp()));
    uint32_t name = intern(interp(), "n");
    obj_put(interp(), a.obj, name, make_int(1));
    obj_put(interp(), bobj.obj, name, make_int(2));
    global_slot(interp(), "A") = a;
    global_slot(interp(), "B") = bobj;
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t A = b.sym("A"), B = b.sym("B"), n = b.sym("n"), g = b.sym("g");
        b.function(".main");
        // A's scope is entered before B's, so A is the oldest scope and is searched first.
        b.op(OP_LDGLOBAL, int32_t(A)).op(OP_WITH).op(OP_LDGLOBAL, int32_t(B)).op(OP_WITH);
        b.op(OP_PUSHINT, 7).op(OP_STORENAME, int32_t(n)); // assigns A.n
        b.op(OP_PUSHINT, 9).op(OP_STORENAME, int32_t(g)); // nobody has g: the global
        // Reading n goes through A as well, giving 7; UNWITH 2 leaves both scopes before
        // returning.
        b.op(OP_LOADNAME, int32_t(n)).op(OP_UNWITH, 2).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(interp()->result.i, 7);
    Value v;
    obj_get(interp(), bobj.obj, name, &v);
    // B's n is untouched at 2.
    EXPECT_EQ(v.i, 2);
    EXPECT_EQ(global_slot(interp(), "g").i, 9);
}

TEST_F(Loop, NewObjectsInheritMembersStoredOnTheConstructor) {
    // Function values take members once their per-tag class exists; a bare one stands in.
    register_tag_class(interp(), TAG_FUNCTION, new_native_class(interp()));
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t C = b.sym("C"), greet = b.sym("greet"), hi = b.str(u"hi"), G = b.sym("G");
        b.function("C");
        b.op(OP_LDARG, 0).op(OP_RET);
        b.function("G");
        b.op(OP_PUSHCONST, int32_t(hi)).op(OP_RET);
        b.function(".main");
        // C.greet = G; (new C()).greet()
        b.op(OP_LDGLOBAL, int32_t(G)).op(OP_LDGLOBAL, int32_t(C)).op(OP_SETPROP, int32_t(greet));
        b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(C)).op(OP_NEW).op(OP_POP);
        // PUSH0 and SWAP put a zero count beneath the value on top so it becomes the receiver;
        // greet is found through C's members and returns "hi".
        b.op(OP_PUSH0).op(OP_SWAP).op(OP_CALLMETHOD, int32_t(greet)).op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "hi");
}

TEST_F(Loop, WarningsForUndefinedThings) {
    // Each misuse logs one warning and goes on with undefined; the run as a whole still succeeds.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t nope = b.sym("nope"), m = b.sym("m");
        b.function(".main");
        b.op(OP_LDGLOBAL, int32_t(nope)).op(OP_POP);
        // The integer 3 is called as if it were a function.
        b.op(OP_PUSH0).op(OP_PUSHINT, 3).op(OP_CALL).op(OP_DROP, 3);
        b.op(OP_PUSH0).op(OP_PUSHNULL).op(OP_CALLMETHOD, int32_t(m)).op(OP_DROP, 3);
        b.op(OP_PUSH0).op(OP_PUSHNULL).op(OP_NEW).op(OP_DROP, 3);
        b.op(OP_PUSHNULL).op(OP_GETPROP, int32_t(m)).op(OP_RET);
    })) << interp()->message;
    std::vector<std::string> expected = {
        "Warning: using undefined variable \"nope\"", "Warning: call a undefined function",
        "Warning: unknown method \"m\"", "Warning: invalid constructor",
        "Warning: using undefined property \"m\""};
    // The warnings are kept in the order the misuses ran.
    EXPECT_EQ(ctx->trace, expected);
}

TEST_F(Loop, SuspendIsAnError) {
    EXPECT_FALSE(run([](ImageBuilder& b) {
        b.function(".main");
        // OP_RET is never reached; the run fails at SUSPEND.
        b.op(OP_SUSPEND).op(OP_RET);
    }));
    EXPECT_STREQ(interp()->message, "Runtime error: Unimplemented Kelpo Script bytecode");
}

// A native class "Host" whose call hook calls back into script, holding a fresh object only
// in a native variable meanwhile, and reports where the script stands.
struct HostProbe {
    // The file and function name of the calling code, as "file:function".
    std::string where;
    uint32_t line = 0;
    // Whether the rooted object still held its value after the callback's collections.
    bool survived = false;
};
// host_call receives no pointer to the test, so it reaches the probe through this global, which
// the test sets and clears.
HostProbe* host_probe = nullptr;

// The args array starts with the count, so args[1] is the first script argument; here that is the
// callback.
void host_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // saved_pc is the caller's position when the hook runs, so file, line and function name all
    // refer to the calling code.
    const char* file = line_at_pc(interp, &host_probe->line);
    host_probe->where = file ? file : "";
    host_probe->where += std::string(":") + name_at_pc(interp, interp->saved_pc);
    // The new object is referred to only by this native variable; TempRoots keeps it alive while
    // the callback collects.
    Value held = make_object(obj_new(interp));
    obj_put(interp, held.obj, SYM_VALUEOF, make_int(77));
    TempRoots roots(interp);
    roots.add(&held);
    const Value* callback = arg_at(args, 1);
    // The array starts with the count, so {0} calls with no arguments.
    Value cb_args[1] = {make_int(0)};
    if (callback) call_value(interp, nullptr, callback, 1, cb_args); // ends with a collection
    Value v;
    // Succeeds only if the object was kept through the collections.
    host_probe->survived = obj_get(interp, held.obj, SYM_VALUEOF, &v) && v.i == 77;
    *out = held;
}

void register_host(Interp* interp) {
    // Registered through registry slot 20, which the test sets before it rebuilds the context.
    NativeClass* cls = new_native_class(interp);
    cls->call = host_call;
    register_global_class(interp, "Host", cls);
}

TEST_F(Loop, NativeHooksSeeTheirPositionAndKeepRootedValues) {
    HostProbe probe;
    host_probe = &probe;
    // The context is rebuilt after the entry is set, so that Host exists in the new interpreter.
    registry.set(20, register_host);
    ctx = std::make_unique<TestContext>(&registry);
    ctx->interp->gc_threshold = 0; // collect at every safepoint
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t host = b.sym("Host"), junk = b.sym("junk"), cb = b.sym("cb"), s = b.str(u"x");
        b.function("cb"); // makes garbage and passes safepoints
        // Each concatenation makes a new string and drops the old one, leaving garbage for the
        // collector at each safepoint.
        for (int i = 0; i < 20; ++i)
            b.op(OP_PUSHCONST, int32_t(s))
                .op(OP_PUSHCONST, int32_t(s))
                .op(OP_ADD)
                .op(OP_STGLOBAL, int32_t(junk));
        b.op(OP_PUSHTRUE).op(OP_RET);
        b.function("caller");
        // Marks the call that follows, so line_at_pc reports 41 inside the hook.
        b.line(41);
        b.op(OP_LDGLOBAL, int32_t(cb)).op(OP_PUSH1).op(OP_LDGLOBAL, int32_t(host)).op(OP_CALL);
        b.op(OP_SLIDE, 3).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSH0)
            .op(OP_LDGLOBAL, int32_t(b.sym("caller")))
            .op(OP_CALL)
            .op(OP_SLIDE, 2)
            .op(OP_RET);
    })) << interp()->message;
    EXPECT_TRUE(probe.survived);
    EXPECT_EQ(probe.where, "test.kps:caller");
    EXPECT_EQ(probe.line, 41u);
    // The result is held, passed back out of the hook as the call's value.
    EXPECT_EQ(interp()->result.tag, TAG_OBJECT);
    host_probe = nullptr;
}

TEST_F(Loop, ScriptFunctionsAsCallbacks) {
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t twice = b.sym("twice"), boom = b.sym("boom"), s = b.str(u"boom!");
        b.function("twice");
        b.op(OP_LDARG, 1)
            .op(OP_ADD2)
            .op(OP_ADJARGS, 3)
            .op(OP_LDARG, 2)
            .op(OP_DUP)
            .op(OP_ADD)
            .op(OP_RET);
        b.function("boom");
        b.op(OP_PUSHCONST, int32_t(s)).op(OP_THROW);
        b.function(".main");
        // .main only has to load the image so that twice and boom exist as globals to call from
        // native code.
        b.op(OP_PUSHUNDEF).op(OP_RET);
        (void)twice;
        (void)boom;
    }));
    // The count first, then the argument: twice gets 21 and returns 21 + 21 = 42; call_value
    // returns 1 on success.
    Value args[2] = {make_int(1), make_int(21)};
    ASSERT_EQ(call_value(interp(), "twice", nullptr, 2, args), 1) << interp()->message;
    EXPECT_EQ(interp()->result.i, 42);
    Value self = make_object(obj_new(interp()));
    // A throw escaping a native-started call makes call_this return 0 with the thrown text as
    // message.
    EXPECT_EQ(call_this(interp(), &self, &global_slot(interp(), "boom"), 1, args), 0);
    EXPECT_STREQ(interp()->message, "boom!");
    EXPECT_EQ(interp()->catches.depth(), 0u);
    // The failed call leaves the stack pointer back at the top slot, with nothing of its frame
    // left.
    EXPECT_EQ(interp()->saved_sp, stack_top_slot(interp()));
}

TEST_F(Loop, EnumerationDeletionAndCallsThroughWithScopes) {
    Value o = make_object(obj_new(interp()));
    obj_put(interp(), o.obj, intern(interp(), "a"), make_int(1));
    obj_put(interp(), o.obj, intern(interp(), "m"), make_int(2));
    global_slot(interp(), "O") = o;
    // Enumerate O's names into one string, then delete m through a with-scope and call a
    // method found in scope.
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t O = b.sym("O"), m = b.sym("m"), acc = b.sym("acc"), empty = b.str(u""),
                 f = b.sym("f");
        uint32_t toString = b.sym("toString");
        b.function("f");
        b.op(OP_PUSHINT, 99).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSHCONST, int32_t(empty)).op(OP_STGLOBAL, int32_t(acc));
        b.op(OP_LOCALS, 1).op(OP_PUSH0).op(OP_STLOCAL, 0);                            // i
        // ENUMGET with the object and index i pushes a name and a flag; a false flag means no name
        // at that index.
        b.label("loop").op(OP_LDGLOBAL, int32_t(O)).op(OP_LDLOCAL, 0).op(OP_ENUMGET); // e has
        b.branch(OP_JFALSE, "done");
        b.op(OP_LDGLOBAL, int32_t(acc)).op(OP_SWAP).op(OP_ADD).op(OP_STGLOBAL, int32_t(acc));
        b.op(OP_LDLOCAL, 0).op(OP_INC).op(OP_STLOCAL, 0);
        b.branch(OP_JMP, "loop");
        // Drops what ENUMGET left after the last name.
        b.label("done").op(OP_POP);
        // With O as a scope, DELNAME removes O.m itself.
        b.op(OP_LDGLOBAL, int32_t(O))
            .op(OP_WITH)
            .op(OP_PUSHNULL)
            .op(OP_DELNAME, int32_t(m))
            .op(OP_POP);
        // toString() inside with(O) answers through the Object class; f() through the global.
        b.op(OP_PUSH0)
            .op(OP_LOADNAME, int32_t(toString))
            .op(OP_CALLWITH, int32_t(toString))
            .op(OP_SLIDE, 2);
        // f is not in O, so the lookup goes on to the global f, which returns 99.
        b.op(OP_PUSH0).op(OP_LOADNAME, int32_t(f)).op(OP_CALLWITH, int32_t(f)).op(OP_SLIDE, 2);
        // "[object Object]" + 99, then the names gathered earlier.
        b.op(OP_ADD).op(OP_LDGLOBAL, int32_t(acc)).op(OP_ADD).op(OP_RET);
    })) << interp()->message;
    // Names come in index order: "a" (bucket 97) before "m" (bucket 109).
    EXPECT_EQ(result_text(), "[object Object]99am");
    Value v;
    // The deletion through the scope reached the object itself.
    EXPECT_EQ(obj_get(interp(), o.obj, intern(interp(), "m"), &v), 0);
}

TEST_F(Loop, HookErrorsLandInTheScriptCatch) {
    registry.set(20, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        cls->call = [](Interp* i, NativeClass*, void*, Value*, Value*) {
            // A hook error becomes a runtime error that a script try can catch, with the usual
            // prefix.
            raise_errorf(i, "hook failed");
        };
        register_global_class(interp, "Fail", cls);
    });
    ctx = std::make_unique<TestContext>(&registry);
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t fail = b.sym("Fail");
        b.function(".main");
        b.branch(OP_TRY, "catch")
            .op(OP_PUSH0)
            .op(OP_LDGLOBAL, int32_t(fail))
            .op(OP_CALL)
            .op(OP_RET);
        b.label("catch").op(OP_RET);
    })) << interp()->message;
    EXPECT_EQ(result_text(), "Runtime error: hook failed");
}

TEST_F(Loop, DeleteOfAVariableDisposesItsInstance) {
    // Static because the hooks are captureless lambdas converted to function pointers; reset here
    // since it lasts across tests.
    static int disposed = 0;
    disposed = 0;
    registry.set(20, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        cls->construct = [](Interp* i, NativeClass* c, Value*, Value* out) {
            // Each instance owns a heap int, which dispose frees.
            make_native(i, out, c, new int(5));
        };
        cls->dispose = [](Interp*, NativeClass*, void* data) {
            // Counts only real instances, so a dispose with null data does not count.
            if (data) ++disposed;
            delete static_cast<int*>(data);
        };
        register_global_class(interp, "Thing", cls);
    });
    ctx = std::make_unique<TestContext>(&registry);
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t thing = b.sym("Thing"), g = b.sym("g");
        b.function(".main");
        b.op(OP_LOCALS, 1);
        b.op(OP_PUSH0)
            .op(OP_LDGLOBAL, int32_t(thing))
            .op(OP_NEW)
            .op(OP_POP)
            .op(OP_STGLOBAL, int32_t(g))
            .op(OP_POP);
        b.op(OP_PUSH0)
            .op(OP_LDGLOBAL, int32_t(thing))
            .op(OP_NEW)
            .op(OP_POP)
            .op(OP_STLOCAL, 0)
            .op(OP_POP);
        // Disposes the instance held in global g and then the one in local 0, leaving each
        // variable undefined.
        b.op(OP_PUSHNULL).op(OP_DISPOSEGLOBAL, int32_t(g)).op(OP_POP);
        b.op(OP_PUSHNULL).op(OP_DISPOSELOCAL, 0).op(OP_POP);
        b.op(OP_LDLOCAL, 0).op(OP_TYPEOF).op(OP_RET);
    })) << interp()->message;
    // Both instances, the global's and the local's, were disposed during the run.
    EXPECT_EQ(disposed, 2);
    EXPECT_EQ(result_text(), "undefined");
    EXPECT_EQ(global_slot(interp(), "g").tag, TAG_UNDEFINED);
}

TEST_F(Loop, OnlyTheOutermostRunEndsWithAFullCollection) {
    // Host calls its callback 100 times: the nested runs collect only at the threshold.
    registry.set(20, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        cls->call = [](Interp* i, NativeClass*, void*, Value* out, Value* args) {
            // args[1] is the first script argument, the callback.
            Value cb = args[1];
            Value none[1] = {make_int(0)};
            // Each call_value is a nested run, which must not end with a full collection of its
            // own.
            for (int n = 0; n < 100; ++n) call_value(i, nullptr, &cb, 1, none);
            *out = make_undefined();
        };
        register_global_class(interp, "Repeat", cls);
    });
    ctx = std::make_unique<TestContext>(&registry);
    ASSERT_TRUE(run([](ImageBuilder& b) {
        uint32_t repeat = b.sym("Repeat"), cb = b.sym("cb");
        b.function("cb");
        b.op(OP_PUSHTRUE).op(OP_RET);
        b.function(".main");
        b.op(OP_LDGLOBAL, int32_t(cb)).op(OP_PUSH1).op(OP_LDGLOBAL, int32_t(repeat)).op(OP_CALL);
        b.op(OP_SLIDE, 3).op(OP_RET);
    })) << interp()->message;
    // One collection in all: only the outermost run ended with one, and the nested runs stayed
    // under the threshold.
    EXPECT_EQ(interp()->gc_count, 1u);
    // Every nested run gave back its depth.
    EXPECT_EQ(interp()->run_depth, 0);
}

} // namespace
} // namespace kelpo
