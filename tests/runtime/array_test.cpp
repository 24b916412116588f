// Arrays: the element routines, the Array class's hooks and methods, member access on arrays,
// the dense form against the chain order of the sparse form, and their safety against huge
// lengths, cycles and re-entrant comparators.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "image_builder.h"
#include "runtime/array.h"
#include "runtime/builtins/registry.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/opcodes.h"
#include "runtime/symbol.h"
#include "runtime/temp_roots.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::ImageBuilder;
using test::TestContext;

struct Arrays : ::testing::Test {
    Arrays() {
        register_runtime_builtins(registry);
        ctx = std::make_unique<TestContext>(&registry);
    }
    Interp* interp() { return *ctx; }
    Value& global(const char* name) { return global_slot(interp(), name); }

    // An array of the given values, kept alive in a global for the test's duration.
    Value arr(std::vector<Value> values, const char* keep = "$kept") {
        Value a;
        array_new(interp(), &a, values.size());
        for (size_t i = 0; i < values.size(); ++i) array_set(interp(), &a, values[i], i);
        global(keep) = a;
        return a;
    }
    Value ints(std::initializer_list<int64_t> xs, const char* keep = "$kept") {
        std::vector<Value> v;
        for (int64_t x : xs) v.push_back(make_int(x));
        return arr(v, keep);
    }
    bool try_method(Value receiver, const char* name, std::vector<Value> args = {}) {
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        return call_method(interp(), &receiver, name, int(block.size()), block.data()) == 1;
    }
    Value method(Value receiver, const char* name, std::vector<Value> args = {}) {
        EXPECT_TRUE(try_method(receiver, name, args)) << name << ": " << interp()->message;
        return interp()->result;
    }
    std::string text(const Value& v) {
        Value s;
        to_string(interp(), &v, &s);
        return string_to_std(&s);
    }
    // "len:e0,e1,..." with holes shown as "_"; checks that no index has two nodes.
    std::string show(const Value& a) {
        std::multiset<uint64_t> seen;
        array_for_each(a.arr, [&](uint64_t i, const Value&) { seen.insert(i); });
        for (uint64_t i : seen) EXPECT_EQ(seen.count(i), 1u) << "index " << i;
        std::string out = std::to_string(a.arr->length) + ":";
        for (uint64_t i = 0; i < a.arr->length && i < 64; ++i) {
            if (i) out += ",";
            const Value* e = array_get(interp(), &a, i);
            out += e ? text(*e) : "_";
        }
        return out;
    }
    Value str(std::string_view s) { return ctx->str(s); }
    Value make_str(std::string_view s) { return ctx->str(s); }

    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

TEST_F(Arrays, ElementRoutines) {
    Value a;
    array_new(interp(), &a, 3);
    EXPECT_EQ(a.arr->length, 3u);
    EXPECT_EQ(a.arr->props, nullptr);
    EXPECT_EQ(array_get(interp(), &a, 0), nullptr);
    // Indices 1, 128 and 255 share chain 1; 2^40 is far beyond the length.
    for (uint64_t i : {1ull, 128ull, 255ull, 1ull << 40})
        array_set(interp(), &a, make_int(int64_t(i)), i);
    array_set(interp(), &a, make_int(7), 128); // overwrites in place
    EXPECT_EQ(a.arr->length, 3u);              // stores never change the length
    EXPECT_EQ(array_get(interp(), &a, 128)->i, 7);
    EXPECT_EQ(array_get(interp(), &a, 1ull << 40)->i, int64_t(1) << 40);
    EXPECT_EQ(array_element_count(a.arr), 4u);
    array_remove(interp(), &a, 255);
    array_remove(interp(), &a, 255);
    EXPECT_EQ(array_get(interp(), &a, 255), nullptr);
    EXPECT_EQ(array_element_count(a.arr), 3u);
    Value not_array = make_int(1);
    EXPECT_EQ(array_get(interp(), &not_array, 0), nullptr);
    array_set(interp(), &not_array, make_int(1), 0); // ignored

    Value b = ints({10, 11, 12, 13});
    array_delete_shift(interp(), &b, 1);
    EXPECT_EQ(show(b), "3:10,12,13");
    array_delete_shift(interp(), &b, 3); // at the length: nothing
    EXPECT_EQ(show(b), "3:10,12,13");
    array_shift_indices(interp(), &b, 2);
    EXPECT_EQ(show(b), "5:_,_,10,12,13");
    array_shift_indices(interp(), &b, -1);
    EXPECT_EQ(show(b), "4:_,10,12,13");

    Value c = ints({1, 2});
    array_copy_into(interp(), &b, &c, 1);
    EXPECT_EQ(show(c), "2:1,2"); // copying does not touch the length
    c.arr->length = 5;
    EXPECT_EQ(show(c), "5:1,2,10,12,13");
    array_copy_into(interp(), &c, &c, 5); // into itself
    c.arr->length = 10;
    EXPECT_EQ(show(c), "10:1,2,10,12,13,1,2,10,12,13");
}

TEST_F(Arrays, TruncationBySettingTheLength) {
    struct Case {
        uint64_t length, new_length;
        uint64_t kept;
    } cases[] = {{10, 4, 4}, {300, 5, 5}, {300, 299, 299}, {300, 0, 0}, {5, 9, 5}};
    for (const Case& c : cases) {
        Value a;
        array_new(interp(), &a, c.length);
        for (uint64_t i = 0; i < c.length; ++i) array_set(interp(), &a, make_int(int64_t(i)), i);
        array_set_length(interp(), &a, c.new_length);
        EXPECT_EQ(a.arr->length, c.new_length);
        EXPECT_EQ(array_element_count(a.arr), c.kept) << c.length << "->" << c.new_length;
    }
}

TEST_F(Arrays, ConstructionAndLength) {
    Value a = method(global("Array"), "toString");
    EXPECT_EQ(text(a), "[object Array]");
    std::vector<Value> block{make_int(1), make_int(5)};
    ASSERT_EQ(call_value(interp(), "Array", nullptr, 2, block.data()), 1);
    Value five = interp()->result;
    EXPECT_EQ(show(five), "5:_,_,_,_,_");
    EXPECT_EQ(text(method(five, "join", {str("-")})), "----");
    ASSERT_NE(five.arr->props, nullptr); // "__proto__" is the class prototype
    EXPECT_EQ(obj_proto(five.arr->props), interp()->classes[TAG_ARRAY]->prototype);

    std::vector<Value> blocks[] = {
        {make_int(2), make_int(1), str("x")},
        {make_int(1), str("3")},
        {make_int(1), make_float(3.0)},
        {make_int(0)},
    };
    const char* shown[] = {"2:1,x", "1:3", "1:3", "0:"};
    for (size_t i = 0; i < std::size(blocks); ++i) {
        Value out;
        ASSERT_EQ(construct_native(interp(), &global("Array"), blocks[i].data(), &out), 1);
        EXPECT_EQ(show(out), shown[i]);
    }

    // "length": integers and non-negative floats set it, anything else is ignored.
    Value b = ints({1, 2, 3});
    uint32_t len = intern(interp(), "length");
    Value r;
    get_member(interp(), &b, len, &r);
    EXPECT_EQ(r.i, 3);
    set_member(interp(), &b, len, make_int(1));
    EXPECT_EQ(show(b), "1:1");
    set_member(interp(), &b, len, make_float(3.9));
    EXPECT_EQ(show(b), "3:1,_,_");
    for (Value ignored : {make_float(-1.0), str("9"), make_nan(), make_null()})
        set_member(interp(), &b, len, ignored);
    EXPECT_EQ(b.arr->length, 3u);
    get_member(interp(), &global("Array"), len, &r);
    EXPECT_EQ(r.i, 1);
    EXPECT_TRUE(ctx->trace.empty());

    // Other members live in the array's own table.
    set_member(interp(), &b, intern(interp(), "tag"), make_int(9));
    get_member(interp(), &b, intern(interp(), "tag"), &r);
    EXPECT_EQ(r.i, 9);
}

struct MethodCase {
    std::vector<int64_t> array;
    const char* name;
    std::vector<Value> args;
    const char* result; // text of the returned value ("undefined" for none)
    const char* after;  // the receiver afterwards, as `show` gives it
};

TEST_F(Arrays, MethodTable) {
    const Value u = make_undefined();
    const MethodCase cases[] = {
        {{1, 2, 3}, "join", {}, "1,2,3", "3:1,2,3"},
        {{1, 2, 3}, "join", {u}, "1undefined2undefined3", "3:1,2,3"},
        {{1, 2, 3}, "toString", {make_str("-")}, "1,2,3", "3:1,2,3"},
        {{}, "join", {}, "", "0:"},
        {{1, 2}, "concat", {make_int(3), make_str("x")}, "1,2,3,x", "2:1,2"},
        {{1, 2}, "pop", {}, "2", "1:1"},
        {{}, "pop", {}, "undefined", "0:"},
        {{1}, "push", {make_int(2), make_int(3)}, "3", "3:1,2,3"},
        {{1, 2, 3}, "reverse", {}, "undefined", "3:3,2,1"},
        {{1, 2, 3}, "shift", {}, "1", "2:2,3"},
        {{}, "shift", {}, "undefined", "0:"},
        {{1, 2, 3, 4}, "slice", {make_int(3), make_int(1)}, "2,3", "4:1,2,3,4"},
        {{1, 2, 3}, "slice", {make_int(-2)}, "2,3", "3:1,2,3"},
        {{1, 2, 3}, "slice", {make_int(-9), make_int(-9)}, "", "3:1,2,3"},
        {{1, 2}, "slice", {make_int(1), make_int(4)}, "2,,", "2:1,2"},   // end not clamped
        {{1, 2, 3}, "slice", {make_float(1.0)}, "1,2,3", "3:1,2,3"},     // floats don't count
        {{1, 2, 3}, "slice", {make_int(0x100000001)}, "2,3", "3:1,2,3"}, // low 32 bits
        {{1, 2, 3, 4, 5}, "splice", {make_int(1), make_int(2), make_str("a")}, "2,3", "4:1,a,4,5"},
        {{1, 2, 3, 4, 5}, "splice", {make_int(2)}, "3,4,5", "2:1,2"},
        {{1, 2, 3}, "splice", {make_int(-1), make_int(5)}, "3", "2:1,2"},
        {{1, 2, 3},
         "splice",
         {make_int(1), make_int(-4), make_int(8), make_int(9)},
         "",
         "5:1,8,9,2,3"},
        {{1, 2}, "splice", {make_int(7), make_int(0), make_int(9)}, "", "3:1,2,9"},
        {{1, 2, 3}, "splice", {}, "1,2,3", "0:"},
        {{9}, "unshift", {make_int(1), make_int(2), make_int(3)}, "4", "4:3,2,1,9"},
        {{3, 1, 2}, "sort", {}, "undefined", "3:1,2,3"},
        {{10, 9, 1}, "sort", {}, "undefined", "3:1,10,9"},
    };
    for (const MethodCase& c : cases) {
        std::vector<Value> values;
        for (int64_t x : c.array) values.push_back(make_int(x));
        Value a = arr(values);
        Value r = method(a, c.name, c.args);
        EXPECT_EQ(r.tag == TAG_UNDEFINED ? "undefined" : text(r), c.result) << c.name;
        EXPECT_EQ(show(a), c.after) << c.name;
    }
}

TEST_F(Arrays, HolesAndUndefinedElements) {
    Value a = arr({make_undefined(), make_int(1)});
    array_set_length(interp(), &a, 4);
    array_set(interp(), &a, make_int(5), 3);
    EXPECT_EQ(text(method(a, "join")), "undefined,1,,5");
    // concat copies holes as holes, at their offsets.
    Value c = method(a, "concat", {a, make_int(7)});
    EXPECT_EQ(show(c), "9:undefined,1,_,5,undefined,1,_,5,7");
    // Sorting gathers the holes at the end and puts undefined last among the elements.
    Value s = arr({make_int(3), make_undefined(), make_str("b"), make_int(1)});
    array_set_length(interp(), &s, 6);
    array_set(interp(), &s, make_str("a"), 5);
    array_remove(interp(), &s, 0);
    method(s, "sort");
    EXPECT_EQ(show(s), "6:1,a,b,undefined,_,_");
    // A popped hole yields undefined; a shifted one too.
    Value h;
    array_new(interp(), &h, 2);
    global("$h") = h;
    EXPECT_EQ(method(h, "pop").tag, TAG_UNDEFINED);
    EXPECT_EQ(method(h, "shift").tag, TAG_UNDEFINED);
    EXPECT_EQ(h.arr->length, 0u);
    // Reversing moves holes too.
    Value r = ints({1, 2});
    array_set_length(interp(), &r, 3);
    method(r, "reverse");
    EXPECT_EQ(show(r), "3:_,2,1");
}

TEST_F(Arrays, UnknownMethodsAreNotHandled) {
    Value a = ints({1});
    EXPECT_FALSE(try_method(a, "valueOf"));
    EXPECT_STREQ(interp()->message, "Warning: unknown method \"valueOf\"");
    EXPECT_FALSE(try_method(global("Array"), "join"));
}

TEST_F(Arrays, SortStabilityAndComparatorResults) {
    // A native comparator that compares the integer part of x / 10 and answers with the
    // value kind chosen by `mode`.
    static int mode = 0;
    registry.set(20, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        cls->call = [](Interp*, NativeClass*, void*, Value* out, Value* args) {
            int64_t d = args[1].i / 10 - args[2].i / 10;
            if (mode == 0) *out = make_int(d * 1000000000000);
            if (mode == 1) *out = make_float(double(d) / 4);
            if (mode == 2) *out = d ? make_float(d > 0 ? __builtin_nan("") : 1.0) : make_float(0);
        };
        register_global_class(interp, "ByTens", cls);
    });
    ctx = std::make_unique<TestContext>(&registry);
    for (mode = 0; mode < 2; ++mode) {
        Value a = ints({31, 12, 35, 11, 30, 19});
        method(a, "sort", {global("ByTens")});
        EXPECT_EQ(show(a), "6:12,11,19,31,35,30") << mode; // equal keys keep their order
    }
    mode = 2; // NaN counts as less: 31 vs 12 says "less", so nothing moves past 31
    Value a = ints({31, 12});
    method(a, "sort", {global("ByTens")});
    EXPECT_EQ(show(a), "2:31,12");
}

TEST_F(Arrays, MemberAccessOnArrays) {
    Value a = ints({1, 2, 3});
    Value out;
    struct {
        Value key;
        const char* text;
    } reads[] = {{make_int(1), "2"},
                 {make_float(2.9), "3"},
                 {make_int(3), "undefined"},
                 {make_int(0x100000002), "3"}, // low 32 bits
                 {make_int(-1), "undefined"}};
    for (auto& r : reads) {
        get_element(interp(), &a, &r.key, &out);
        EXPECT_EQ(text(out), r.text);
    }
    EXPECT_TRUE(ctx->trace.empty());
    Value key = str("1");
    get_element(interp(), &a, &key, &out);
    EXPECT_EQ(out.tag, TAG_UNDEFINED);
    set_element(interp(), &a, &key, make_int(1));
    EXPECT_EQ(ctx->trace, (std::vector<std::string>{"Warning: invalid index for operator []",
                                                    "Warning: invalid index for operator []"}));

    Value k5 = make_float(5.5);
    set_element(interp(), &a, &k5, make_int(6));
    EXPECT_EQ(show(a), "6:1,2,3,_,_,6");
    Value k0 = make_int(0);
    set_element(interp(), &a, &k0, make_int(0));
    EXPECT_EQ(show(a), "6:0,2,3,_,_,6");
    Value big = make_int(-1); // index 2^32 - 1: the largest a script can reach
    set_element(interp(), &a, &big, make_int(8));
    EXPECT_EQ(a.arr->length, 0x100000000u);

    Value b = ints({1, 2, 3});
    delete_element(interp(), &b, &k0);
    EXPECT_EQ(show(b), "2:2,3");
    Value f = make_float(0.0);
    delete_element(interp(), &b, &f); // only integer keys delete
    EXPECT_EQ(show(b), "2:2,3");
}

TEST_F(Arrays, EnumerationVisitsEveryIndexBelowTheLength) {
    Value a = ints({5, 6, 7}, "a");
    array_remove(interp(), &a, 1);
    auto enum_get = [&](int32_t i, bool want_has) {
        ImageBuilder b;
        uint32_t g = b.sym("a");
        b.function(".main");
        b.op(OP_LDGLOBAL, int32_t(g)).op(OP_PUSHINT, i).op(OP_ENUMGET);
        b.op(want_has ? OP_SLIDE : OP_POP, 1).op(OP_RET);
        std::vector<uint8_t> bytes = b.build("enum.kps");
        auto image = image_from_memory(bytes.data(), bytes.size());
        EXPECT_TRUE(image && run_image(interp(), image.get())) << interp()->message;
        return text(interp()->result);
    };
    EXPECT_EQ(enum_get(0, false), "5");
    EXPECT_EQ(enum_get(1, false), "undefined"); // a hole
    EXPECT_EQ(enum_get(1, true), "true");
    EXPECT_EQ(enum_get(2, false), "7");
    EXPECT_EQ(enum_get(3, true), "false");
    EXPECT_EQ(enum_get(-1, true), "false");
}

// Array literals reach the constructor with their element count negated: [5] holds 5, while
// any other constructor sees the plain count.
TEST_F(Arrays, LiteralsPassANegatedCount) {
    auto literal = [&](const char* ctor, std::vector<int32_t> elements) {
        ImageBuilder b;
        uint32_t c = b.sym(ctor);
        b.function("F"); // a script constructor: returns its argument count
        b.op(OP_LDARG, 1).op(OP_RET);
        b.function(".main");
        for (size_t i = elements.size(); i-- > 0;) b.op(OP_PUSHINT, elements[i]);
        int32_t n = int32_t(elements.size());
        b.op(OP_PUSHINT, -n).op(OP_LDGLOBAL, int32_t(c)).op(OP_NEW).op(OP_SWAP);
        b.op(OP_SLIDE, n + 2).op(OP_RET);
        std::vector<uint8_t> bytes = b.build("literal.kps");
        auto image = image_from_memory(bytes.data(), bytes.size());
        EXPECT_TRUE(image && run_image(interp(), image.get())) << interp()->message;
        return interp()->result;
    };
    EXPECT_EQ(show(literal("Array", {5})), "1:5");
    EXPECT_EQ(show(literal("Array", {1, 2, 3})), "3:1,2,3");
    EXPECT_EQ(show(literal("Array", {})), "0:");
    EXPECT_EQ(literal("Object", {}).tag, TAG_OBJECT);
    EXPECT_EQ(literal("Number", {4}).i, 4);
    EXPECT_EQ(text(literal("F", {4, 5})), "[object Object]");
}

TEST_F(Arrays, HugeLengthsCostOnlyTheElementsThatExist) {
    uint32_t len = intern(interp(), "length");
    Value a = ints({1, 2});
    set_member(interp(), &a, len, make_float(1e18));
    EXPECT_EQ(a.arr->length, 1000000000000000000u);
    EXPECT_EQ(text(method(a, "join", {str("")})), "12");
    EXPECT_FALSE(try_method(a, "join"));
    EXPECT_STREQ(interp()->message, "Runtime error: Out of memory");
    EXPECT_FALSE(try_method(a, "toString"));
    method(a, "reverse");
    EXPECT_EQ(array_get(interp(), &a, 999999999999999999u)->i, 1);
    EXPECT_EQ(array_get(interp(), &a, 999999999999999998u)->i, 2);
    method(a, "sort");
    EXPECT_EQ(array_get(interp(), &a, 0)->i, 1);
    EXPECT_EQ(array_get(interp(), &a, 1)->i, 2);
    EXPECT_EQ(a.arr->length, 1000000000000000000u);
    Value s = method(a, "slice", {make_int(0), make_int(2000000000)});
    EXPECT_EQ(s.arr->length, 2000000000u);
    EXPECT_EQ(array_element_count(s.arr), 2u);
    Value c = method(a, "concat", {a, a});
    EXPECT_EQ(c.arr->length, 3000000000000000000u);
    EXPECT_EQ(array_element_count(c.arr), 6u);
    Value sp = method(a, "splice", {make_int(1)});
    EXPECT_EQ(sp.arr->length, 999999999999999999u);
    EXPECT_EQ(a.arr->length, 1u);
    set_member(interp(), &a, len, make_float(1e30)); // saturates
    EXPECT_EQ(a.arr->length, UINT64_MAX);
    EXPECT_EQ(method(a, "push", {make_int(1)}).i, -1); // past the push limit: nothing stored
    EXPECT_EQ(array_element_count(a.arr), 1u);

    std::vector<Value> block{make_int(1), make_int(-1)};
    Value neg;
    ASSERT_EQ(construct_native(interp(), &global("Array"), block.data(), &neg), 1);
    global("$neg") = neg;
    EXPECT_EQ(neg.arr->length, UINT64_MAX);
    EXPECT_EQ(text(method(neg, "join", {str("")})), "");
    EXPECT_FALSE(try_method(neg, "join"));
    EXPECT_EQ(method(neg, "pop").tag, TAG_UNDEFINED);
    EXPECT_EQ(method(neg, "slice", {make_int(-5)}).arr->length, 5u);
}

TEST_F(Arrays, JoiningACycleIsAStackOverflow) {
    Value a = ints({1, 2});
    array_set(interp(), &a, a, 1);
    EXPECT_FALSE(try_method(a, "join"));
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
    EXPECT_FALSE(try_method(a, "toString"));
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
    // Afterwards the array joins normally again once the cycle is broken.
    array_set(interp(), &a, make_int(2), 1);
    EXPECT_EQ(text(method(a, "join")), "1,2");

    // Deep nesting within the limit works; beyond it, the same error.
    auto nest = [&](int depth) {
        Value inner = ints({7}, "$nest");
        for (int i = 1; i < depth; ++i) inner = arr({inner}, "$nest");
        return inner;
    };
    EXPECT_EQ(text(method(nest(500), "join")), "7");
    EXPECT_FALSE(try_method(nest(600), "join"));
    EXPECT_STREQ(interp()->message, "Runtime error: stack overflow");
    // An array nested twice (not a cycle) is fine.
    Value leaf = ints({1}, "$leaf");
    EXPECT_EQ(text(method(arr({leaf, leaf}), "join", {str("+")})), "1+1");
}

TEST_F(Arrays, NestedArraysSurviveCollections) {
    Value chain = ints({0}, "$chain");
    for (int i = 1; i < 50000; ++i) chain = arr({make_int(i), chain}, "$chain");
    global("$kept") = make_undefined();
    gc_collect(interp(), nullptr, interp()->saved_sp);
    gc_collect(interp(), nullptr, interp()->saved_sp);
    Value v = chain;
    for (int i = 49999; i > 0; --i) {
        ASSERT_EQ(array_get(interp(), &v, 0)->i, i);
        v = *array_get(interp(), &v, 1);
    }
    Value props = make_object(ensure_props(interp(), chain));
    EXPECT_EQ(props.obj, chain.arr->props);
    gc_collect(interp(), nullptr, interp()->saved_sp);
    EXPECT_EQ(obj_proto(chain.arr->props), interp()->classes[TAG_ARRAY]->prototype);
}

// A script comparator that empties the array it sorts, makes garbage and compares numbers;
// every call ends with a collection.
TEST_F(Arrays, SortSurvivesAComparatorThatMutatesAndCollects) {
    interp()->gc_threshold = 0;
    ImageBuilder b;
    uint32_t a = b.sym("a"), length = b.sym("length"), junk = b.sym("junk"), s = b.str(u"x"),
             k = b.sym("k");
    b.function("cmp");
    b.op(OP_LDARG, 1).op(OP_ADD2).op(OP_ADJARGS, 4);
    b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(a)).op(OP_SETPROP, int32_t(length));
    b.op(OP_PUSHCONST, int32_t(s)).op(OP_PUSHCONST, int32_t(s)).op(OP_ADD);
    b.op(OP_STGLOBAL, int32_t(junk));
    b.op(OP_LDARG, 2).op(OP_GETPROP, int32_t(k)).op(OP_LDARG, 3).op(OP_GETPROP, int32_t(k));
    b.op(OP_SUB).op(OP_RET);
    b.function("thrower");
    b.op(OP_PUSHCONST, int32_t(s)).op(OP_THROW);
    b.function(".main");
    b.op(OP_PUSHUNDEF).op(OP_RET);
    std::vector<uint8_t> bytes = b.build("sort.kps");
    auto image = image_from_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(image && run_image(interp(), image.get())) << interp()->message;

    std::vector<Value> values;
    for (int i = 0; i < 300; ++i) {
        Value o = make_object(obj_new(interp()));
        obj_put(interp(), o.obj, intern(interp(), "k"), make_int((i * 37) % 300));
        values.push_back(o);
    }
    Value arr_value = arr(values, "a");
    values.clear();
    method(arr_value, "sort", {global("cmp")});
    // The comparator emptied the array; the sorted elements are stored back all the same.
    EXPECT_EQ(arr_value.arr->length, 0u);
    EXPECT_EQ(array_element_count(arr_value.arr), 300u);
    for (uint64_t i = 0; i < 300; ++i) {
        Value v;
        ASSERT_TRUE(
            obj_get(interp(), array_get(interp(), &arr_value, i)->obj, intern(interp(), "k"), &v));
        EXPECT_EQ(v.i, int64_t(i));
    }

    // A comparator that throws ends the sort, its throw reaching the caller as a throw (here
    // the protected call: its text), and leaves the array as it was.
    Value t = ints({2, 1});
    EXPECT_FALSE(try_method(t, "sort", {global("thrower")}));
    EXPECT_STREQ(interp()->message, "x");
    EXPECT_EQ(show(t), "2:2,1");
}

// ---- the dense form ------------------------------------------------------------------------

// A native comparator of x / 1000: elements with equal thousands compare equal, so the order
// they end in shows the order the sort started from (the chain order).
void register_by_tens(ClassRegistry& registry) {
    registry.set(20, [](Interp* interp) {
        NativeClass* cls = new_native_class(interp);
        cls->call = [](Interp*, NativeClass*, void*, Value* out, Value* args) {
            *out = make_int(args[1].i / 1000 - args[2].i / 1000);
        };
        register_global_class(interp, "ByThousands", cls);
    });
}

struct DenseArrays : Arrays {
    DenseArrays() {
        register_by_tens(registry);
        ctx = std::make_unique<TestContext>(&registry);
    }
    // "length|index=value ..." in chain order: everything a script can learn of the array,
    // the order of equal elements after a sort included.
    std::string chain_order(const Value& a) {
        std::string out = std::to_string(a.arr->length) + "|";
        array_for_each(a.arr, [&](uint64_t i, const Value& v) {
            out += std::to_string(i) + "=" + text(v) + " ";
        });
        return out;
    }
    // c[k] = v as the execution loop does it.
    void store(const Value& c, int64_t k, const Value& v) {
        Value key = make_int(k);
        if (!array_fast_set(c, key, v)) set_element(interp(), &c, &key, v);
    }

    // Runs `steps` random operations on one array, with sizes around and beyond the chain
    // count, and returns what each step left (the array, and any array a method returned).
    std::vector<std::string> random_run(unsigned seed, int steps, int* dense_steps) {
        std::mt19937 rng(seed);
        auto pick = [&](int64_t n) { return n > 0 ? int64_t(rng() % uint64_t(n)) : 0; };
        Value a = ints({}, "$a");
        int64_t next = 0; // element values, all distinct
        std::vector<std::string> log;
        *dense_steps = 0;
        for (int step = 0; step < steps; ++step) {
            int64_t len = int64_t(a.arr->length);
            Value r = make_undefined();
            std::string op;
            switch (pick(14)) {
            case 0: // a run of ascending stores, sometimes starting beyond the end
            case 1: {
                int64_t from = len + (pick(4) == 0 ? pick(3) : 0), n = 1 + pick(300);
                for (int64_t i = 0; i < n; ++i) store(a, from + i, make_int(next++));
                op = "fill";
                break;
            }
            case 2: { // a run of descending stores
                int64_t n = 1 + pick(200);
                for (int64_t i = n; i-- > 0;) store(a, len + i, make_int(next++));
                op = "fill down";
                break;
            }
            case 3: store(a, pick(len + 3), make_int(next++)), op = "store"; break;
            case 4: r = method(a, "push", {make_int(next++), make_int(next++)}), op = "push"; break;
            case 5: r = method(a, "pop"), op = "pop"; break;
            case 6: r = method(a, "shift"), op = "shift"; break;
            case 7: {
                std::vector<Value> args;
                for (int64_t i = 1 + pick(3); i > 0; --i) args.push_back(make_int(next++));
                r = method(a, "unshift", args), op = "unshift";
                break;
            }
            case 8: {
                std::vector<Value> args{make_int(pick(len + 2) - 1), make_int(pick(len / 2 + 2))};
                for (int64_t i = pick(3); i > 0; --i) args.push_back(make_int(next++));
                r = method(a, "splice", args), op = "splice";
                break;
            }
            case 9: r = method(a, "reverse"), op = "reverse"; break;
            case 10: r = method(a, "sort", {global("ByTens")}), op = "sort"; break;
            case 11: {
                Value k = make_int(pick(len + 1));
                delete_element(interp(), &a, &k), op = "delete";
                break;
            }
            case 12:
                set_member(interp(), &a, intern(interp(), "length"), make_int(pick(len + 20)));
                op = "length";
                break;
            case 13:
                r = pick(2) ? method(a, "concat", {a}) : method(a, "slice", {make_int(pick(len))});
                op = "copy";
                break;
            }
            if (array_is_dense(a.arr) && a.arr->count) ++*dense_steps;
            std::string entry = op + ": " + chain_order(a);
            if (r.tag == TAG_ARRAY)
                entry += " -> " + chain_order(r);
            else if (r.tag != TAG_UNDEFINED)
                entry += " -> " + text(r);
            log.push_back(entry);
            if (step % 16 == 0) gc_collect(interp(), nullptr, interp()->saved_sp);
        }
        return log;
    }
};

TEST_F(DenseArrays, EveryOperationKeepsTheChainOrderOfTheSparseForm) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        int dense_steps = 0, sparse_steps = 0;
        std::vector<std::string> dense = random_run(seed, 150, &dense_steps);
        std::vector<std::string> sparse;
        {
            ctx = std::make_unique<TestContext>(&registry);
            interp()->dense_arrays = false; // the sparse form only, to compare against
            sparse = random_run(seed, 150, &sparse_steps);
        }
        ctx = std::make_unique<TestContext>(&registry);
        EXPECT_EQ(sparse_steps, 0);
        EXPECT_GT(dense_steps, 10) << "seed " << seed;  // the dense form was really exercised
        EXPECT_LT(dense_steps, 150) << "seed " << seed; // and so was the sparse one
        ASSERT_EQ(dense.size(), sparse.size());
        for (size_t i = 0; i < dense.size(); ++i)
            ASSERT_EQ(dense[i], sparse[i]) << "seed " << seed << ", step " << i;
    }
}

// Which arrays take the dense form: the ones whose chains would all run in descending index
// order, or all in ascending order, over [0, n).
TEST_F(DenseArrays, FormFollowsTheChainOrder) {
    auto filled = [&](std::vector<int64_t> order) {
        Value a = ints({}, "$f");
        for (int64_t i : order) store(a, i, make_int(i));
        return a;
    };
    auto range = [](int64_t from, int64_t to) { // inclusive, either direction
        std::vector<int64_t> r;
        for (int64_t i = from;; i += from < to ? 1 : -1) {
            r.push_back(i);
            if (i == to) break;
        }
        return r;
    };
    auto join = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    enum Form { SPARSE, DESCENDING, ASCENDING };
    auto form = [](const Value& a) {
        if (!array_is_dense(a.arr)) return SPARSE;
        return a.arr->order & kArrayAscending ? ASCENDING : DESCENDING;
    };
    struct Case {
        const char* what;
        std::vector<int64_t> order;
        Form form;
    } cases[] = {
        {"ascending", range(0, 99999), DESCENDING},
        {"descending", range(99999, 0), ASCENDING},
        {"descending within one chain each", range(126, 0), DESCENDING},
        {"a hole", join(range(0, 9), {11}), SPARSE},
        {"a hole filled", join(range(0, 9), {11, 10}), DESCENDING},
        {"two holes filled later on", join({1, 0}, range(2, 400)), DESCENDING},
        {"a chain of each order", join(range(0, 127), join({255}, range(128, 254))), SPARSE},
        {"ascending, then descending", join(range(0, 199), range(399, 200)), SPARSE},
    };
    for (const Case& c : cases) {
        Value a = filled(c.order);
        EXPECT_EQ(form(a), c.form) << c.what;
        EXPECT_EQ(a.arr->count, c.order.size()) << c.what;
        if (c.form != SPARSE) {
            EXPECT_EQ(a.arr->buckets, nullptr) << c.what; // no chain table
        }
    }
    // Whole-array operations give the dense form back when their result allows it.
    Value a = filled(join(range(0, 127), join({255}, range(128, 254))));
    method(a, "sort");
    EXPECT_EQ(form(a), DESCENDING);
    method(a, "reverse"); // full length: each chain keeps its order
    EXPECT_EQ(form(a), DESCENDING);
    method(a, "shift"); // moving every element by one turns each chain around
    EXPECT_EQ(form(a), ASCENDING);
    method(a, "push", {make_int(1)}); // the new element goes to the head of an ascending chain
    EXPECT_EQ(form(a), SPARSE);
    method(a, "shift"); // chain 0 (254, 0, 127) becomes chain 126 in ascending order: 126, 253
    EXPECT_EQ(form(a), SPARSE);
    method(a, "sort");
    EXPECT_EQ(form(a), DESCENDING);
    set_member(interp(), &a, intern(interp(), "length"), make_int(0));
    EXPECT_EQ(form(a), DESCENDING);
    EXPECT_EQ(a.arr->items, nullptr); // nothing kept for an emptied array
}

// The element pointer may move with a store: a value read from the array and stored into it
// while its block grows is copied first.
TEST_F(DenseArrays, StoringAnElementOfTheSameArrayWhileItGrows) {
    Value a = ints({1, 2, 3, 4});
    // Element 0 is the first thing a freed block loses (the heap links it into a free list).
    for (uint64_t i = 4; i < 200; ++i) array_set(interp(), &a, *array_get(interp(), &a, i % 4), i);
    array_set(interp(), &a, *array_get(interp(), &a, 0), 300); // turns sparse
    a.arr->length = 301;
    EXPECT_FALSE(array_is_dense(a.arr));
    EXPECT_EQ(text(*array_get(interp(), &a, 300)), "1");
    gc_collect(interp(), nullptr, interp()->saved_sp);
    std::string want;
    for (int i = 0; i < 200; ++i) want += std::to_string(i % 4 + 1) + ",";
    want.pop_back();
    EXPECT_EQ(text(method(a, "slice", {make_int(0), make_int(200)})), want);
}

// Equal keys keep the chain order of the elements, in both forms, on arrays long enough to
// share chains.
TEST_F(DenseArrays, SortStabilityFollowsTheChainOrder) {
    std::vector<int64_t> keys; // keys 0, 1, 2 over and over
    for (int64_t i = 0; i < 300; ++i) keys.push_back((i % 3) * 1000 + i);
    auto sorted = [&] {
        std::vector<Value> values;
        for (int64_t k : keys) values.push_back(make_int(k));
        Value a = arr(values, "$s");
        method(a, "sort", {global("ByThousands")});
        return a;
    };
    Value a = sorted();
    ASSERT_TRUE(array_is_dense(a.arr));
    // Chain order, not index order, decides: chain 0 holds 254, 127, 0 (keys 2, 1, 0), chain 1
    // 255, 128, 1 (keys 0, 2, 1), chain 2 256, 129, 2 (keys 1, 0, 2).
    EXPECT_EQ(text(method(a, "slice", {make_int(0), make_int(4)})), "0,255,129,3");
    std::string dense = chain_order(a), sparse;
    {
        ctx = std::make_unique<TestContext>(&registry);
        interp()->dense_arrays = false; // the sparse form only, to compare against
        sparse = chain_order(sorted());
    }
    ctx = std::make_unique<TestContext>(&registry);
    EXPECT_EQ(dense, sparse);
}

} // namespace
} // namespace kelpo
