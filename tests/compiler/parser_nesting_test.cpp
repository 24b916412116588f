// Nesting is bounded: sources nested far beyond any real script (as eval text can be) give a
// syntax error instead of exhausting the native stack, and no tree is deeper than the limit.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "compiler/diagnostics.h"
#include "tests/compiler/parse_helpers.h"

namespace kelpo {
namespace {

using test::parse;
using test::Parsed;

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kTooDeep = "error: line 0: syntax error: nesting too deep (more than " +
                             std::to_string(kMaxNestingDepth) + " levels)";

// A source nested `n` levels deep: prefix^n core suffix^n.
struct Shape {
    const char* name;
    const char* before; // the statement around the nesting starts with this
    const char* prefix;
    const char* core;
    const char* suffix;
    unsigned cost = 1; // tree levels per repetition
};

std::string build(const Shape& s, size_t n) {
    return std::string(s.before) + repeat(s.prefix, n) + s.core + repeat(s.suffix, n);
}

const Shape kShapes[] = {
    {"parentheses", "x = ", "(", "1", ")"},
    {"brackets", "x = ", "[", "1", "]"},
    {"objects", "x = ", "{a: ", "1", "}"},
    {"blocks", "", "{", "x", "}"},
    {"calls", "", "f(", "1", ")"},
    {"indexes", "", "a[", "1", "]"},
    {"not", "x = ", "!", "1", ""},
    {"minus", "x = ", "-", "1", ""},
    {"typeof", "x = ", "typeof ", "1", ""},
    {"new", "x = ", "new ", "X", ""},
    {"assignments", "", "a = ", "1", ""},
    {"conditionals", "", "a ? b : ", "c", ""},
    {"ifs", "", "if (a) ", "x", ""},
    {"else-ifs", "if (a) x; ", "else if (a) x; ", "", ""},
    {"whiles", "", "while (a) ", "x", ""},
    {"labels", "", "L: ", "x", ""},
    {"tries", "", "try ", "x;", " finally {}"},
    {"functions", "", "function f() {", "", "}"},
    {"function literals", "", "f = function () {", "", "}"},
    {"members", "x = a", ".b", "", ""},
    {"call chains", "f", "()", "", ""},
    {"every precedence level", "x = ", "a||b&&c|d^e&f==g<h<<i+j*(", "1", ")", 10},
};

TEST(ParserNesting, TenThousandLevelsAreASyntaxError) {
    for (const Shape& s : kShapes) {
        Parsed p = parse(build(s, 10000));
        EXPECT_FALSE(p.program) << s.name;
        EXPECT_EQ(p.diagnostics, kTooDeep) << s.name;
    }
}

TEST(ParserNesting, ModerateNestingParses) {
    for (const Shape& s : kShapes) {
        Parsed p = parse(build(s, kMaxNestingDepth / 4 / s.cost));
        EXPECT_TRUE(p.program) << s.name << ": " << p.diagnostics;
    }
}

// The deepest accepted input of each shape, found by bisection, parses without exhausting
// the stack (this runs under the sanitizers too) and yields a tree within the limit.
TEST(ParserNesting, DeepestAcceptedNestingStaysWithinTheLimit) {
    for (const Shape& s : kShapes) {
        size_t ok = 1, bad = 10000;
        while (bad - ok > 1) {
            size_t mid = (ok + bad) / 2;
            (parse(build(s, mid)).program ? ok : bad) = mid;
        }
        Parsed p = parse(build(s, ok));
        ASSERT_TRUE(p.program) << s.name;
        EXPECT_EQ(parse(build(s, bad)).diagnostics, kTooDeep) << s.name;
        std::function<uint32_t(const Node*)> deepest;
        uint32_t max_depth = 0;
        for (const FunctionNode* f : p.program->functions)
            max_depth = std::max(max_depth, f->depth);
        for (const Node* n : p.program->statements) max_depth = std::max(max_depth, n->depth);
        EXPECT_LE(max_depth, kMaxNestingDepth) << s.name;
        // Printing walks the tree recursively, as the code generator does.
        EXPECT_FALSE(p.tree.empty());
    }
}

TEST(ParserNesting, DepthIsTheLongestPath) {
    Parsed p = parse("x = (1 + (2 + 3)) * 4;");
    ASSERT_TRUE(p.program);
    // expr > assign > (* and its left operand +) > + > 2: the left operand of an operator
    // chain is no level of its own.
    EXPECT_EQ(p.program->statements[0]->depth, 5u);
    p = parse("x = 1 + (2 + (3 + 4));");
    ASSERT_TRUE(p.program);
    EXPECT_EQ(p.program->statements[0]->depth, 6u); // nesting on the right counts
}

// Generated code holds flat chains of thousands of operators: they are one level, however
// long, and printing them (a recursive walk elsewhere) loops over the chain.
TEST(ParserNesting, FlatOperatorChainsAreNotNesting) {
    for (const char* op : {"+", "*", "&&", "||", ",", "<", "==", "|", "<<", "-", "%"}) {
        Parsed p = parse("x = (1" + repeat(std::string(op) + "1", 100000) + ");");
        ASSERT_TRUE(p.program) << op << ": " << p.diagnostics;
        EXPECT_EQ(p.program->statements[0]->depth, 4u) << op; // expr > assign > chain > 1
        const std::string chain =
            repeat("(" + std::string(op) + " ", 100000) + "1" + repeat(" 1)", 100000);
        EXPECT_TRUE(p.tree == "(expr (= x " + chain + "))\n") << op;
    }
    // Operators of several levels mixed, and operands nested up to the bound, still parse.
    EXPECT_TRUE(parse("x = 1" + repeat("+2*3-4/5<6||7&&8", 20000) + ";").program);
    const size_t deep = kMaxNestingDepth - 10;
    Parsed p = parse("x = 1" + repeat("+" + repeat("(", deep) + "1" + repeat(")", deep), 50) + ";");
    EXPECT_TRUE(p.program) << p.diagnostics;
    // Nesting inside an operand still counts, wherever the operand stands in the chain.
    const size_t too_deep = kMaxNestingDepth + 10;
    EXPECT_EQ(
        parse("x = 1+1+" + repeat("(", too_deep) + "1" + repeat(")", too_deep) + "+1;").diagnostics,
        kTooDeep);
    EXPECT_EQ(
        parse("x = " + repeat("(1+", too_deep) + "1" + repeat(")", too_deep) + ";").diagnostics,
        kTooDeep);
}

TEST(Diagnostics, LongTextIsCutNotOverflowed) {
    // A message quoting a 10,000-character identifier.
    std::string name(10000, 'q');
    Diagnostics d;
    d.warningf(7, "unknown name %s", name.c_str());
    EXPECT_THROW(d.errorf(8, "%s is not defined", name.c_str()), CompileError);
    ASSERT_EQ(d.lines().size(), 2u);
    EXPECT_EQ(d.lines()[0], "warning: line 7: unknown name " + name.substr(0, 242));
    EXPECT_EQ(d.lines()[1], "error: line 8: " + name.substr(0, 255));
    EXPECT_EQ(d.lines()[0].size(), std::string("warning: line 7: ").size() + 255);

    EXPECT_THROW(d.error(9, name), CompileError);
    EXPECT_EQ(d.lines()[2], "error: line 9: " + name.substr(0, 255));

    // And from source: an overlong identifier before a syntax error.
    Parsed p = parse(name + " " + name);
    EXPECT_EQ(p.diagnostics, "error: line 0: missing ;");
}

} // namespace
} // namespace kelpo
