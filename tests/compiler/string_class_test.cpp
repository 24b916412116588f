// The String class: every method's argument rules, the class object, construction, the
// regular-expression seam and safety against script run while arguments are converted.
#include "builtin_fixture.h"
#include "image_builder.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/opcodes.h"

namespace kelpo {
namespace {

using test::BuiltinFixture;
using test::ImageBuilder;
using test::TestContext;

// Each case is one method call on a new string built from the receiver text, compared by its
// describe form.
struct Strings : BuiltinFixture {
    struct Case {
        std::u16string receiver;
        const char* name;
        std::vector<Value> args;
        const char* want; // as `describe` gives it
    };
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Value r = method(u(c.receiver), c.name, c.args);
            EXPECT_EQ(describe(r), c.want) << c.name << " on \"" << utf16_text(c.receiver)
                                           << "\" with " << c.args.size() << " argument(s)";
        }
    }
    // Each UTF-16 unit is cast to char, so only ASCII receivers print faithfully in the failure
    // messages.
    static std::string utf16_text(std::u16string_view t) { return std::string(t.begin(), t.end()); }
};

const Value I(int64_t i) {
    return make_int(i);
}
const Value F(double d) {
    return make_float(d);
}

// charAt with no argument reads as out of range and gives "", while charCodeAt with no argument
// reads index 0 and gives 97; indexOf ignores a float start and searches from 0, and an empty
// needle is found at 6 but not at 7 in the six-character "abcabc".
TEST_F(Strings, CharactersAndSearching) {
    auto S = [&](std::u16string_view t) { return u(t); };
    check({
        {u"abc", "charAt", {I(2)}, "\"c\""},
        {u"abc", "charAt", {F(2.0)}, "\"\""}, // a float is not an integer here
        {u"abc", "charAt", {I(3)}, "\"\""},
        {u"abc", "charAt", {I(-1)}, "\"\""},
        {u"abc", "charAt", {}, "\"\""},
        {u"abc", "charCodeAt", {}, "97"},
        {u"abc", "charCodeAt", {I(1)}, "98"},
        {u"abc", "charCodeAt", {I(5)}, "NaN"},
        {u"abc", "charCodeAt", {I(-1)}, "NaN"},
        {u"abc", "charCodeAt", {F(1.0)}, "NaN"},
        {u"abcabc", "indexOf", {S(u"c")}, "2"},
        {u"abcabc", "indexOf", {S(u"c"), I(3)}, "5"},
        {u"abcabc", "indexOf", {S(u"c"), I(-1)}, "-1"},
        {u"abcabc", "indexOf", {S(u"c"), F(3.0)}, "2"},
        {u"abcabc", "indexOf", {S(u""), I(6)}, "6"},
        {u"abcabc", "indexOf", {S(u""), I(7)}, "-1"},
        {u"abcabc", "indexOf", {S(u"x")}, "-1"},
        {u"a1b", "indexOf", {I(1)}, "1"}, // converted to text
        {u"xundefined", "indexOf", {}, "1"},
        {u"abcabc", "lastIndexOf", {S(u"c")}, "5"},
        {u"abcabc", "lastIndexOf", {S(u"c"), I(4)}, "2"},
        {u"abcabc", "lastIndexOf", {S(u"c"), I(99)}, "5"},
        {u"abcabc", "lastIndexOf", {S(u"c"), I(-1)}, "-1"},
        {u"abcabc", "lastIndexOf", {S(u"abcabcx")}, "-1"},
        {u"abcabc", "lastIndexOf", {S(u"")}, "6"},
        {u"abcabc", "lastIndexOf", {S(u"ab"), I(3)}, "3"},
        {u"abc", "search", {S(u"c")}, "2"},
        {u"abc", "search", {S(u"x")}, "-1"},
        {u"a1", "search", {I(1)}, "-1"}, // only strings (and RegExp objects) are searched for
        {u"abc", "search", {}, "-1"},
        {u"abc", "match", {S(u"b")}, "[]"},
        {u"abc", "match", {}, "[]"},
    });
}

// concat converts each argument to text, null included; string replace changes only the first
// occurrence, treats $ literally, and gives "" when either argument is not a string; slice and
// substr count negative positions from the end.
TEST_F(Strings, PiecesAndCopies) {
    auto S = [&](std::u16string_view t) { return u(t); };
    check({
        {u"ab", "concat", {I(1), make_null(), S(u"c")}, "\"ab1undefinedc\""},
        {u"ab", "concat", {}, "\"ab\""},
        {u"a-b", "replace", {S(u"-")}, "\"\""},
        {u"abc", "replace", {S(u"x"), S(u"y")}, "\"abc\""},
        {u"a$b", "replace", {S(u"$"), S(u"$$")}, "\"a$$b\""},
        {u"abab", "replace", {S(u"b"), S(u"c")}, "\"acab\""},
        {u"ab", "replace", {S(u""), S(u"x")}, "\"xab\""},
        {u"ab", "replace", {I(1), S(u"x")}, "\"\""},
        {u"ab", "replace", {S(u"a"), I(1)}, "\"\""},
        {u"abcdef", "slice", {I(-2)}, "\"ef\""},
        {u"abcdef", "slice", {I(1), I(3)}, "\"bc\""},
        {u"abcdef", "slice", {I(1), I(-1)}, "\"bcde\""},
        {u"abcdef", "slice", {I(-100), I(2)}, "\"ab\""},
        {u"abcdef", "slice", {I(4), I(1)}, "\"\""},
        {u"abcdef", "slice", {I(2), I(100)}, "\"cdef\""},
        {u"abcdef", "slice", {I(1), F(3.0)}, "\"\""},
        {u"abcdef", "slice", {F(1.0)}, "\"\""},
        {u"abcdef", "slice", {}, "\"\""},
        {u"abcdef", "substr", {I(-3), I(2)}, "\"de\""},
        {u"abcdef", "substr", {I(2)}, "\"cdef\""},
        {u"abcdef", "substr", {I(2), I(-1)}, "\"\""},
        {u"abcdef", "substr", {I(10), I(2)}, "\"\""},
        {u"abcdef", "substr", {I(1), I(100)}, "\"bcdef\""},
        {u"abcdef", "substr", {I(-100), I(1)}, "\"a\""},
        {u"abcdef", "substr", {F(1.0)}, "\"\""},
        {u"abcdef", "substring", {I(4), I(1)}, "\"\""}, // never swapped
        {u"abcdef", "substring", {I(1), I(4)}, "\"bcd\""},
        {u"abcdef", "substring", {I(-5), I(2)}, "\"ab\""},
        {u"abcdef", "substring", {I(2)}, "\"cdef\""},
        {u"abcdef", "substring", {I(2), I(100)}, "\"cdef\""},
        {u"abcdef", "substring", {I(1), I(-1)}, "\"\""},
        {u"abcdef", "substring", {I(7)}, "\"\""},
        {u"abcdef", "substring", {F(1.0)}, "\"\""},
        {u"a,b,,c", "split", {S(u",")}, "[a|b||c]"},
        {u"a,b,c", "split", {S(u","), I(2)}, "[a|b]"},
        {u"a,b,c", "split", {S(u","), I(0)}, "[]"},
        {u"a,,", "split", {S(u",")}, "[a||]"},
        {u"abc", "split", {S(u"abc")}, "[|]"},
        {u"abc", "split", {S(u"")}, "[a|b|c]"},
        {u"abc", "split", {S(u""), I(2)}, "[a|b]"},
        {u"abc", "split", {S(u"x")}, "[abc]"},
        {u"abc", "split", {}, "[abc]"},
        {u"abc", "split", {I(1)}, "[abc]"},
        {u"a,b", "split", {S(u","), F(1.0)}, "[a|b]"}, // a float limit is no limit
        {u"", "split", {S(u",")}, "[]"},
        {u"AbC-\u00dc", "toLowerCase", {}, "\"abc-\u00dc\""}, // the C locale maps A-Z only
        {u"abc-\u00fc", "toUpperCase", {}, "\"ABC-\u00fc\""},
    });
}

// Attribute values and the receiver are inserted unescaped; a missing argument gives an empty
// attribute and a number is converted to text.
TEST_F(Strings, MarkupWrappers) {
    auto S = [&](std::u16string_view t) { return u(t); };
    check({
        {u"x", "anchor", {S(u"n")}, "\"<A NAME=\"n\">x</A>\""},
        {u"x", "anchor", {}, "\"<A NAME=\"\">x</A>\""},
        {u"x", "fontColor", {S(u"red")}, "\"<FONT COLOR=\"red\">x</FONT>\""},
        {u"x", "fontSize", {I(3)}, "\"<FONT SIZE=\"3\">x</FONT>\""},
        {u"x\"<", "link", {S(u"a\"b")}, "\"<A HREF=\"a\"b\">x\"<</A>\""}, // nothing escaped
        {u"x", "big", {}, "\"<BIG>x</BIG>\""},
        {u"x", "blink", {}, "\"<BLINK>x</BLINK>\""},
        {u"x", "bold", {}, "\"<B>x</B>\""},
        {u"x", "fixed", {}, "\"<TT>x</TT>\""},
        {u"x", "italics", {}, "\"<I>x</I>\""},
        {u"x", "small", {}, "\"<SMALL>x</SMALL>\""},
        {u"x", "strike", {}, "\"<STRIKE>x</STRIKE>\""},
        {u"x", "sub", {}, "\"<SUB>x</SUB>\""},
        {u"x", "sup", {}, "\"<SUP>x</SUP>\""},
    });
}

// Arguments are converted to numbers: 67.9 gives 'C', the code 0x10041 gives 'A', and the second
// call shows instances answer the class method too.
TEST_F(Strings, FromCharCodeOnTheClassAndOnStrings) {
    Value cls = global("String");
    EXPECT_EQ(describe(method(cls, "fromCharCode", {I(65), u(u"66"), F(67.9)})), "\"ABC\"");
    EXPECT_EQ(describe(method(u(u"q"), "fromCharCode", {I(0x10041)})), "\"A\"");
    EXPECT_EQ(describe(method(cls, "fromCharCode", {})), "\"\"");
    // Worked results: true and "x" each give 0, while " -1", "99999999999" and -1.0 each give
    // 0xFFFF.
    Value r = method(cls, "fromCharCode",
                     {make_bool(true), u(u" -1"), u(u"99999999999"), u(u"x"), F(-1.0)});
    ASSERT_EQ(r.s->length, 5u);
    EXPECT_EQ(std::u16string(string_view_of(r.s)), (std::u16string{0, 0xFFFF, 0xFFFF, 0, 0xFFFF}));
}

// The class object answers toString and valueOf, where valueOf returns the class itself, but not
// instance methods like charAt; an unknown method fails with a warning in the interpreter's
// message.
TEST_F(Strings, ClassObjectConstructionAndLength) {
    Value cls = global("String");
    EXPECT_EQ(describe(method(cls, "toString")), "\"[Object String]\"");
    EXPECT_EQ(method(cls, "valueOf").nat, cls.nat);
    EXPECT_FALSE(try_method(cls, "charAt", {I(0)}));
    EXPECT_FALSE(try_method(u(u"abc"), "valueOf2"));
    EXPECT_STREQ(interp()->message, "Warning: unknown method \"valueOf2\"");

    Value abc = u(u"abc");
    EXPECT_EQ(method(abc, "toString").s, abc.s); // the string itself
    EXPECT_EQ(method(abc, "valueOf").s, abc.s);

    // Called as a function, String converts its argument to text; constructed natively, it makes a
    // new string that has a property table whose prototype is the String class's prototype.
    EXPECT_EQ(describe(call("String")), "\"\"");
    EXPECT_EQ(describe(call("String", {I(5)})), "\"5\"");
    Value q = u(u"q"), made;
    std::vector<Value> block = block_of({q});
    ASSERT_EQ(construct_native(interp(), &cls, block.data(), &made), 1);
    EXPECT_EQ(made.tag, TAG_STRING);
    EXPECT_NE(made.s, q.s);
    ASSERT_NE(made.s->props, nullptr);
    EXPECT_EQ(obj_proto(made.s->props), interp()->classes[TAG_STRING]->prototype);
    std::vector<Value> none = block_of({});
    ASSERT_EQ(construct_native(interp(), &cls, none.data(), &made), 1);
    EXPECT_EQ(describe(made), "\"\"");

    // length reads the string length; a write to it is accepted without error, changes nothing and
    // records nothing in the context's trace.
    uint32_t length = intern(interp(), "length");
    Value n;
    get_member(interp(), &abc, length, &n);
    EXPECT_EQ(n.i, 3);
    set_member(interp(), &abc, length, I(1)); // accepted and ignored
    get_member(interp(), &abc, length, &n);
    EXPECT_EQ(n.i, 3);
    EXPECT_TRUE(ctx->trace.empty());
}

// A stand-in for RegExp objects: instances of "FakeRe" answer every form, naming the call.
struct FakeRegExp {
    // Any value that is_instance_of accepts as "FakeRe" counts as a RegExp here.
    static bool is_regexp(Interp* interp, const Value* v) {
        return is_instance_of(interp, v, "FakeRe");
    }
    static void answer(Interp* interp, Value* out, const std::string& what) {
        make_string_ansi(interp, out, what);
    }
    // Each form answers with a string naming itself and its arguments, so a test can tell which
    // operation ran and with what.
    static void match(Interp* interp, const Value* str, const Value*, Value* out) {
        answer(interp, out, "match " + string_to_std(str));
    }
    static void replace(Interp* interp, const Value* str, const Value*, const Value* r,
                        Value* out) {
        answer(interp, out, "replace " + string_to_std(str) + " " + string_to_std(r));
    }
    static void search(Interp* interp, const Value* str, const Value*, Value* out) {
        answer(interp, out, "search " + string_to_std(str));
    }
    static void split(Interp* interp, const Value* str, const Value*, int64_t limit, Value* out) {
        answer(interp, out, "split " + string_to_std(str) + " " + std::to_string(limit));
    }
};

// The registration under key 8 is replaced by one that only adds a plain FakeRe class, and the
// context is rebuilt so that registry takes effect.
TEST_F(Strings, RegExpFormsGoThroughTheInstalledOperations) {
    registry.set(8, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        register_global_class(interp, "FakeRe", cls);
    });
    ctx = std::make_unique<TestContext>(&registry);
    // Static storage keeps the table alive for the rest of the test after its address is handed to
    // the interpreter.
    static const StringRegExpOps ops = {FakeRegExp::is_regexp, FakeRegExp::match,
                                        FakeRegExp::replace, FakeRegExp::search, FakeRegExp::split};
    // The class object itself is used as the RegExp-like argument; the results below show
    // is_regexp accepts it.
    Value re = global("FakeRe");
    // Without the operations a RegExp-like value is just another argument.
    EXPECT_EQ(describe(method(u(u"ab"), "match", {re})), "[]");
    set_string_regexp_ops(interp(), &ops);
    EXPECT_EQ(describe(method(u(u"ab"), "match", {re})), "\"match ab\"");
    EXPECT_EQ(describe(method(u(u"ab"), "replace", {re, u(u"r")})), "\"replace ab r\"");
    // A non-string replacement gives "" before the replace operation is reached.
    EXPECT_EQ(describe(method(u(u"ab"), "replace", {re, I(1)})), "\"\"");
    EXPECT_EQ(describe(method(u(u"ab"), "search", {re})), "\"search ab\"");
    // Without a limit, split passes INT32_MAX to the operation; a given limit, even -3, is passed
    // unchanged.
    EXPECT_EQ(describe(method(u(u"ab"), "split", {re})), "\"split ab 2147483647\"");
    EXPECT_EQ(describe(method(u(u"ab"), "split", {re, I(-3)})), "\"split ab -3\"");
    // A plain string argument still gets the plain match, even with the operations installed.
    EXPECT_EQ(describe(method(u(u"ab"), "match", {u(u"a")})), "[]");
    set_string_regexp_ops(interp(), nullptr);
    EXPECT_EQ(describe(method(u(u"ab"), "search", {re})), "-1");
}

// An argument whose toString (a script function) grows the receiver in place, so that its
// buffer moves, and makes garbage while every safepoint collects.
TEST_F(Strings, ArgumentConversionMayChangeTheReceiver) {
    // A threshold of 0 makes every safepoint collect, so the garbage made in grow is collected
    // while the String method is still running.
    interp()->gc_threshold = 0;
    ImageBuilder b;
    uint32_t str = b.sym("s"), junk = b.sym("junk"), x = b.str(u"x"), z = b.str(u"Z");
    b.function("grow");
    // The expected strings show this writes character code 90 ('Z') at index 40 of the global s,
    // filling the gap with spaces, so "ab" grows to 41 characters.
    b.op(OP_PUSHINT, 90).op(OP_LDGLOBAL, int32_t(str)).op(OP_PUSHINT, 40).op(OP_SETELEM);
    // Ten concatenations, each stored in the global junk, make garbage for the collections to
    // reclaim.
    for (int i = 0; i < 10; ++i)
        b.op(OP_PUSHCONST, int32_t(x))
            .op(OP_PUSHCONST, int32_t(x))
            .op(OP_ADD)
            .op(OP_STGLOBAL, int32_t(junk));
    b.op(OP_PUSHCONST, int32_t(z)).op(OP_RET);
    b.function(".main");
    b.op(OP_PUSHUNDEF).op(OP_RET);
    std::vector<uint8_t> bytes = b.build("grow.kps");
    auto image = image_from_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(image && run_image(interp(), image.get())) << interp()->message;

    // The receiver is stored in the global s so grow can reach it, and o's toString is grow, so
    // converting o grows the receiver.
    auto fresh = [&] {
        Value s = u(u"ab");
        global("s") = s;
        Value o = make_object(obj_new(interp()));
        obj_put(interp(), o.obj, SYM_TOSTRING, global("grow"));
        global("o") = o;
        return std::pair{s, o};
    };
    std::u16string grown = u"ab" + std::u16string(38, u' ') + u"Z";
    auto [s1, o1] = fresh();
    // The result is the grown receiver plus the converted "Z", so concat reads the receiver only
    // after converting the argument.
    EXPECT_EQ(std::u16string(string_view_of(method(s1, "concat", {o1}).s)), grown + u"Z");
    auto [s2, o2] = fresh();
    // The needle "Z" is found at 40, a position that exists only in the grown receiver.
    EXPECT_EQ(method(s2, "indexOf", {o2}).i, 40);
    auto [s3, o3] = fresh();
    EXPECT_EQ(method(s3, "lastIndexOf", {o3}).i, 40);
    auto [s4, o4] = fresh();
    // Worked length: 9 for `<A NAME="`, 1 for Z, 2 for `">`, 41 for the grown receiver and 4 for
    // `</A>`, 57 in all.
    EXPECT_EQ(method(s4, "anchor", {o4}).s->length, 57u);
}

} // namespace
} // namespace kelpo
