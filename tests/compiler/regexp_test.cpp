// RegExp: creation and flags, exec/test/compile, the statics of the last match, literals, and
// the String methods' regular-expression forms.
#include <gtest/gtest.h>

#include <climits>

#include "compiler/builtins/regexp_class.h"
#include "compiler/builtins/regexp_string.h"
#include "compiler/builtins/string_class.h"
#include "native_fixture.h"
#include "runtime/interp.h"

namespace kelpo {
namespace {

// The fixture registers the RegExp class under key 8 and the String class under key 13, so every
// test has both the RegExp builtins and the String methods that hand their regular-expression
// forms over to them.
struct RegExpTest : test::NativeFixture {
    RegExpTest() : NativeFixture({{8, register_regexp_class}, {13, register_string_class}}) {}

    // Every RegExp here goes through the global constructor with both arguments as strings; the
    // default empty flags give a non-global, case-sensitive expression with no m flag.
    Value re(std::string_view pattern, std::string_view flags = "") {
        return construct("RegExp", {str(pattern), str(flags)});
    }
    // Reads a member of the RegExp class object itself, which is where the record of the most
    // recent match (input, lastMatch, $1 and the rest) is kept.
    Value statics(const char* name) { return prop(global("RegExp"), name); }
    // Takes the integer slot directly, so this relies on lastIndex always reading back as an
    // integer; the clamping test shows that even a string write reads back as the integer 0.
    int64_t last_index(const Value& r) { return prop(r, "lastIndex").i; }
};

// One exec call on a freshly built RegExp; index and input are compared only when the result is an
// array.
struct ExecCase {
    const char* pattern;
    const char* flags;
    std::string input;
    const char* result; // shown as by show()
    int64_t index;      // the result's "index", when it is an array
    int64_t last_index; // after the call
};

// Worked row: "b" with g on "abcb" finds the b at index 1 and leaves lastIndex at 2, the end of
// the match; every non-global row leaves lastIndex at 0, and the global miss on "abc" also ends at
// 0.
TEST_F(RegExpTest, ExecCases) {
    const ExecCase cases[] = {
        {"a(b)?c", "", "ac", "[ac]", 0, 0}, // stops at the first slot that did not match
        {"", "", "xyz", "[]", 0, 0},        // an empty pattern is "^"
        {"(\\w+)-", "", "me-x", "[me-|me]", 0, 0},
        {"b", "g", "abcb", "[b]", 1, 2},
        {"z", "g", "abc", "null", 0, 0},
        {"A", "i", "xa", "[a]", 1, 0},
        {"a.b", "", "a\nb", "[a\nb]", 0, 0},
        {"a.b", "m", "a\nb", "null", 0, 0},
        {"[\\d]+", "", "ab12", "[12]", 2, 0},
        {"b", "", std::string("a\0b", 3), "[b]", 2, 0}, // the text after a NUL is searched
    };
    // A new RegExp per row keeps one row's lastIndex from changing where the next row starts.
    for (const ExecCase& c : cases) {
        Value r = re(c.pattern, c.flags);
        // A failed construction yields an error value rather than a native object; stopping here
        // keeps exec from being called on it, and text(r) shows the error.
        ASSERT_EQ(r.tag, TAG_NATIVE) << c.pattern << ": " << text(r);
        Value result = method(r, "exec", {str(c.input)});
        EXPECT_EQ(show(result), c.result) << c.pattern;
        // Only an array result carries index and input; a null result skips these checks.
        if (result.tag == TAG_ARRAY) {
            EXPECT_EQ(prop(result, "index").i, c.index) << c.pattern;
            EXPECT_EQ(text(prop(result, "input")), c.input) << c.pattern;
        }
        EXPECT_EQ(last_index(r), c.last_index) << c.pattern;
    }
}

// Worked sequence on "xx": the match at 0 sets lastIndex 1, the match at 1 sets 2, and the search
// from 2 fails and puts lastIndex back to 0.
TEST_F(RegExpTest, GlobalTestAdvancesAndResets) {
    Value r = re("x", "g");
    EXPECT_EQ(show(method(r, "test", {str("xx")})), "true");
    EXPECT_EQ(last_index(r), 1);
    EXPECT_EQ(show(method(r, "test", {str("xx")})), "true");
    EXPECT_EQ(last_index(r), 2);
    EXPECT_EQ(show(method(r, "test", {str("xx")})), "false");
    EXPECT_EQ(last_index(r), 0);
    // Not global: the position stays, but a set lastIndex is where matching starts.
    Value plain = re("x");
    // With lastIndex 1 on the one-character "x", the search starts past the only x and fails, and
    // the non-global miss does not reset lastIndex.
    set_prop(plain, "lastIndex", make_int(1));
    EXPECT_EQ(show(method(plain, "test", {str("x")})), "false");
    EXPECT_EQ(last_index(plain), 1);
}

// A negative write is clamped to 0, a write past the 32-bit range to INT32_MAX, and a string write
// reads back as 0.
TEST_F(RegExpTest, LastIndexWritesAreClampedOrIgnored) {
    Value r = re("a", "g");
    set_prop(r, "lastIndex", make_int(-3));
    EXPECT_EQ(last_index(r), 0);
    EXPECT_EQ(show(method(r, "exec", {str("ab")})), "[a]"); // searched from 0
    set_prop(r, "lastIndex", make_int(int64_t(1) << 40));
    EXPECT_EQ(last_index(r), INT32_MAX);
    // A search starting at INT32_MAX is past the end of "ab", so nothing can match.
    EXPECT_EQ(show(method(r, "exec", {str("ab")})), "null"); // from the end: nothing
    set_prop(r, "lastIndex", str("1"));
    EXPECT_EQ(last_index(r), 0);
}

// The unknown flag x is dropped, while g, i and m each switch on their member.
TEST_F(RegExpTest, InstanceMembersAndText) {
    Value r = re("a+", "gimx");
    EXPECT_EQ(text(prop(r, "source")), "a+");
    for (const char* name : {"global", "ignoreCase", "multiline"})
        EXPECT_EQ(show(prop(r, name)), "true") << name;
    // These writes are not applied: the text below still shows the old source and the g flag.
    set_prop(r, "source", str("b"));
    set_prop(r, "global", make_bool(false));
    EXPECT_EQ(text(r), "/a+/gim");
    // Flags are printed in the fixed order g, i, m, whatever order they were given in.
    EXPECT_EQ(text(re("a", "ig")), "/a/gi");
    // An empty pattern is shown as ^, the pattern it behaves as.
    EXPECT_EQ(text(re("")), "/^/");
    EXPECT_EQ(show(prop(re("a"), "global")), "false");
    // The class object answers toString with its own text and also carries the static multiline
    // member.
    EXPECT_EQ(text(method(global("RegExp"), "toString")), "[Object RegExp]");
    EXPECT_EQ(show(prop(global("RegExp"), "multiline")), "false");
    // A pattern that is not a string is empty; other flag characters are ignored.
    EXPECT_EQ(text(construct("RegExp", {make_int(5), str("qg")})), "/^/g");
}

// Two execs run in turn; the statics must describe only the second, with $2 null because that
// expression has one group, and leftContext empty because the match starts at 0.
TEST_F(RegExpTest, StaticsDescribeTheLastMatch) {
    Value r = re("(\\w+)-(x)?");
    ASSERT_EQ(show(method(r, "exec", {str("say me-x")})), "[me-x|me|x]");
    // Storing r in a global keeps it reachable across the collection.
    global("kept") = r; // held across the collection below
    Value m = method(re("(\\w+)-"), "exec", {str("me-x")});
    ASSERT_EQ(show(m), "[me-|me]");
    // The statics still hold the input "me-x" after the collection, and the reads below show it
    // was kept.
    collect(); // the kept input survives a collection
    EXPECT_EQ(show(statics("$1")), "me");
    EXPECT_EQ(show(statics("$2")), "null");
    EXPECT_EQ(show(statics("lastMatch")), "me-");
    EXPECT_EQ(show(statics("lastParen")), "me");
    EXPECT_EQ(show(statics("leftContext")), "");
    EXPECT_EQ(show(statics("rightContext")), "x");
    EXPECT_EQ(show(statics("input")), "me-x");
    EXPECT_EQ(show(statics("$_")), "me-x");
    // An instance reads $1 from the same class-wide record.
    EXPECT_EQ(show(prop(r, "$1")), "me"); // instances answer the statics too
    // The write is ignored: $1 still reads "me" right after it.
    set_prop(global("RegExp"), "$1", str("w"));
    EXPECT_EQ(show(statics("$1")), "me");

    // A failed exec still records its input but clears every match position, so no offset from the
    // earlier match is applied to the new text.
    method(re("z"), "exec", {str("no match")});
    EXPECT_EQ(show(statics("input")), "no match");
    EXPECT_EQ(show(statics("lastMatch")), "null"); // no stale positions in the new input
    EXPECT_EQ(show(statics("$1")), "null");
    EXPECT_EQ(show(statics("leftContext")), "null");

    // Without an argument exec matches the class's input.
    EXPECT_EQ(show(method(re("m.t"), "exec")), "[mat]");
    // The integer 1234 is converted to text and recorded as the input even though the match fails;
    // the next argument-less exec then finds "3" in it.
    EXPECT_EQ(show(method(re("(a)"), "exec", {make_int(1234)})), "null");
    EXPECT_EQ(show(statics("input")), "1234");
    EXPECT_EQ(show(method(re("3"), "exec")), "[3]");
}

// With no groups lastParen is null, while the contexts still split "abc" around the match at index
// 1.
TEST_F(RegExpTest, LastParenIsNullWithoutGroups) {
    method(re("b"), "exec", {str("abc")});
    EXPECT_EQ(show(statics("lastParen")), "null");
    EXPECT_EQ(show(statics("leftContext")), "a");
    EXPECT_EQ(show(statics("rightContext")), "c");
}

// An unbalanced pattern makes construction return an error value whose text carries the runtime
// error message, rather than a RegExp.
TEST_F(RegExpTest, RejectedPatternsRaise) {
    Value bad = re("a(");
    EXPECT_NE(text(bad).find("<error: Runtime error: RegExp runtime error: Unmatched"),
              std::string::npos)
        << text(bad);
    EXPECT_NE(text(re("[a")).find("RegExp runtime error: "), std::string::npos);
}

// Without arguments compile returns false; with a pattern it replaces both the source and the
// flags, so the i flag makes "b+" match "BB".
TEST_F(RegExpTest, CompileReplacesTheExpression) {
    Value r = re("a", "g");
    EXPECT_EQ(show(method(r, "compile")), "false");
    EXPECT_EQ(show(method(r, "compile", {str("b+"), str("i")})), "true");
    EXPECT_EQ(text(r), "/b+/i");
    EXPECT_EQ(show(method(r, "exec", {str("aBB")})), "[BB]");
    EXPECT_EQ(show(method(r, "compile", {str("c")})), "true");
    EXPECT_EQ(text(r), "/c/"); // flags cleared without a second argument

    // A failed compile leaves nothing usable behind: no call matches afterwards.
    Value failed = method(r, "compile", {str("(c")});
    EXPECT_NE(text(failed).find("RegExp runtime error: "), std::string::npos);
    EXPECT_EQ(text(prop(r, "source")), "(c");
    EXPECT_EQ(show(method(r, "exec", {str("(c")})), "null");
    EXPECT_EQ(show(method(r, "test", {str("(c")})), "false");
    EXPECT_FALSE(is_compiled_regexp(&r));
    EXPECT_EQ(show(method(r, "compile", {str("c")})), "true");
    EXPECT_TRUE(is_compiled_regexp(&r));
}

// Calling the class builds a RegExp; calling an instance runs an exec, so the global flag moves
// lastIndex to 2, the end of the b in "abc".
TEST_F(RegExpTest, CallingTheClassAndAnInstance) {
    Value r = call(global("RegExp"), {str("b"), str("g")});
    ASSERT_EQ(text(r), "/b/g");
    EXPECT_EQ(show(call(r, {str("abc")})), "[b]");
    EXPECT_EQ(last_index(r), 2);
}

// The factory takes the interpreter, its regexp data, the output slot, the UTF-16 pattern, its
// length in code units and an integer of flags; the expected texts show which flags each integer
// yields.
TEST_F(RegExpTest, LiteralsComeFromTheFactory) {
    ASSERT_NE(interp()->make_regexp, nullptr);
    Value lit;
    ASSERT_TRUE(protect_call(interp(), [&] {
        interp()->make_regexp(interp(), interp()->regexp_data, &lit, u"a+", 2, 5);
    }));
    EXPECT_EQ(text(lit), "/a+/gm");
    // A script that replaces the global still gets working literals.
    global("RegExp") = make_undefined();
    collect();
    Value again;
    ASSERT_TRUE(protect_call(interp(), [&] {
        interp()->make_regexp(interp(), interp()->regexp_data, &again, u"", 0, 2);
    }));
    EXPECT_EQ(text(again), "/^/i");
    EXPECT_EQ(show(method(again, "exec", {str("q")})), "[]");
    // A pattern the factory rejects makes protect_call return false and leaves the output slot
    // null.
    EXPECT_FALSE(protect_call(interp(), [&] {
        interp()->make_regexp(interp(), interp()->regexp_data, &again, u"(", 1, 0);
    }));
    EXPECT_EQ(again.tag, TAG_NULL);
}

// A toString hook that deletes the variable holding the RegExp while exec converts its
// argument.
Value* g_victim = nullptr;
// Native invoke hook: for toString it disposes the RegExp held in the watched variable and answers
// "aa"; for any other symbol it returns 0 and does nothing.
int deleting_invoke(Interp* interp, NativeClass*, void*, uint32_t sym, Value* out, Value*) {
    if (sym != SYM_TOSTRING) return 0;
    dispose_instance(interp, g_victim);
    make_string_ansi(interp, out, "aa");
    return 1;
}

// exec converts its argument by calling toString, and that call disposes the very RegExp whose
// exec is running; the match on "aa" must still come back and the later collection must still
// complete.
TEST_F(RegExpTest, DeleteDuringAConversionIsSafe) {
    NativeClass* cls = new_native_class(interp());
    cls->invoke = deleting_invoke;
    Value arg;
    make_native(interp(), &arg, cls, nullptr);
    Value& variable = global("victim");
    variable = re("a", "g");
    // A second Value in a local keeps a receiver for the call after the global is set to undefined
    // by the disposal.
    Value held = variable;
    g_victim = &variable;
    EXPECT_EQ(show(method(held, "exec", {arg})), "[a]");
    EXPECT_EQ(variable.tag, TAG_UNDEFINED);
    // After disposal the instance has no regexp data left.
    EXPECT_EQ(regexp_data(&held), nullptr);
    collect();
}

// ---- the String methods' regular-expression forms ----

struct StringForms : RegExpTest {
    // These helpers call the regexp_string functions directly, without the String methods in
    // between.
    std::string match(std::string_view s, Value r) {
        Value subject = str(s), out;
        regexp_string_match(interp(), &subject, &r, &out);
        return show(out);
    }
    std::string search(std::string_view s, Value r) {
        Value subject = str(s), out;
        regexp_string_search(interp(), &subject, &r, &out);
        return show(out);
    }
    // The default limit is INT32_MAX, the same value String.split passes when given no limit, as
    // the String class tests show.
    std::string split(std::string_view s, Value r, int64_t limit = INT32_MAX) {
        Value subject = str(s), out;
        regexp_string_split(interp(), &subject, &r, limit, &out);
        return show(out);
    }
    // Only replace is run under protect_call, so an error raised in it comes back as text built
    // from the interpreter's message.
    std::string replace(std::string_view s, Value r, std::string_view with) {
        Value subject = str(s), replacement = str(with), out;
        if (!protect_call(interp(), [&] {
                regexp_string_replace(interp(), &subject, &r, &replacement, &out);
            }))
            return std::string("<error: ") + interp()->message + ">";
        return show(out);
    }
};

// Each String method given a RegExp hands over to its regular-expression form; with an expression
// whose compile failed, match gives [], search -1 and replace the subject unchanged.
TEST_F(StringForms, TheStringClassHandsOver) {
    Value digits = re("\\d", "g");
    EXPECT_EQ(text(method(str("a1b2"), "replace", {digits, str("<$&>")})), "a<1>b<2>");
    EXPECT_EQ(show(method(str("a1b2"), "match", {digits})), "[1|2]");
    EXPECT_EQ(show(method(str("a1b2"), "search", {digits})), "1");
    EXPECT_EQ(show(method(str("a1b2"), "split", {digits})), "[a|b|]");
    // A limit of 1 keeps only the first piece.
    EXPECT_EQ(show(method(str("a1b2"), "split", {digits, make_int(1)})), "[a]");
    Value broken = re("x");
    method(broken, "compile", {str("(")});
    EXPECT_EQ(show(method(str("(x"), "match", {broken})), "[]");
    EXPECT_EQ(show(method(str("(x"), "search", {broken})), "-1");
    EXPECT_EQ(text(method(str("(x"), "replace", {broken, str("-")})), "(x");
}

// A global match gathers every match; "a*" on "aaa" gives "aaa" and then an empty match at the
// end, and each empty match moves on by one so the loop ends.
TEST_F(StringForms, Match) {
    EXPECT_EQ(match("abc", re("z", "g")), "[]");
    EXPECT_EQ(match("a1b2", re("\\d", "g")), "[1|2]");
    EXPECT_EQ(match("aaa", re("a*", "g")), "[aaa|]");
    EXPECT_EQ(match("x", re("y*", "g")), "[|]"); // empty matches advance and end
    // Without g the result is exec's array with its groups, or null when nothing matches, while a
    // global miss gives [].
    EXPECT_EQ(match("xab", re("a(b)")), "[ab|b]");
    EXPECT_EQ(match("xab", re("q")), "null");
    Value g = re("b", "g");
    set_prop(g, "lastIndex", make_int(3));
    // A global match starts at 0 whatever lastIndex held, and resets it to 0 when done; the
    // statics describe the last b, at index 3.
    EXPECT_EQ(match("abcb", g), "[b|b]"); // starts from 0
    EXPECT_EQ(last_index(g), 0);
    EXPECT_EQ(show(statics("lastMatch")), "b"); // the last match stays recorded
    EXPECT_EQ(show(statics("leftContext")), "abc");
    // A non-RegExp argument gives an empty array.
    EXPECT_EQ(match("abc", make_int(1)), "[]");
}

// A failed search still records its input in the statics.
TEST_F(StringForms, Search) {
    EXPECT_EQ(search("abcb", re("b")), "1");
    EXPECT_EQ(search("abc", re("z")), "-1");
    EXPECT_EQ(show(statics("input")), "abc");
    // A global search starts from lastIndex and moves it on: 1 then 3, and the third search fails
    // and resets it to 0.
    Value g = re("b", "g");
    EXPECT_EQ(search("abcb", g), "1");
    EXPECT_EQ(last_index(g), 2);
    EXPECT_EQ(search("abcb", g), "3");
    EXPECT_EQ(search("abcb", g), "-1");
    EXPECT_EQ(last_index(g), 0);
}

// A limit of 0 or below gives []; captured groups are not inserted; empty matches of "x*" give
// empty pieces at both ends; an empty subject gives [].
TEST_F(StringForms, Split) {
    EXPECT_EQ(split("aXbXc", re("X")), "[a|b|c]");
    EXPECT_EQ(split("aXbXc", re("X"), 2), "[a|b]");
    EXPECT_EQ(split("aXbXc", re("X"), 0), "[]");
    EXPECT_EQ(split("aXbXc", re("X"), -1), "[]");
    EXPECT_EQ(split("a1b22c", re("(\\d)+")), "[a|b|c]"); // groups are not added
    EXPECT_EQ(split("abc", re("x*")), "[|a|b|c|]");
    EXPECT_EQ(split("Xa", re("X")), "[|a]");
    EXPECT_EQ(split("", re("X")), "[]");
    // The class's record of the last match is not touched.
    method(re("q"), "exec", {str("q!")});
    split("aXb", re("X"));
    EXPECT_EQ(show(statics("input")), "q!");
    EXPECT_EQ(show(statics("lastMatch")), "q");
}

// Worked row: "[$`]" with g on "abcb" gives "a[a]c[c]", since the second $` is only "c", the text
// since the first match ended; in "$$|$3|$x|$", $$ gives $, the missing group 3 gives nothing, and
// $x and a trailing $ stay as they are.
TEST_F(StringForms, Replace) {
    struct Case {
        const char* subject;
        const char* pattern;
        const char* flags;
        const char* with;
        const char* result;
    };
    const Case cases[] = {
        {"a1b2", "\\d", "g", "<$&>", "a<1>b<2>"},
        {"a1b2", "\\d", "", "<$&>", "a<1>b2"},
        {"x", "y*", "g", "-", "-x-"},
        {"x", "y*", "", "-", "-x"},
        {"abc", "b", "", "[$`|$']", "a[a|c]c"},
        {"abcb", "b", "g", "[$`]", "a[a]c[c]"}, // the text before since the last match
        {"john smith", "(\\w+) (\\w+)", "", "$2 $1", "smith john"},
        {"ab", "(a)(b)", "", "$+", "b"},
        {"ab", "(a)(x)?", "", "$+", "ab"},
        {"ab", "a", "", "$+", "ab"},
        {"ab", "(a)", "", "$$|$3|$x|$", "$||$x|$b"},
        {"aaa", "a", "g", "", ""},
        {"abc", "z", "g", "-", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace(c.subject, re(c.pattern, c.flags), c.with), c.result)
            << c.subject << " " << c.pattern << " " << c.with;
}

// A non-global replace starts at lastIndex 2, so only the last a is replaced, and lastIndex stays
// 2.
TEST_F(StringForms, ReplaceStateAndStart) {
    Value plain = re("a");
    set_prop(plain, "lastIndex", make_int(2));
    EXPECT_EQ(replace("aaa", plain, "-"), "aa-"); // matching starts at lastIndex
    EXPECT_EQ(last_index(plain), 2);
    EXPECT_EQ(show(statics("leftContext")), "aa");
    // A global replace starts at 0 whatever lastIndex held, replaces all three, and resets
    // lastIndex to 0.
    Value g = re("a", "g");
    set_prop(g, "lastIndex", make_int(2));
    EXPECT_EQ(replace("aaa", g, "-"), "---");
    EXPECT_EQ(last_index(g), 0);
    EXPECT_EQ(show(statics("rightContext")), "");
    // A replace that finds nothing leaves lastMatch null.
    EXPECT_EQ(replace("abc", re("q", "g"), "-"), "abc");
    EXPECT_EQ(show(statics("lastMatch")), "null");
}

} // namespace
} // namespace kelpo
