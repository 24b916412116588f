// Native instances: dispose on collection and at context end, class data released last.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/heap.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

// What the fixture class observed, shared by every context of a test.
struct Journal {
    // Keyed by Payload id; each id must be seen exactly once.
    std::map<intptr_t, int> disposed; // instance data -> dispose calls
    // Dispose calls with null data; the class object produces one.
    int null_disposals = 0;
    bool class_data_freed = false;
    // Counted once free_user_data has run; it must stay 0 to show class data is released last.
    int disposals_after_class_freed = 0;
    // Counts mark hook calls; each collection that reaches a live instance adds one.
    int marks = 0;
};
Journal* journal = nullptr;

struct Payload {
    intptr_t id;
    // Kept alive only through fixture_mark, since no other root refers to it.
    Value held; // a script value only this instance refers to
};

void fixture_dispose(Interp*, NativeClass*, void* data) {
    // Checked before the null test, so late null-data disposals are counted too.
    if (journal->class_data_freed) journal->disposals_after_class_freed++;
    if (!data) {
        journal->null_disposals++;
        return;
    }
    auto* p = static_cast<Payload*>(data);
    journal->disposed[p->id]++;
    delete p;
}

void fixture_mark(Interp* interp, NativeClass*, void* data) {
    journal->marks++;
    // Reports the held value to the collector; without this, a value reachable only from Payload
    // would be swept.
    if (data) mark_value(interp, static_cast<Payload*>(data)->held);
}

void register_fixture(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->dispose = fixture_dispose;
    cls->mark = fixture_mark;
    // Released only through free_user_data, which also marks the class data as freed for the
    // ordering checks.
    cls->user_data = std::malloc(16);
    cls->free_user_data = [](void* p) {
        journal->class_data_freed = true;
        std::free(p);
    };
    register_global_class(interp, "Fixture", cls);
}

class NativeLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        journal = &log;
        registry.set(3, register_fixture); // any step will do for a fixture
    }
    void TearDown() override { journal = nullptr; }

    static Value make_instance(Interp* interp, intptr_t id) {
        Value v;
        // held starts undefined, so marking it has nothing to reach until a test stores a value.
        make_native(interp, &v, global_class(interp, "Fixture"), new Payload{id, make_undefined()});
        return v;
    }

    Journal log;
    ClassRegistry registry;
};

TEST_F(NativeLifecycle, EveryInstanceIsDisposedExactlyOnceBeforeClassDataIsFreed) {
    {
        TestContext ctx(&registry);
        ASSERT_NE(ctx.interp, nullptr);
        // Some instances are referenced by globals, some are garbage already.
        for (int i = 0; i < 50; ++i) {
            Value v = make_instance(ctx, i);
            // Ids 0, 2, …, 48 go into globals g0 to g48; the 25 odd ids are unreachable.
            if (i % 2 == 0) global_slot(ctx, "g" + std::to_string(i)) = v;
        }
        // Collects the 25 odd instances while the class data is still held.
        gc_collect(ctx, nullptr, ctx->saved_sp);
        EXPECT_EQ(log.disposed.size(), 25u); // the odd ones
        EXPECT_FALSE(log.class_data_freed);
    }
    // Destroying the context disposed the other 25, then freed the class data.
    EXPECT_EQ(log.disposed.size(), 50u);
    for (auto& [id, calls] : log.disposed) EXPECT_EQ(calls, 1) << id;
    EXPECT_TRUE(log.class_data_freed);
    EXPECT_EQ(log.disposals_after_class_freed, 0);
    EXPECT_EQ(log.null_disposals, 1); // the class object itself
}

TEST_F(NativeLifecycle, ValuesHeldOnlyByInstanceDataSurviveThroughTheMarkHook) {
    TestContext ctx(&registry);
    Value inst = make_instance(ctx, 1);
    global_slot(ctx, "inst") = inst;
    auto* payload = static_cast<Payload*>(inst.nat->data);
    PropTable* handler = obj_new(ctx);
    obj_put(ctx, handler, SYM_TOSTRING, make_int(99));
    // The handler table is now referenced only from the payload.
    payload->held = make_object(handler);

    // Three collections, each calling the mark hook for the rooted instance, give at least 3
    // marks.
    for (int i = 0; i < 3; ++i) gc_collect(ctx, nullptr, ctx->saved_sp);
    EXPECT_GE(log.marks, 3);
    Value v;
    ASSERT_EQ(obj_get(ctx, handler, SYM_TOSTRING, &v), 1);
    EXPECT_EQ(v.i, 99);
    EXPECT_TRUE(gc_mark(handler)); // unmarked after the sweep, so still a live block
}

TEST_F(NativeLifecycle, ClassAndPrototypeSurviveWhileOnlyInstancesReferToThem) {
    TestContext ctx(&registry);
    Value inst = make_instance(ctx, 7);
    NativeClass* cls = inst.nat->cls;
    obj_put(ctx, cls->prototype, intern(ctx, "shared"), make_int(5));
    // The instance still refers to the class and its prototype, so neither may be collected.
    global_slot(ctx, "Fixture") = make_undefined(); // the class object is gone
    global_slot(ctx, "inst") = inst;
    gc_collect(ctx, nullptr, ctx->saved_sp);
    EXPECT_FALSE(log.class_data_freed);
    Value v;
    // A lookup through the instance's table finds the value put on the class prototype.
    ASSERT_EQ(obj_get(ctx, inst.nat->props, intern(ctx, "shared"), &v), 1);
    EXPECT_EQ(v.i, 5);
}

TEST_F(NativeLifecycle, StressMillionsOfFinalizedValues) {
    TestContext ctx(&registry);
    // 20 × 100000 = 2,000,000 instances in all.
    const int kRounds = 20, kPerRound = 100000;
    uint32_t keep = intern(ctx, "keep");
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < kPerRound; ++i) {
            Value v = make_instance(ctx, intptr_t(r) * kPerRound + i);
            Value s;
            make_string_ansi(ctx, &s, "payload");
            static_cast<Payload*>(v.nat->data)->held = s;
            // Replacing the global leaves the previous round's survivor as garbage for this
            // round's collection.
            if (i == 0) ctx->globals[keep] = v; // one survivor per round, replaced each round
        }
        gc_collect(ctx, nullptr, ctx->saved_sp);
    }
    // Only the last round's first instance survives: 2,000,000 − 1 disposals.
    EXPECT_EQ(log.disposed.size(), size_t(kRounds) * kPerRound - 1);
    // Its string survived 20 collections only through the mark hook.
    EXPECT_EQ(string_to_std(&static_cast<Payload*>(ctx->globals[keep].nat->data)->held), "payload");
}

} // namespace
} // namespace kelpo
