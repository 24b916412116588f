// The generator recurses no deeper than the parser's nesting bound allows: the deepest source
// of each shape that parses also compiles, into an image the linker accepts.
#include <string>

#include "compile_fixture.h"
#include "runtime/linker.h"
#include "tests/compiler/parse_helpers.h"

namespace kelpo {
namespace {

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Describes one construct nested n times: before is written once, then prefix n times, then core
// once, then suffix n times.
struct Shape {
    const char* name;
    const char* before;
    const char* prefix;
    const char* core;
    const char* suffix;
};

// At depth 3 the parentheses shape gives "x = " + "(((" + "1" + ")))", which is "x = (((1)))".
// Shapes with an empty suffix, such as not or ifs, nest through the prefix alone.
std::string build(const Shape& s, size_t n) {
    return std::string(s.before) + repeat(s.prefix, n) + s.core + repeat(s.suffix, n);
}

// Most shapes nest a bracket, statement or operator inside itself. The last four instead build
// flat chains of operators, member accesses and calls.
const Shape kShapes[] = {
    {"parentheses", "x = ", "(", "1", ")"},
    {"objects", "x = ", "{a: ", "1", "}"},
    {"blocks", "", "{", "x", "}"},
    {"calls", "", "f(", "1", ")"},
    {"indexes", "", "a[", "1", "]"},
    {"not", "x = ", "!", "1", ""},
    {"new", "x = ", "new ", "X", ""},
    {"assignments", "", "a = ", "1", ""},
    {"compound assignments", "", "a.b += ", "1", ""},
    {"conditionals", "", "a ? b : ", "c", ""},
    {"ifs", "", "if (a) ", "x", ""},
    {"else-ifs", "if (a) x; ", "else if (a) x; ", "", ""},
    {"whiles", "", "while (a) ", "break;", ""},
    {"labels", "", "L: ", "x", ""},
    {"switches", "", "switch (a) { case 1: ", "break;", "}"},
    {"withs", "", "with (o) ", "x;", ""},
    {"tries", "", "try ", "x;", " finally {}"},
    {"catches", "", "try {} catch (e) {", "x;", "}"},
    {"for-ins", "", "for (k in o) ", "continue;", ""},
    {"functions", "", "function f() {", "", "}"},
    {"sums", "x = 1", "+1", "", ""},
    {"logical", "x = 1", "&&1", "", ""},
    {"members", "x = a", ".b", "", ""},
    {"call chains", "f", "()", "", ""},
};

struct Nesting : test::CompileFixture {};

TEST_F(Nesting, DeepestParsedSourceOfEveryShapeCompiles) {
    for (const Shape& s : kShapes) {
        // Bisects between a depth taken to parse (1) and one taken to fail (4000). Each step moves
        // whichever bound mid lands on, until the two are adjacent. ok is then the deepest depth
        // that parsed, provided parsing succeeds at every depth below one that does. The range of
        // 4000 takes about 12 parses per shape.
        size_t ok = 1, bad = 4000;
        while (bad - ok > 1) {
            size_t mid = (ok + bad) / 2;
            (test::parse(build(s, mid)).program ? ok : bad) = mid;
        }
        std::string source = build(s, ok);
        // Compiles the deepest source the parser accepted. A failure here means the generator
        // could not handle something the parser let through, and the context's message is
        // reported.
        auto bytes = compile_string(interp(), source, 0);
        ASSERT_TRUE(bytes) << s.name << ": " << interp()->message;
        // Reads the compiled bytes back as an image and decodes its function table and constants,
        // so the linker's view is checked as well as the compiler's.
        auto image = image_from_memory(bytes->data(), bytes->size());
        ASSERT_TRUE(image) << s.name;
        DecodedImage decoded;
        std::string error;
        ASSERT_TRUE(decode_image(*image, decoded, error)) << s.name << ": " << error;
        const auto& code = image->section(SEC_CODE);
        // Each function's code runs from its offset to its end in the code section. check_function
        // validates that range against the decoded constants and reports the function's name with
        // any error.
        for (const FunctionDesc& f : decoded.functions) {
            FunctionShape shape;
            EXPECT_TRUE(check_function(code.data() + f.offset, f.end - f.offset, decoded.constants,
                                       shape, error))
                << s.name << ": " << f.name << ": " << error;
        }
    }
}

// A flat chain of 100,000 operators is one level: it compiles without deep recursion (this
// runs under the sanitizers too) and evaluates left to right.
TEST_F(Nesting, LongOperatorChainsCompileAndRun) {
    // Each chain has n operands, so its result can be worked out. 1 followed by 99,999 "+1" gives
    // 100000, and 100000 minus 99,999 ones gives 1. 1*2, then n-3 ones, then *3 gives 6.
    const size_t n = 100000;
    struct Chain {
        std::string source;
        std::string result;
    };
    // Logical chains return the operand that decides them: 7 for the all-true && chain and 5 for
    // the || chain. Once the && chain meets 0 the result is 0 whatever follows. The comma chain
    // gives its last value, 9. The mixed sum runs left to right: 1+2 is 3, then "3x", then three
    // ones appended, giving "3x111". In the bit chain, 0|2 is 2, the further |2 keep it at 2, and
    // 50,000 applications of ^2 toggle it an even number of times, back to 2.
    const Chain chains[] = {
        {"1" + repeat("+1", n - 1), "100000"},
        {"100000" + repeat("-1", n - 1), "1"},
        {"1*2" + repeat("*1", n - 3) + "*3", "6"},
        {"1" + repeat("&&1", n - 2) + "&&7", "7"},
        {"1" + repeat("&&1", n / 2) + "&&0" + repeat("&&f()", n / 2), "0"},
        {"0" + repeat("||0", n - 2) + "||5", "5"},
        {"(1" + repeat(",2", n - 2) + ",9)", "9"},
        {"\"\"" + repeat("+\"ab\"", n - 1), repeat("ab", n - 1)},
        {"1+2+\"x\"" + repeat("+1", 3), "3x111"},
        {"1" + repeat("<2", n - 1), "true"},
        {"1" + repeat("==1", n - 1), "true"},
        {"0" + repeat("|2", n / 2) + repeat("^2", n / 2), "2"},
    };
    // Only the first 40 characters of a failing source are printed, which keeps the
    // 100,000-operand chains readable.
    for (const Chain& c : chains) EXPECT_EQ(eval(c.source), c.result) << c.source.substr(0, 40);
}

} // namespace
} // namespace kelpo
