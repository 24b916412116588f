// Property tables: order, prototypes, deletion, the name index and positional access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/member.h"
#include "runtime/object.h"
#include "runtime/symbol.h"
#include "runtime/temp_roots.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

struct Objects : ::testing::Test {
    TestContext ctx;
    uint32_t x = intern(ctx, "x"), y = intern(ctx, "y"), z = intern(ctx, "z");
    Value get(PropTable* t, uint32_t key) {
        Value v;
        obj_get(ctx, t, key, &v);
        return v;
    }
    Value elem(PropTable* t, Value key) {
        Value v;
        obj_get_elem(ctx, t, &key, &v);
        return v;
    }
};

TEST_F(Objects, SlotsKeepCreationOrderAndPositionalAccess) {
    PropTable* o = obj_new(ctx);
    obj_put(ctx, o, x, make_int(1));
    obj_put(ctx, o, y, make_int(2));
    obj_put(ctx, o, x, make_int(10)); // overwrite keeps the slot
    EXPECT_EQ(o->count, 2u);
    EXPECT_EQ(elem(o, make_int(0)).i, 10);
    EXPECT_EQ(elem(o, make_int(1)).i, 2);
    EXPECT_EQ(elem(o, ctx.str("y")).i, 2);
    EXPECT_EQ(elem(o, make_int(5)).tag, TAG_UNDEFINED);
    EXPECT_EQ(elem(o, make_float(0.0)).tag, TAG_UNDEFINED); // only integer keys are positions
}

TEST_F(Objects, DeletedSlotsKeepPositionsAndAreReused) {
    PropTable* o = obj_new(ctx);
    obj_put(ctx, o, x, make_int(1));
    obj_put(ctx, o, y, make_int(2));
    obj_build_index(ctx, o);
    obj_delete(ctx, o, x);
    EXPECT_EQ(get(o, x).tag, TAG_UNDEFINED);
    EXPECT_EQ(elem(o, make_int(0)).tag, TAG_UNDEFINED);
    EXPECT_EQ(elem(o, ctx.str("x")).tag, TAG_UNDEFINED); // gone from the index too
    obj_put(ctx, o, z, make_int(3));
    EXPECT_EQ(o->count, 2u);
    EXPECT_EQ(o->slots[0].key, int32_t(z));
    EXPECT_EQ(elem(o, ctx.str("z")).i, 3);
    Value key = make_int(1);
    obj_delete_elem(ctx, o, &key);
    EXPECT_EQ(elem(o, ctx.str("y")).tag, TAG_UNDEFINED);
}

TEST_F(Objects, PrototypeLookupAndShadowing) {
    PropTable* p = obj_new(ctx);
    obj_put(ctx, p, z, make_int(3));
    PropTable* o = obj_new(ctx);
    obj_put(ctx, o, SYM_PROTO, make_object(p));
    EXPECT_EQ(get(o, z).i, 3);
    obj_put(ctx, o, z, make_int(4));
    EXPECT_EQ(get(o, z).i, 4);
    EXPECT_EQ(get(p, z).i, 3);
    // put_property assigns an inherited member into the receiving table only.
    Value ov = make_object(o);
    PropTable* q = obj_new(ctx);
    obj_put(ctx, q, SYM_PROTO, make_object(p));
    Value qv = make_object(q);
    EXPECT_EQ(put_property(ctx, &qv, z, make_int(9)), 1);
    EXPECT_EQ(get(p, z).i, 3);
    EXPECT_EQ(put_property(ctx, &ov, intern(ctx, "missing"), make_int(1)), 0);
}

TEST_F(Objects, PrototypeLoopsEndTheLookup) {
    PropTable* a = obj_new(ctx);
    PropTable* b = obj_new(ctx);
    obj_put(ctx, a, SYM_PROTO, make_object(b));
    obj_put(ctx, b, SYM_PROTO, make_object(a));
    Value v;
    EXPECT_EQ(obj_get(ctx, a, intern(ctx, "nowhere"), &v), 0);
    EXPECT_EQ(v.tag, TAG_UNDEFINED);
}

TEST_F(Objects, StringKeysCreateAndEnumerateInIndexOrder) {
    PropTable* o = obj_new(ctx);
    Value a = ctx.str("a"), b = ctx.str("b"), c = ctx.str("zz");
    obj_put_elem(ctx, o, &a, make_int(1));
    obj_put_elem(ctx, o, &b, make_int(2));
    obj_put_elem(ctx, o, &c, make_int(3));
    EXPECT_EQ(get(o, intern(ctx, "b")).i, 2);
    std::set<std::string> names;
    Value name;
    for (int n = 0; obj_enum_name(ctx, o, n, &name); ++n) names.insert(string_to_std(&name));
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "zz"}));
    EXPECT_EQ(obj_enum_name(ctx, o, 3, &name), 0);
    EXPECT_EQ(obj_enum_name(ctx, o, -1, &name), 0);
    // Index order: bucket by name hash, newest first within a bucket.
    obj_enum_name(ctx, o, 0, &name);
    // Buckets: "zz" -> 58, "a" -> 97, "b" -> 98; creation order was a, b, zz.
    EXPECT_EQ(name_hash("zz") & 127, 58u);
    EXPECT_EQ(string_to_std(&name), "zz");
}

TEST_F(Objects, PositionalStoresGrowButNotWithoutBound) {
    PropTable* o = obj_new(ctx);
    Value k3 = make_int(3), neg = make_int(-1), huge = make_int(2000000000);
    obj_put_elem(ctx, o, &k3, make_int(7));
    EXPECT_EQ(o->count, 4u);
    EXPECT_EQ(o->slots[0].key, int32_t(SYM_PROTO)); // padding slots are keyed "__proto__"
    EXPECT_EQ(elem(o, make_int(3)).i, 7);
    obj_put_elem(ctx, o, &neg, make_int(1));
    EXPECT_EQ(o->count, 4u);
    obj_put_elem(ctx, o, &huge, make_int(1));
    EXPECT_EQ(o->count, 4u);
    ASSERT_EQ(ctx.trace.size(), 1u);
    EXPECT_EQ(ctx.trace[0], "Warning: invalid index for operator []");
}

// Enumeration order against a model: buckets by name hash, and within a bucket the name
// added to the index last comes first; a deleted name that comes back counts as new. Enough
// names to grow the index block, deletions whose entries are handed out again, and a
// collection in between (the index is one block the collector must keep).
TEST_F(Objects, NameIndexOrderThroughGrowthDeletionAndReuse) {
    Value keep = make_object(obj_new(ctx));
    PropTable* o = keep.obj;
    TempRoots roots(ctx);
    roots.add(&keep);
    std::vector<std::pair<std::string, int>> model; // name, time it entered the index
    int clock = 0;
    auto add = [&](const std::string& name) {
        Value k = ctx.str(name);
        obj_put_elem(ctx, o, &k, make_int(clock));
        model.emplace_back(name, clock++);
    };
    auto remove = [&](const std::string& name) {
        Value k = ctx.str(name);
        obj_delete_elem(ctx, o, &k);
        std::erase_if(model, [&](const auto& m) { return m.first == name; });
    };
    for (int i = 0; i < 400; ++i) add("k" + std::to_string(i));
    for (int i = 0; i < 400; i += 3) remove("k" + std::to_string(i));
    gc_collect(ctx, nullptr, nullptr);
    for (int i = 0; i < 400; i += 6) add("k" + std::to_string(i));
    for (int i = 0; i < 50; ++i) add("n" + std::to_string(i));
    std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
        uint32_t ba = name_hash(a.first) & 127, bb = name_hash(b.first) & 127;
        return ba != bb ? ba < bb : a.second > b.second;
    });
    std::vector<std::string> expected, names;
    for (const auto& m : model) expected.push_back(m.first);
    Value name;
    for (int n = 0; obj_enum_name(ctx, o, n, &name); ++n) names.push_back(string_to_std(&name));
    EXPECT_EQ(names, expected);
    for (const auto& m : model) {
        Value k = ctx.str(m.first);
        EXPECT_EQ(elem(o, k).i, m.second) << m.first;
    }
}

TEST_F(Objects, StringElementsReadAndStoreInPlace) {
    static const char16_t kLiteral[] = u"lit";
    Value lit;
    make_string_static(ctx, &lit, kLiteral, 3);
    Value s = ctx.str("ab"), alias = s, out, k;
    k = make_int(1);
    get_element(ctx, &s, &k, &out);
    EXPECT_EQ(out.tag, TAG_INTEGER);
    EXPECT_EQ(out.i, 'b');
    k = make_int(2);
    get_element(ctx, &s, &k, &out);
    EXPECT_EQ(out.tag, TAG_UNDEFINED);
    k = make_int(4);
    set_element(ctx, &s, &k, make_int('A'));
    EXPECT_EQ(string_to_std(&alias), "ab  A"); // every holder of the record sees it
    set_element(ctx, &lit, &k, make_int('A'));
    Value fk = make_float(1.0);
    set_element(ctx, &s, &fk, make_int('A'));
    k = make_int(0);
    set_element(ctx, &s, &k, make_float(1.5));
    k = make_int(4000000000);
    set_element(ctx, &s, &k, make_int('A'));
    EXPECT_EQ(s.s->length, 5u);
    std::vector<std::string> expected = {"Warning: string index out of range",
                                         "Warning: can't change a static string",
                                         "Warning: invalid index for operator []",
                                         "Warning: can't store a non-charactor value to string",
                                         "Warning: invalid index for operator []"};
    EXPECT_EQ(ctx.trace, expected);
}

TEST_F(Objects, MissingMembersWarnOncePerRead) {
    Value o = make_object(obj_new(ctx)), out;
    get_member(ctx, &o, z, &out);
    get_member(ctx, &o, z, &out);
    EXPECT_EQ(out.tag, TAG_UNDEFINED);
    EXPECT_EQ(ctx.trace, (std::vector<std::string>(2, "Warning: using undefined property \"z\"")));
}

// Large tables are looked up through an id index; every answer must be the one the plain
// slot-by-slot rules give. Random operations on tables that grow well past the index
// threshold are checked against a model of those rules after every step: slot keys and
// values (positional reads see them), own lookups, and the prototype.
TEST_F(Objects, LargeTablesAnswerAsTheSlotRulesDo) {
    struct Slot {
        int32_t key;
        int64_t value; // an integer, or -1 - n for protos[n], or INT64_MIN for undefined
    };
    constexpr int64_t kUndef = INT64_MIN;
    PropTable* protos[3] = {obj_new(ctx), obj_new(ctx), obj_new(ctx)};
    auto to_value = [&](int64_t v) {
        if (v == kUndef) return make_undefined();
        if (v < 0) return make_object(protos[-1 - v]);
        return make_int(v);
    };
    auto from_value = [&](const Value& v) -> int64_t {
        if (v.tag == TAG_UNDEFINED) return kUndef;
        if (v.tag == TAG_OBJECT)
            for (int n = 0; n < 3; ++n)
                if (v.obj == protos[n]) return -1 - n;
        return v.i;
    };
    std::vector<uint32_t> keys = {SYM_PROTO};
    for (int k = 0; k < 60; ++k) keys.push_back(intern(ctx, "k" + std::to_string(k)));

    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::srand(seed);
        PropTable* t = obj_new(ctx);
        std::vector<Slot> model;
        auto first = [&](int32_t key) {
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].key == key) return int64_t(i);
            return int64_t(-1);
        };
        for (int step = 0; step < 3000; ++step) {
            uint32_t key = keys[std::rand() % keys.size()];
            int64_t value = std::rand() % 10 == 0 ? -1 - std::rand() % 3 : std::rand() % 1000;
            switch (std::rand() % 6) {
            case 0:
            case 1: { // obj_put: the first slot with the key, else the highest deleted one
                obj_put(ctx, t, key, to_value(value));
                int64_t i = first(int32_t(key));
                for (size_t j = model.size(); i < 0 && j-- > 0;) {
                    if (model[j].key == kDeletedKey) i = int64_t(j);
                }
                if (i < 0) {
                    i = int64_t(model.size());
                    model.push_back({});
                }
                model[i] = {int32_t(key), value};
                break;
            }
            case 2: { // obj_delete
                obj_delete(ctx, t, key);
                int64_t i = first(int32_t(key));
                if (i >= 0) model[i] = {kDeletedKey, kUndef};
                break;
            }
            case 3: { // positional store, sometimes past the end (new slots carry key 0)
                int64_t k = std::rand() % (model.size() + 3);
                Value kv = make_int(k);
                obj_put_elem(ctx, t, &kv, to_value(value));
                if (k >= int64_t(model.size())) model.resize(k + 1, Slot{SYM_PROTO, kUndef});
                model[k].value = value;
                break;
            }
            case 4: { // store by name (never "__proto__": its name-index rules differ)
                if (key == SYM_PROTO) break;
                Value kv = ctx.str(symbol_name(ctx, key));
                obj_put_elem(ctx, t, &kv, to_value(value));
                int64_t i = first(int32_t(key));
                if (i >= 0)
                    model[i].value = value;
                else
                    model.push_back({int32_t(key), value});
                break;
            }
            default: { // delete by position or by name
                if (std::rand() % 2) {
                    int64_t k = std::rand() % (model.size() + 1);
                    Value kv = make_int(k);
                    obj_delete_elem(ctx, t, &kv);
                    if (k < int64_t(model.size()) && model[k].key != kDeletedKey)
                        model[k] = {kDeletedKey, kUndef};
                } else if (key != SYM_PROTO) {
                    Value kv = ctx.str(symbol_name(ctx, key));
                    obj_delete_elem(ctx, t, &kv);
                    int64_t i = first(int32_t(key));
                    if (i >= 0) model[i] = {kDeletedKey, kUndef};
                }
                break;
            }
            }
            ASSERT_EQ(t->count, model.size()) << "seed " << seed << " step " << step;
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(t->slots[i].key, model[i].key) << "seed " << seed << " slot " << i;
                if (model[i].key != kDeletedKey) {
                    ASSERT_EQ(from_value(t->slots[i].value), model[i].value);
                }
            }
            PropTable* proto = nullptr;
            for (const Slot& s : model)
                if (s.key == SYM_PROTO && s.value < 0 && s.value != kUndef)
                    proto = protos[-1 - s.value];
            ASSERT_EQ(obj_proto(t), proto) << "seed " << seed << " step " << step;
            uint32_t probe = keys[1 + std::rand() % (keys.size() - 1)];
            int64_t i = first(int32_t(probe));
            PropSlot* found = obj_find_own(t, probe);
            ASSERT_EQ(found ? found - t->slots : -1, i) << "seed " << seed << " step " << step;
            Value got;
            Value name = ctx.str(symbol_name(ctx, probe));
            obj_get_elem(ctx, t, &name, &got);
            ASSERT_EQ(from_value(got), i >= 0 ? model[i].value : kUndef);
        }
        EXPECT_GT(t->count, 40u); // the index was in use
    }
}

} // namespace
} // namespace kelpo
