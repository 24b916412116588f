/*
 * Each source is parsed through test::parse, and the printed tree or the joined diagnostics are
 * compared with exact expected text. TreeCase rows must parse with no diagnostics at all and print
 * exactly the given S-expressions. ErrorCase rows must yield no program and exactly the given
 * diagnostic line. The plain tests that follow check semicolon warnings, the counters kept on
 * Program, source line numbers, static types, UTF-16 string constants, and a read failure of the
 * source stream.
 */
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/parse_helpers.h"

namespace kelpo {
namespace {

using test::parse;
using test::Parsed;

// A source text paired with the exact print_program output expected for it; every printed line,
// the last included, ends with a newline.
struct TreeCase {
    const char* source;
    const char* tree; // functions first, then statements, one per line
};

// Carries no state; each TEST_P reads its case through GetParam, and each INSTANTIATE_TEST_SUITE_P
// below adds a named group of rows.
class ParserTree : public ::testing::TestWithParam<TreeCase> {};

// Diagnostics are checked before the tree, so a case that fails to parse reports the message
// rather than only an empty tree; both failures print the source to identify the row.
TEST_P(ParserTree, Shape) {
    Parsed p = parse(GetParam().source);
    EXPECT_EQ(p.diagnostics, "") << "source: " << GetParam().source;
    EXPECT_EQ(p.tree, GetParam().tree) << "source: " << GetParam().source;
}

// These rows fix precedence and associativity. Binary operators group to the left ("a + b * c - d
// % e" gives (- (+ a (* b c)) (% d e))), while assignment and ?: group to the right. Assignment
// targets are not checked here ("1 = 2" parses). A trailing comma in an array leaves a hole
// printed as ";", so "[1,]" gives (array 1 ;). The expected tree shows numeric object keys
// wrapping to signed 32 bits: 4294967297 prints as 1 and 4294967295 as -1. "1e3" prints as 1000.0,
// and #'a' prints as 97.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParserTree,
    ::testing::Values(
        TreeCase{"x = 1;", "(expr (= x 1))\n"},
        TreeCase{"a + b * c - d % e", "(expr (- (+ a (* b c)) (% d e)))\n"},
        TreeCase{"a || b && c | d ^ e & f == g < h << i + j * k",
                 "(expr (|| a (&& b (| c (^ d (& e (== f (< g (<< h (+ i (* j k)))))))))))\n"},
        TreeCase{"a * b + c << d > e != f & g ^ h | i && j || k",
                 "(expr (|| (&& (| (^ (& (!= (> (<< (+ (* a b) c) d) e) f) g) h) i) j) k))\n"},
        TreeCase{"a === b !== c >>> d >> e <= f >= g",
                 "(expr (!== (=== a b) (>= (<= (>> (>>> c d) e) f) g)))\n"},
        TreeCase{"a = b += c -= d", "(expr (= a (+= b (-= c d))))\n"},
        TreeCase{"a *= 1; a /= 2; a %= 3; a <<= 4; a >>= 5; a >>>= 6; a &= 7; a ^= 8; a |= 9",
                 "(expr (*= a 1))\n(expr (/= a 2))\n(expr (%= a 3))\n(expr (<<= a 4))\n"
                 "(expr (>>= a 5))\n(expr (>>>= a 6))\n(expr (&= a 7))\n(expr (^= a 8))\n"
                 "(expr (|= a 9))\n"},
        TreeCase{"x += 1, y, z", "(expr (, (, (+= x 1) y) z))\n"},
        TreeCase{"c ? a : b ? d : e", "(expr (? c a (? b d e)))\n"},
        TreeCase{"c ? a = 1 : b = 2", "(expr (? c (= a 1) (= b 2)))\n"},
        TreeCase{"!-~+x; delete a.b; typeof x; void 0; ++i; --i",
                 "(expr (! (- (~ (+ x)))))\n(expr (delete (. a b)))\n(expr (typeof x))\n"
                 "(expr (void 0))\n(expr (++ i))\n(expr (-- i))\n"},
        TreeCase{"x++; y--; -x++", "(expr (post++ x))\n(expr (post-- y))\n(expr (- (post++ x)))\n"},
        TreeCase{"x = -5", "(expr (= x (- 5)))\n"},
        TreeCase{"(a + b) * c", "(expr (* (+ a b) c))\n"},
        TreeCase{"f()(); f(1)(2, 3)", "(expr (call (call f)))\n(expr (call (call f 1) 2 3))\n"},
        TreeCase{"a.b[c](d).e[f]", "(expr ([] (. (call ([] (. a b) c) d) e) f))\n"},
        TreeCase{"new A; new A(1, 2); new a.b.C(); new new X()()",
                 "(expr (new A))\n(expr (new A 1 2))\n(expr (new (. (. a b) C)))\n"
                 "(expr (new (new X)))\n"},
        TreeCase{"new X().y; new X(1)(2)", "(expr (. (new X) y))\n(expr (call (new X 1) 2))\n"},
        TreeCase{"r = /a\\/b/g; x = a / b / c",
                 "(expr (= r /a\\/b/g))\n(expr (= x (/ (/ a b) c)))\n"},
        TreeCase{"s = 'x'.length; t = /y/.source",
                 "(expr (= s (. \"x\" length)))\n(expr (= t (. /y/ source)))\n"},
        TreeCase{"x = 1.5; x = \"s\\n\"; x = null; x = undefined; x = this; x = true; x = false",
                 "(expr (= x 1.5))\n(expr (= x \"s\\n\"))\n(expr (= x null))\n"
                 "(expr (= x undefined))\n(expr (= x this))\n(expr (= x true))\n"
                 "(expr (= x false))\n"},
        TreeCase{"x = 1e3; y = #'a'", "(expr (= x 1000.0))\n(expr (= y 97))\n"},
        TreeCase{"1 = 2; undefined = 3; [a] = 4; /r/ = 5",
                 "(expr (= 1 2))\n(expr (= undefined 3))\n(expr (= (array a) 4))\n"
                 "(expr (= /r/ 5))\n"},
        TreeCase{"a = []; a = [1,,2]; a = [1,]; a = [,]; a = [,,]; a = [[1], 2]",
                 "(expr (= a (array)))\n(expr (= a (array 1 ; 2)))\n(expr (= a (array 1 ;)))\n"
                 "(expr (= a (array ; ;)))\n(expr (= a (array ; ; ;)))\n"
                 "(expr (= a (array (array 1) 2)))\n"},
        TreeCase{"o = {a: 1, \"b c\": 2, 3: x,}; o = {}; o = {4294967297: 1, 4294967295: 2}",
                 "(expr (= o (object (a 1) (\"b c\" 2) (3 x))))\n(expr (= o (object)))\n"
                 "(expr (= o (object (1 1) (-1 2))))\n"},
        TreeCase{"x = {a: {b: [1]}}", "(expr (= x (object (a (object (b (array 1)))))))\n"}));

// These rows fix statement shapes and where semicolons are inserted at newlines. "break\nx" and
// "return\nx" end the statement at the newline. "a\n(b)" stays a single call, and "a\n++\nb"
// attaches ++ to b. A var at top level prints as top-var, and inside a block as var. Empty
// for-clauses print as "-". A for-in head may carry an initializer. A dangling else binds to the
// nearest if. A catch clause may take an "if" guard.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParserTree,
    ::testing::Values(
        TreeCase{"{} { a; b } ;", "(block)\n(block (expr a) (expr b))\n;\n"},
        TreeCase{"var a, b = 1, c = d = 2;", "(top-var a (b 1) (c (= d 2)))\n"},
        TreeCase{"{ var a = 1; }", "(block (var (a 1)))\n"},
        TreeCase{"if (a) b; else c; if (a) if (b) c; else d",
                 "(if a (expr b) (expr c))\n(if a (if b (expr c) (expr d)))\n"},
        TreeCase{"while (a) ; do x(); while (y); do ; while (z)",
                 "(while a ;)\n(do (expr (call x)) y)\n(do ; z)\n"},
        TreeCase{"for (;;) ; for (i = 0; i < 3; ) ; for (; ; i++) {}",
                 "(for - - - ;)\n(for (= i 0) (< i 3) - ;)\n(for - - (post++ i) (block))\n"},
        TreeCase{"for (var i = 0, j; i < n; i++) f(i);",
                 "(for (var (i 0) j) (< i n) (post++ i) (expr (call f i)))\n"},
        TreeCase{"for (x in o) ; for (var k in o) {} for (var k = 5 in o.p) ;",
                 "(for-in x o ;)\n(for-in (var k) o (block))\n(for-in (var (k 5)) (. o p) ;)\n"},
        TreeCase{"x: for (;;) break x;", "(label x (for - - - (break x)))\n"},
        TreeCase{"a: b: { continue a; break; continue }",
                 "(label a (label b (block (continue a) (break) (continue))))\n"},
        TreeCase{"break\nx", "(break)\n(expr x)\n"},
        TreeCase{"{ return } return true; return; return\nx",
                 "(block (return))\n(return true)\n(return)\n(return)\n(expr x)\n"},
        TreeCase{"throw e; throw\nnew Error(1)", "(throw e)\n(throw (new Error 1))\n"},
        TreeCase{"with (o) p = 1;", "(with o (expr (= p 1)))\n"},
        TreeCase{
            "switch (v) { case 1: a(); break; default: b(); case 2: }",
            "(switch v (case 1 (expr (call a)) (break)) (default (expr (call b))) (case 2))\n"},
        TreeCase{"switch (v) {}", "(switch v)\n"},
        TreeCase{"try f(); catch (e if e == 1) g(); catch (e) h();",
                 "(try (expr (call f)) (catch e if (== e 1) (expr (call g))) "
                 "(catch e (expr (call h))))\n"},
        TreeCase{"try {} finally {} try {} catch (e) {} finally { x }",
                 "(try (block) (finally (block)))\n"
                 "(try (block) (catch e (block)) (finally (block (expr x))))\n"},
        TreeCase{"x = 1\n++y", "(expr (= x 1))\n(expr (++ y))\n"},
        TreeCase{"a\n(b)", "(expr (call a b))\n"},
        TreeCase{"a\n++\nb", "(expr a)\n(expr (++ b))\n"},
        TreeCase{"x = 1\ny = 2\n", "(expr (= x 1))\n(expr (= y 2))\n"},
        TreeCase{"if (a) { b } else { c }", "(if a (block (expr b)) (block (expr c)))\n"}));

// Every function is lifted out of the statement list and printed first. An inner function is
// listed before the function that contains it, because a function is emitted once its body is
// complete. Literals without a name are called @F_n, numbered from the outside in ("f = function
// () { g = function () {}; }" gives @F_0 for the outer and @F_1 for the inner). A declaration
// nested in a function becomes @F_n:name, and the outer body gets a nested-function statement in
// its place. A declaration inside a block or an if is hoisted and leaves ";" behind. The
// +arguments mark spreads from a nested function to its outer function.
INSTANTIATE_TEST_SUITE_P(
    Functions, ParserTree,
    ::testing::Values(
        TreeCase{"function f(a, b) { return a + b; }", "(function f (a b) (return (+ a b)))\n"},
        TreeCase{"function f() {} x = 1", "(function f ())\n(expr (= x 1))\n"},
        TreeCase{"f = function () { return arguments.length; }",
                 "(function @F_0 () +arguments (return (. arguments length)))\n"
                 "(expr (= f @F_0))\n"},
        TreeCase{"f = function g(x) {}; h = function () {}",
                 "(function g (x))\n(function @F_0 ())\n(expr (= f g))\n(expr (= h @F_0))\n"},
        TreeCase{"function o() { function i() { return 1; } }",
                 "(function @F_0:i () (return 1))\n(function o () (nested-function o @F_0 i))\n"},
        TreeCase{"function o() { x = function () { return 1 } }",
                 "(function @F_0 () (return 1))\n(function o () (expr (= x @F_0)))\n"},
        TreeCase{"f = function () { g = function () {}; }",
                 "(function @F_1 ())\n(function @F_0 () (expr (= g @F_1)))\n(expr (= f @F_0))\n"},
        TreeCase{"function o() { function () {} }", "(function @F_0 ())\n(function o () ;)\n"},
        TreeCase{"{ function g() {} }", "(function g ())\n(block ;)\n"},
        TreeCase{"if (x) function g() {}", "(function g ())\n(if x ;)\n"},
        TreeCase{"function (a, b) { return a; }", "(function @F_0 (a b) (return a))\n"},
        TreeCase{"function f() { return g(arguments) } function g() { arguments }",
                 "(function f () +arguments (return (call g arguments)))\n"
                 "(function g () +arguments (expr arguments))\n"},
        TreeCase{"function o() { function i() { arguments } }",
                 "(function @F_0:i () +arguments (expr arguments))\n"
                 "(function o () +arguments (nested-function o @F_0 i))\n"},
        TreeCase{"a = b = function () {}", "(function @F_0 ())\n(expr (= a (= b @F_0)))\n"}));

// The expected text is the whole diagnostics string from parse: every line joined by '|', and
// warnings included.
struct ErrorCase {
    const char* source;
    const char* diagnostics;
};

// Carries no state; the error rows below are grouped by the part of the grammar they exercise.
class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// The program must be absent, which means parse caught the CompileError; the message text must
// then match the row exactly.
TEST_P(ParserErrors, Message) {
    Parsed p = parse(GetParam().source);
    EXPECT_FALSE(p.program.has_value());
    EXPECT_EQ(p.diagnostics, GetParam().diagnostics) << "source: " << GetParam().source;
}

#define SYNTAX(line, text) "error: line " #line ": syntax error: " text

// Reserved words such as class and const start no statement, and undefined is no variable name. A
// var initializer may not be a function literal. A do-while needs a semicolon before the next
// statement on the same line. A repeated default is reported without the "syntax error:" prefix.
// An empty catch guard is reported as "invalid statement".
INSTANTIATE_TEST_SUITE_P(
    Statements, ParserErrors,
    ::testing::Values(
        ErrorCase{"class", SYNTAX(0, "invalid statement")},
        ErrorCase{"a;\nb;\n\nclass", SYNTAX(1, "invalid statement")},
        ErrorCase{"const x = 1", SYNTAX(0, "invalid statement")},
        ErrorCase{"x\n: y", "error: line 0: missing ;"},
        ErrorCase{"a + b = c", "error: line 0: missing ;"},
        ErrorCase{"x = 08", "error: line 0: missing ;"},
        ErrorCase{"do x(); while (a) y()", "error: line 0: missing ;"},
        ErrorCase{"{ a", SYNTAX(0, "missing } after block")},
        ErrorCase{"{ class }", SYNTAX(0, "missing } after block")},
        ErrorCase{"var", SYNTAX(0, "missing variable name")},
        ErrorCase{"var\n\n1", SYNTAX(0, "missing variable name")},
        ErrorCase{"var undefined", SYNTAX(0, "missing variable name")},
        ErrorCase{"var a,\n1", SYNTAX(1, "illegal identifier")},
        ErrorCase{"var a = ;", SYNTAX(0, "invalid variable initialization")},
        ErrorCase{"var f = function () {}", SYNTAX(0, "invalid variable initialization")},
        ErrorCase{"if x", SYNTAX(0, "missing ( before condition")},
        ErrorCase{"if ()", SYNTAX(0, "invalid condition expression")},
        ErrorCase{"if (a b", SYNTAX(0, "missing ) after condition")},
        ErrorCase{"if (a)", SYNTAX(0, "invalid statement")},
        ErrorCase{"if (a) b; else", SYNTAX(0, "invalid statement")},
        ErrorCase{"while (a)", SYNTAX(0, "invalid statement")},
        ErrorCase{"do", SYNTAX(0, "invalid statement")},
        ErrorCase{"do x; y", SYNTAX(0, "missing while after do-loop body")},
        ErrorCase{"do x; while", SYNTAX(0, "missing ( before condition")},
        ErrorCase{"for x", SYNTAX(0, "missing ( after for")},
        ErrorCase{"for (class", SYNTAX(0, "invalid for-loop initializer or for-in expression")},
        ErrorCase{"for (a b", SYNTAX(0, "missing ; after for-loop initializer")},
        ErrorCase{"for (;class", SYNTAX(0, "invalid for-loop condition expression")},
        ErrorCase{"for (;a b", SYNTAX(0, "missing ; after for-loop condition")},
        ErrorCase{"for (;;class", SYNTAX(0, "invalid for-loop control expression")},
        ErrorCase{"for (;;a b", SYNTAX(0, "missing ) after for-loop control")},
        ErrorCase{"for (;;)", SYNTAX(0, "invalid statement")},
        ErrorCase{"for (a.b in o) ;", SYNTAX(0, "illegal identifier")},
        ErrorCase{"for (\na\n.b in o) ;", SYNTAX(2, "illegal identifier")},
        ErrorCase{"for\n(var i, j in o) ;", SYNTAX(0, "more than one variable declaration")},
        ErrorCase{"for (x in ) ;", SYNTAX(0, "invalid expression")},
        ErrorCase{"for (x in o ;", SYNTAX(0, "missing ) after for-loop control")},
        ErrorCase{"L:", SYNTAX(0, "invalid label")},
        ErrorCase{"L: class", SYNTAX(0, "invalid label")},
        ErrorCase{"return class", SYNTAX(0, "invalid return")},
        ErrorCase{"throw;", SYNTAX(0, "invalid throw")},
        ErrorCase{"with x", SYNTAX(0, "missing ( before with-statement object")},
        ErrorCase{"with ()", SYNTAX(0, "invalid with-statement object")},
        ErrorCase{"with (a b", SYNTAX(0, "missing ) after with-statement object")},
        ErrorCase{"with (a)", SYNTAX(0, "invalid with block")},
        ErrorCase{"switch x", SYNTAX(0, "missing ( before switch expression")},
        ErrorCase{"switch ()", SYNTAX(0, "invalid switch expression")},
        ErrorCase{"switch (a b", SYNTAX(0, "missing ) after switch expression")},
        ErrorCase{"switch (a) x", SYNTAX(0, "missing { before switch body")},
        ErrorCase{"switch (a) { case : }", SYNTAX(0, "invalid case expression")},
        ErrorCase{"switch (a) { case 1\n}", SYNTAX(1, "missing : after case label")},
        ErrorCase{"switch (a) {\nx }", SYNTAX(1, "missing } after switch block")},
        ErrorCase{"switch (a) { case 1: class }", SYNTAX(0, "invalid statement")},
        ErrorCase{"switch (a) { case 1:", SYNTAX(0, "invalid statement")},
        ErrorCase{"switch (v) { default: a(); default: b();\n}",
                  "error: line 1: more than one switch default"},
        ErrorCase{"try", SYNTAX(0, "invalid statement")},
        ErrorCase{"try {}\nx", SYNTAX(1, "missing catch or finally after try")},
        ErrorCase{"try {} catch x", SYNTAX(0, "missing ( before catch")},
        ErrorCase{"try {} catch (\n1)", SYNTAX(1, "missing identifier in catch")},
        ErrorCase{"try {} catch (e if ) {}", SYNTAX(0, "invalid statement")},
        ErrorCase{"try {} catch (e x", SYNTAX(0, "missing ) after catch")},
        ErrorCase{"try {} catch (e)", SYNTAX(0, "invalid statement")},
        ErrorCase{"try {} finally", SYNTAX(0, "invalid statement")}));

// A function literal is accepted only as the right side of a plain "=", chained or not. As a call
// argument, an object value, the right side of a compound assignment, a parenthesized expression
// or a return value, it is an invalid expression. Calling a literal right away stops at "(" with
// missing ;.
INSTANTIATE_TEST_SUITE_P(
    Functions, ParserErrors,
    ::testing::Values(ErrorCase{"function f x", SYNTAX(0, "missing ( before formal parameters")},
                      ErrorCase{"function f(1)", SYNTAX(0, "illegal identifier")},
                      ErrorCase{"function f(a,)", SYNTAX(0, "illegal identifier")},
                      ErrorCase{"function f(a b)", SYNTAX(0, "missing ) after formal parameters")},
                      ErrorCase{"function f() x", SYNTAX(0, "invalid function body")},
                      ErrorCase{"function f() {", SYNTAX(0, "missing } after block")},
                      ErrorCase{"f(function () {})", SYNTAX(0, "invalid expression")},
                      ErrorCase{"o = {a: function () {}}", SYNTAX(0, "invalid expression")},
                      ErrorCase{"x += function () {}", SYNTAX(0, "invalid expression")},
                      ErrorCase{"x = (function () {})", SYNTAX(0, "invalid expression")},
                      ErrorCase{"x = function () {}()", "error: line 0: missing ;"},
                      ErrorCase{"function f() { return function () {} }",
                                SYNTAX(0, "invalid return")}));

// Errors found while reading tokens (unterminated string or regular expression, bad exponent)
// carry no "syntax error:" prefix. A trailing comma is rejected in an argument list and in an
// object, although arrays accept one. "in" and "instanceof" are not binary operators here, so
// parsing stops before them with missing ;.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParserErrors,
    ::testing::Values(
        ErrorCase{"a = ", SYNTAX(0, "invalid expression")},
        ErrorCase{"a ? b", SYNTAX(0, "missing : in conditional expression")},
        ErrorCase{"a ? : b", SYNTAX(0, "invalid expression")},
        ErrorCase{"a ? b :", SYNTAX(0, "invalid expression")},
        ErrorCase{"a +", SYNTAX(0, "invalid expression")},
        ErrorCase{"a, ", SYNTAX(0, "invalid expression")},
        ErrorCase{"!", SYNTAX(0, "invalid expression")},
        ErrorCase{"new", SYNTAX(0, "invalid expression")},
        ErrorCase{"a.\n1", SYNTAX(0, "illegal identifier")},
        ErrorCase{"a().\n1", SYNTAX(1, "illegal identifier")},
        ErrorCase{"a.class", SYNTAX(0, "illegal identifier")},
        ErrorCase{"a[1", SYNTAX(0, "missing ] in index expression")},
        ErrorCase{"a[]", SYNTAX(0, "invalid expression")},
        ErrorCase{"f(1\n2)", SYNTAX(1, "missing ) after argument list")},
        ErrorCase{"f(1,)", SYNTAX(0, "invalid expression")},
        ErrorCase{"(a", SYNTAX(0, "invalid expression")},
        ErrorCase{"()", SYNTAX(0, "invalid expression")},
        ErrorCase{"x = [1 2]", SYNTAX(0, "missing ] after element list")},
        ErrorCase{"x = [1", SYNTAX(0, "missing ] after element list")},
        ErrorCase{"x = [,", SYNTAX(0, "invalid expression")},
        ErrorCase{"x = {1.5: 0};", SYNTAX(0, "invalid property id")},
        ErrorCase{"x = {\ndefault: 0};", SYNTAX(1, "invalid property id")},
        ErrorCase{"x = {a 1}", SYNTAX(0, "missing : after property id")},
        ErrorCase{"x = {a: }", SYNTAX(0, "invalid expression")},
        ErrorCase{"x = {a: 1 b: 2}", SYNTAX(0, "missing } after property list")},
        ErrorCase{"x = {a: 1,, }", SYNTAX(0, "invalid property id")},
        ErrorCase{"x = /=/", SYNTAX(0, "invalid expression")},
        ErrorCase{"x = /abc", "error: line 0: unterminated regular expression constant"},
        ErrorCase{"x = \"abc", "error: line 0: unterminated string constant"},
        ErrorCase{"x = 1e", "error: line 0: invalid exponent part in a decimal literal"},
        ErrorCase{"x = a in b", "error: line 0: missing ;"},
        ErrorCase{"x = a instanceof b", "error: line 0: missing ;"}));

TEST(Parser, SemicolonWarnings) {
    FrontEndOptions options;
    options.warn_missing_semicolon = true;
    Parsed p = parse("x = 1\n++y", options);
    EXPECT_EQ(p.tree, "(expr (= x 1))\n(expr (++ y))\n");
    EXPECT_EQ(p.diagnostics, "warning: line 0: missing ;|warning: line 1: missing ;");
    EXPECT_EQ(p.program->inserted_semicolons, 2u);

    p = parse("{ return }\nfunction f() { return\n1; }", options);
    EXPECT_EQ(p.diagnostics, "warning: line 0: missing ;|warning: line 1: missing ;");
    EXPECT_EQ(p.program->inserted_semicolons, 2u);

    // Without the option the insertions are only counted.
    p = parse("x = 1\n++y");
    EXPECT_EQ(p.diagnostics, "");
    EXPECT_EQ(p.program->inserted_semicolons, 2u);

    // A warning does not hide a later error.
    p = parse("x = 1\ny z", options);
    EXPECT_EQ(p.diagnostics, "warning: line 0: missing ;|error: line 1: missing ;");
}

// The 15 tokens are: function f ( ) { return arguments [ 0 ] } x = arguments ;. The semicolon
// inserted before "}" is not counted. arguments_count counts each use of arguments, including the
// one outside any function.
TEST(Parser, Counters) {
    Parsed p = parse("function f() { return arguments[0] }\nx = arguments;");
    ASSERT_TRUE(p.program);
    EXPECT_EQ(p.program->token_count, 15u);
    EXPECT_EQ(p.program->arguments_count, 2u);
    EXPECT_EQ(p.program->anonymous_count, 0u);
    // Each unnamed function literal is counted once, so two assignments of literals give 2.
    p = parse("a = function () {}; b = function () {}");
    EXPECT_EQ(p.program->anonymous_count, 2u);
}

// PrintOptions{true} appends @line to each node. Here the block takes the line of its "{" (1), the
// assignment the line of "=" (2), and c its own line (3).
TEST(Parser, Lines) {
    PrintOptions lines{true};
    Parsed p = parse("if (a)\n{\n  b =\n c;\n}", {}, lines);
    EXPECT_EQ(p.tree, "(if@0 a@0 (block@1 (expr@2 (=@2 b@2 c@3))))\n");

    p = parse("function\nf\n(a)\n{\n}\nx = function\n(\n)\n{}", {}, lines);
    ASSERT_TRUE(p.program);
    EXPECT_EQ(p.tree, "(function@1 f (a))\n(function@5 @F_0 ())\n(expr@5 (=@5 x@5 @F_0@8))\n");
    EXPECT_EQ(p.program->functions[0]->body_line, 3u);
    EXPECT_EQ(p.program->functions[1]->body_line, 8u);

    // A call takes the line of its "(" (1) and an index the line of its "[" (2), and the
    // expression statement takes the line of the index.
    p = parse("f\n(1)\n[2]", {}, lines);
    EXPECT_EQ(p.tree, "(expr@2 ([]@2 (call@1 f@0 1@1) 2@2))\n");

    p = parse("switch (x) {\ncase 1:\n a()\n b()\ndefault:\n}\n", {}, lines);
    ASSERT_TRUE(p.program);
    const auto& sw = p.program->statements[0]->as<SwitchNode>();
    EXPECT_EQ(sw.close_line, 5u);
    ASSERT_EQ(sw.cases.size(), 2u);
    EXPECT_EQ(sw.cases[0].line, 1u);
    EXPECT_EQ(sw.cases[0].last_line, 3u);
    EXPECT_EQ(sw.cases[1].line, 4u);
    EXPECT_EQ(sw.cases[1].last_line, 4u);

    // body_end_line is the "}" closing the try block (1). The catch starts on that same line, its
    // end_line is its closing "}" (3), and clauses_end_line matches the last clause.
    p = parse("try {\n} catch (e) {\n f()\n}\nx", {}, lines);
    ASSERT_TRUE(p.program);
    const auto& t = p.program->statements[0]->as<TryNode>();
    EXPECT_EQ(t.body_end_line, 1u);
    ASSERT_EQ(t.catches.size(), 1u);
    EXPECT_EQ(t.catches[0].line, 1u);
    EXPECT_EQ(t.catches[0].end_line, 3u);
    EXPECT_EQ(t.clauses_end_line, 3u);

    p = parse("lbl:\n x", {}, lines);
    EXPECT_EQ(p.tree, "(label@0 lbl (expr@1 x@1))\n");
}

// Literals take the type of their kind. A comparison is Boolean, and "&&" of two Booleans stays
// Boolean. "||" with an operand of unknown type, "!", "+", undefined and this all stay Unknown.
// "({})" is parenthesized so that it parses as an object rather than as a block.
TEST(Parser, StaticTypes) {
    // Records the failed parse and returns Unknown, so no statements are read from an absent
    // program.
    auto type_of = [](const char* source) {
        Parsed p = parse(source);
        EXPECT_TRUE(p.program) << source;
        if (!p.program) return StaticType::Unknown;
        return p.program->statements[0]->as<ValueStmtNode>().value->type;
    };
    EXPECT_EQ(type_of("1"), StaticType::Integer);
    EXPECT_EQ(type_of("1.5"), StaticType::Number);
    EXPECT_EQ(type_of("'s'"), StaticType::String);
    EXPECT_EQ(type_of("null"), StaticType::Null);
    EXPECT_EQ(type_of("true"), StaticType::Boolean);
    EXPECT_EQ(type_of("[]"), StaticType::Array);
    EXPECT_EQ(type_of("({})"), StaticType::Object);
    EXPECT_EQ(type_of("/r/"), StaticType::RegExp);
    EXPECT_EQ(type_of("undefined"), StaticType::Unknown);
    EXPECT_EQ(type_of("this"), StaticType::Unknown);
    EXPECT_EQ(type_of("a == b"), StaticType::Boolean);
    EXPECT_EQ(type_of("a >= b"), StaticType::Boolean);
    EXPECT_EQ(type_of("a == b && c < d"), StaticType::Boolean);
    EXPECT_EQ(type_of("a == b || c"), StaticType::Unknown);
    EXPECT_EQ(type_of("!a"), StaticType::Unknown);
    EXPECT_EQ(type_of("1 + 2"), StaticType::Unknown);
}

TEST(Parser, StringConstantsKeepTheirUnits) {
    Parsed p = parse("s = \"a\\0b\\xff\\u4e2d\";");
    ASSERT_TRUE(p.program);
    const auto& assign = p.program->statements[0]->as<ValueStmtNode>().value->as<BinaryNode>();
    EXPECT_EQ(assign.right->as<StringNode>().value, std::u16string(u"a\0b\xff\u4e2d", 5));
}

// The prefix is checked with rfind at position 0, which is a starts-with test, because the rest of
// the message comes from the system.
TEST(Parser, ReadErrorOfTheSourceIsAnError) {
    // Reading a directory fails after a successful open: the failure must not pass for the
    // end of a valid source.
    std::string error;
    std::optional<ScriptStream> stream = ScriptStream::open_read("/", &error);
    ASSERT_TRUE(stream);
    Diagnostics diagnostics;
    Parser parser(*stream, diagnostics);
    EXPECT_THROW(parser.parse_program(), CompileError);
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_EQ(diagnostics.lines()[0].rfind("error: line 0: read error on /: ", 0), 0u)
        << diagnostics.lines()[0];
}

} // namespace
} // namespace kelpo
