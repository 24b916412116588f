// Source compiled, linked and run end to end: every statement and expression form.
#include "compile_fixture.h"

namespace kelpo {
namespace {

using test::CompileFixture;

// Fixture for tests that call run or eval directly rather than through a table of cases.
struct Run : CompileFixture {};

// A script and the text eval should give for its final value.
struct Case {
    const char* source;
    const char* result;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.source;
}

// Every Case table below instantiates this single parameterised test.
class RunCases : public CompileFixture, public ::testing::WithParamInterface<Case> {};

// eval returns the result as text, so numbers, booleans, strings and undefined are all compared as
// strings.
TEST_P(RunCases, ResultOfTheScript) {
    EXPECT_EQ(eval(GetParam().source), GetParam().result);
}

// Some results pack two values into one number. After x = 5; y = x++, the value y * 10 + x is 56,
// for y 5 and x 6, while ++x gives 66 and x-- gives 54. s++ on the string "5" yields "51". 1 ===
// "1" is false, while 1 == 1.0 is true. The last entries check that an assignment used as a value
// keeps its copy: (p = o.q).r followed by p.r still reads 7.
const Case kExpressions[] = {
    {"x = 1; x + 1", "2"},
    {"1 + 2 * 3 - 4", "3"},
    {"7 / 2", "3.5"},
    {"7 % 2", "1"},
    {"(1 << 4) | 3", "19"},
    {"~5", "-6"},
    {"-(3)", "-3"},
    {"+\"5\"", "5"},
    {"!0", "true"},
    {"typeof 1", "number"},
    {"void 1", "undefined"},
    {"1 < 2 && 3 > 2", "true"},
    {"0 || \"x\"", "x"},
    {"(null && f()) === null", "true"},
    {"1 ? \"a\" : \"b\"", "a"},
    {"0 ? \"a\" : \"b\"", "b"},
    {"1, 2, 3", "3"},
    {"x = 5; x += 2; x *= 3; x", "21"},
    {"x = 5; y = x++; y * 10 + x", "56"},
    {"x = 5; y = ++x; y * 10 + x", "66"},
    {"x = 5; y = x--; y * 10 + x", "54"},
    {"s = \"5\"; s++; s", "51"},
    {"1 == 1.0", "true"},
    {"1 === \"1\"", "false"},
    {"1 !== 2", "true"},
    {"#'A'", "65"},
    {"0.1 + 0.2 == 0.3", "false"},
    {"o = {a: 1, \"b\": 2, 3: 4}; o.a + o.b + o[3]", "7"},
    {"o = {}; o.x = 4; o[\"y\"] = 5; o.x * o.y", "20"},
    {"o = {n: 1}; o.n += 4; o[\"n\"]++; o.n", "6"},
    {"o = {k: 1}; delete o.k; typeof o.k", "undefined"},
    {"o = {k: 1}; delete o[\"k\"]; typeof o.k", "undefined"},
    {"Math.max(3, 9, 4)", "9"},
    {"Math.abs(-2.5)", "2.5"},
    {"n = new Number(5); n.valueOf() + 1", "6"},
    {"x = 2; x = x = 3; x", "3"},
    {"o = {}; (o.p = 3) + 1", "4"},
    {"o = {q: {r: 7}}; (p = o.q).r", "7"},
    // The assigned value is used after the store: its copy must stay.
    {"o = {q: {r: 7}}; (p = o.q).r; p.r", "7"},
    {"a = 1; -(b = a); b", "1"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, RunCases, ::testing::ValuesIn(kExpressions));

// Switch matches strictly, so "1" misses case 1 and r stays 0. With no match, control enters
// default wherever it stands and falls through, so default followed by case 2 gives "d2". continue
// L on a labelled block repeats the block until n is 3. n * 10 + i records two values: 31 means n
// is 3 and i is 1, because break outer fires in the second outer round. A var inside a block at
// script level is not seen after it, so typeof a is undefined.
const Case kStatements[] = {
    {"if (1) r = 1; else r = 2; r", "1"},
    {"if (0) r = 1; else r = 2; r", "2"},
    {"r = 0; if (0) r = 1; r", "0"},
    {"i = 0; s = 0; while (i < 5) { s += i; i++; } s", "10"},
    {"i = 0; do { i++; } while (i < 3); i", "3"},
    {"i = 10; do i++; while (false); i", "11"},
    {"s = 0; for (i = 0; i < 4; i++) s += i; s", "6"},
    {"s = 0; for (var i = 0; i < 4; i++) s += i; s", "6"},
    {"s = 0; for (;;) { s++; if (s == 3) break; } s", "3"},
    {"s = 0; for (i = 0; i < 10; i++) { if (i % 2) continue; s += i; } s", "20"},
    {"s = \"\"; o = {a: 1, b: 2}; for (k in o) s += k; s", "ab"},
    {"s = \"\"; o = {a: 1, b: 2}; for (var k in o) s += k + o[k]; s", "a1b2"},
    {"s = 0; o = {a: 1, b: 2, c: 3}; for (k in o) { if (k == \"b\") continue; s += o[k]; } s", "4"},
    {"s = 0; o = {a: 1, b: 2, c: 3}; for (k in o) { if (k == \"b\") break; s += o[k]; } s", "1"},
    {"o = {v: 3}; with (o) { r = v * 2; } r", "6"},
    {"o = {p: 0}; with (o) { p = 9; } o.p", "9"},
    {"o = {c: 2}; with (o) { i = 0; while (i < c) { i++; } } i", "2"},
    {"switch (2) { case 1: r = \"one\"; break; case 2: r = \"two\"; break; default: r = \"d\"; } "
     "r",
     "two"},
    {"switch (5) { case 1: r = \"one\"; break; default: r = \"d\"; } r", "d"},
    {"r = \"\"; switch (2) { default: r += \"a\"; case 1: r += \"b\"; } r", "ab"},
    {"r = \"\"; switch (1) { default: r += \"a\"; case 1: r += \"b\"; } r", "b"},
    {"r = \"\"; switch (1) { case 1: r += \"x\"; case 2: r += \"y\"; break; case 3: r += \"z\"; } "
     "r",
     "xy"},
    {"r = 0; switch (\"1\") { case 1: r = 1; } r", "0"},
    {"r = \"\"; switch (3) { case 1: r += 1; default: r += \"d\"; case 2: r += 2; } r", "d2"},
    {"switch (1) { } 5", "5"},
    {"L: { r = 1; break L; r = 2; } r", "1"},
    {"L: { r = 1; break; r = 2; } r", "1"},
    {"n = 0; outer: for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (j == 1) continue "
     "outer; n++; } } n",
     "3"},
    {"n = 0; outer: for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (i == 1) break "
     "outer; n++; } } n * 10 + i",
     "31"},
    {"n = 0; a: b: while (n < 5) { n++; continue a; } n", "5"},
    {"n = 0; while (n < 5) { L: { n++; continue; } n = 100; } n", "5"},
    {"n = 0; L: { n++; if (n < 3) continue L; } n", "3"},
    {"n = 0; L: for (k in {x: 1, y: 2}) { for (j = 0; j < 3; j++) { n++; break L; } } n", "1"},
    {"n = 0; L: for (k in {x: 1, y: 2}) { switch (k) { case \"x\": n += 1; continue L; } n += 10; "
     "} n",
     "11"},
    {"n = 0; while (n < 5) { switch (n) { case 2: n += 10; continue; } n++; } n", "12"},
    {"return true;", "true"},
    {"return;", "undefined"},
    {"x = 4; if (x) return x * 2; 0", "8"},
    {"{ var a = 1; } typeof a", "undefined"},
    {"var g = 5; g", "5"},
    {";", "undefined"},
};
INSTANTIATE_TEST_SUITE_P(Statements, RunCases, ::testing::ValuesIn(kStatements));

// f(15) of this Fibonacci is 610. A var in a nested block does not become f's local, so a reads
// the global "g". A nested function declaration is not visible by name in its outer function, so
// typeof i is undefined; the listing shows it stored as a property of o instead. A var that
// repeats a parameter's name gives undefined. delete on a parameter leaves it a number.
const Case kFunctions[] = {
    {"function f(a, b) { return a + b; } f(2, 3)", "5"},
    {"function f(a, b) { return typeof b; } f(2)", "undefined"},
    {"function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } f(15)", "610"},
    {"function f() { { var a = 1; } return a; } a = \"g\"; f()", "g"},
    {"function g(x) { return arguments.length; } g(1, 2, 3)", "3"},
    {"function g(x) { return arguments[2]; } g(1, 2, 3)", "3"},
    {"function g() { return arguments.callee == g; } g()", "true"},
    {"function h(a) { var a; return a; } typeof h(5)", "undefined"},
    {"function f() { return this.v; } o = {v: 7, m: f}; o.m()", "7"},
    {"function f() { return 1; } function g() { return f; } g()()", "1"},
    {"function C(v) { this.v = v; } c = new C(4); c.v", "4"},
    {"function o() { function i() { return 1; } return typeof i; } o()", "undefined"},
    {"f = function (a) { return a * 2; }; f(21)", "42"},
    {"function f(a) { a = a + 1; return a; } f(1)", "2"},
    {"function f() { var x = 0; try { x = 5; g(x); throw 1; } catch (e) { return x; } } "
     "function g() {} f()",
     "5"},
    {"function f(x) { var y = x * 2; return y; } f(4)", "8"},
    {"function f() { var o = {v: 1}; with (o) { return v; } } f()", "1"},
    {"function f(o) { with (o) { q = 3; } return o.q; } f({q: 1})", "3"},
    {"function f(o) { delete o; return typeof o; } f(1)", "number"},
};
INSTANTIATE_TEST_SUITE_P(Functions, RunCases, ::testing::ValuesIn(kFunctions));

// A guarded catch, written e if cond, runs only when its condition holds. Otherwise the next
// clause is tried, and if none matches the exception goes outward, giving "outer1". A guard that
// itself throws still passes on the original exception, so the outer catch sees 1 ("re1"). Reading
// through null does not throw here, giving "ok". f() * 10 + g records two values: 12 is a return
// of 1 with g set to 2 by the finally. A return or break in finally replaces what was pending,
// giving 2. In the with case, v is 2 both as the return value and as g, so the sum is 4.
const Case kTry[] = {
    {"try { throw 5; } catch (e) { r = e; } r", "5"},
    {"try { r = 1; } catch (e) { r = 2; } r", "1"},
    {"try { throw 1; } catch (e if e == 2) { r = 2; } catch (e) { r = e; } r", "1"},
    {"try { throw 2; } catch (e if e == 2) { r = \"two\"; } catch (e) { r = e; } r", "two"},
    {"r = 0; try { throw 1; } catch (e) { r += 1; } catch (e) { r += 10; } r", "1"},
    {"r = \"\"; try { try { throw \"x\"; } finally { r += \"f\"; } } catch (e) { r += e; } r",
     "fx"},
    {"r = \"\"; try { r += \"t\"; } finally { r += \"f\"; } r", "tf"},
    {"r = \"\"; try { try { throw 1; } catch (e if e == 2) { r += \"no\"; } } catch (e) { r += "
     "\"outer\" + e; } r",
     "outer1"},
    {"try { try { throw 1; } catch (e) { throw e + 1; } } catch (e) { r = e; } r", "2"},
    {"try { try { throw 1; } catch (e if undefinedFn()) { r = 0; } } catch (e) { r = \"re\" + e; "
     "} r",
     "re1"},
    {"try { null.x.y; r = \"ok\"; } catch (e) { r = \"caught\"; } r", "ok"},
    {"function f() { try { return 1; } finally { g = 2; } } g = 0; f() * 10 + g", "12"},
    {"function f() { try { throw 3; } catch (e) { return e; } finally { g = 4; } } g = 0; "
     "f() * 10 + g",
     "34"},
    {"function f() { try { return t(); } catch (e) { return \"c\" + e; } } function t() { throw "
     "9; } f()",
     "c9"},
    {"r = \"\"; for (i = 0; i < 3; i++) { try { if (i == 1) continue; r += i; } finally { r += "
     "\"f\"; } } r",
     "0ff2f"},
    {"r = \"\"; while (1) { try { break; } finally { r += \"f\"; } } r", "f"},
    {"r = 0; while (1) { try { throw 1; } catch (e) { r = e; break; } } r", "1"},
    {"r = 0; while (1) { try { throw 1; } finally { r = 2; break; } } r", "2"},
    {"r = 0; for (i = 0; i < 3; i++) { try { throw i; } catch (e) { r += e; continue; } } r", "3"},
    {"function f() { try { return 1; } finally { return 2; } } f()", "2"},
    {"r = \"\"; try { try { throw 1; } finally { r += \"a\"; } } catch (e) { r += \"b\"; } "
     "finally { r += \"c\"; } r",
     "abc"},
    {"function f() { for (;;) { try { try { return 1; } finally { g += \"i\"; } } finally { g += "
     "\"o\"; } } } g = \"\"; f() + g",
     "1io"},
    {"try { throw 1; } catch (e) { r = typeof e; } r", "number"},
    {"function f() { with ({v: 2}) { try { return v; } finally { g = v; } } } f() + g", "4"},
};
INSTANTIATE_TEST_SUITE_P(Try, RunCases, ::testing::ValuesIn(kTry));

// An exception that nothing catches makes run return false and leaves the thrown string as the
// context's message.
TEST_F(Run, UncaughtThrowFailsWithItsText) {
    EXPECT_FALSE(run("throw \"boom\";"));
    EXPECT_STREQ(interp()->message, "boom");
}

// Stack overflow is raised as an ordinary exception whose value is the text "Runtime error: stack
// overflow", so a script's catch receives it.
TEST_F(Run, StackOverflowInsideTryIsCaught) {
    EXPECT_EQ(eval("function f() { return f(); } try { f(); } catch (e) { r = e; } r"),
              "Runtime error: stack overflow");
}

// A top-level var survives as a global into a later eval on the same fixture.
TEST_F(Run, TopLevelVarIsAGlobal) {
    ASSERT_TRUE(run("var q = 1;"));
    EXPECT_EQ(eval("q"), "1");
}

// Leaving a catch clause or a finally statement with break or continue drops the exception
// and the pending flag: ten million rounds fit in a small stack.
class SmallStack : public CompileFixture {
  protected:
    // Passes 256 to CompileFixture to get the small stack that these tests depend on.
    SmallStack() : CompileFixture(256) {}
};

TEST_F(SmallStack, BreakAndContinueOutOfCatchAndFinallyRunInConstantStack) {
    EXPECT_EQ(eval("n = 0; for (i = 0; i < 10000000; i++) { "
                   "  while (1) { try { throw i; } catch (e) { n++; break; } } "
                   "} n"),
              "10000000");
    // Combines a break out of a finally with a continue out of a catch inside a switch default. n
    // counts one finally per round, so 100000 means every round finished without overflow.
    EXPECT_EQ(eval("n = 0; for (i = 0; i < 100000; i++) { "
                   "  while (1) { try { throw i; } finally { n++; break; } } "
                   "  switch (i) { default: try { throw 1; } catch (e) { continue; } } "
                   "} n"),
              "100000");
}

TEST_F(SmallStack, DeepRecursionEndsInStackOverflow) {
    // Under the small stack, unbounded recursion must make run return false with the overflow
    // message.
    EXPECT_FALSE(run("function f(n) { return f(n + 1); } f(0);"));
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
}

} // namespace
} // namespace kelpo
