// The native class interface: each hook reached through the runtime's routines.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/call.h"
#include "runtime/heap.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

// A fixture class "Probe": instances carry an integer; it answers the method "get", the
// read-only property "size", and records every hook it sees.
struct ProbeLog {
    // Counts each hook by name; the property hook records reads and writes under separate keys, so
    // the test can check each one.
    std::map<std::string, int> hooks;
    // Every data pointer handed to the dispose hook, in call order. A null entry shows a dispose
    // that ran after the data was already released.
    std::vector<void*> disposed;
};
// SetUp points this at the fixture's log and TearDown clears it. Each hook dereferences it, so
// hooks may run only while a fixture is live.
ProbeLog* probe_log = nullptr;

struct ProbeData {
    int64_t number;
};

// Reached when the class itself is called, not an instance. Slot 0 of args holds the argument
// count, so the test's call with args[0] == 2 yields 2.
void probe_call(Interp*, NativeClass*, void*, Value* out, Value* args) {
    probe_log->hooks["call"]++;
    *out = make_int(arg_count(args));
}

// Returns 1 when the method was handled and 0 otherwise. The result is set to undefined first, so
// an unhandled call leaves a defined value.
int probe_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value* args) {
    probe_log->hooks["invoke"]++;
    out->tag = TAG_UNDEFINED;
    // Needs instance data; the class object, whose self is null, falls through to 0. Worked case:
    // number 40 with an argument count of 2 gives 42.
    if (sym == intern(interp, "get") && self) {
        *out = make_int(static_cast<ProbeData*>(self)->number + arg_count(args));
        return 1;
    }
    // The test expects call_method to return 0 with the message "Runtime error: probe failed" and
    // no catch frames left.
    if (sym == intern(interp, "fail")) raise_errorf(interp, "probe failed");
    return 0;
}

int probe_property(Interp* interp, NativeClass*, void* self, uint32_t sym, int put, Value* io) {
    probe_log->hooks[put ? "property-put" : "property-get"]++;
    // Any other name returns 0, so the runtime handles it itself; the shared-member test relies on
    // this for "k".
    if (sym != intern(interp, "size")) return 0;
    // The class object has no data, so its "size" reads as -1.
    if (!put) *io = make_int(self ? static_cast<ProbeData*>(self)->number : -1);
    return 1; // read-only: writes are accepted and ignored
}

// arg_at(args, 1) is the first real argument, since slot 0 holds the count. A missing or
// non-integer argument gives 0. The dispose hook deletes the ProbeData.
void probe_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    probe_log->hooks["construct"]++;
    const Value* first = arg_at(args, 1);
    make_native(interp, out, cls, new ProbeData{first && first->tag == TAG_INTEGER ? first->i : 0});
}

// Data can be null, as on a collection after dispose_instance. Deleting a null pointer does
// nothing.
void probe_dispose(Interp*, NativeClass*, void* data) {
    probe_log->hooks["dispose"]++;
    probe_log->disposed.push_back(data);
    delete static_cast<ProbeData*>(data);
}

// Installs the five hooks and publishes the class under the global "Probe", which klass() and
// is_instance_of look up.
void register_probe(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = probe_call;
    cls->invoke = probe_invoke;
    cls->property = probe_property;
    cls->construct = probe_construct;
    cls->dispose = probe_dispose;
    register_global_class(interp, "Probe", cls);
}

struct NativeClasses : ::testing::Test {
    void SetUp() override {
        // Set before the context is built, so any hook the context triggers finds a log.
        probe_log = &log;
        registry.set(5, register_probe);
        ctx = std::make_unique<TestContext>(&registry);
    }
    void TearDown() override {
        // The context is destroyed before the log pointer is cleared, because its teardown may
        // dispose instances and write to the log.
        ctx.reset();
        probe_log = nullptr;
    }
    Value construct(int64_t number) {
        // Slot 0 is the argument count (1) and slot 1 is the number the instance stores.
        Value args[2] = {make_int(1), make_int(number)}, out;
        EXPECT_EQ(construct_native(*ctx, &klass(), args, &out), 1);
        return out;
    }
    // Returns a reference, so members can be stored on the class object itself.
    Value& klass() { return global_slot(*ctx, "Probe"); }

    ProbeLog log;
    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

TEST_F(NativeClasses, HooksAreReachedThroughTheRuntime) {
    Interp* interp = *ctx;
    Value inst = construct(40);
    EXPECT_TRUE(is_instance_of(interp, &inst, "Probe"));
    Value args[3] = {make_int(2), make_int(0), make_int(0)};
    // args[0] == 2 is the count, so "get" returns 40 + 2 = 42.
    ASSERT_EQ(call_method(interp, &inst, "get", 3, args), 1);
    EXPECT_EQ(interp->result.i, 42);
    // Passing no self calls the class, which reaches the call hook.
    ASSERT_EQ(call_value(interp, "Probe", nullptr, 3, args), 1);
    EXPECT_EQ(interp->result.i, 2);

    uint32_t size = intern(interp, "size");
    Value out;
    get_member(interp, &inst, size, &out);
    EXPECT_EQ(out.i, 40);
    set_member(interp, &inst, size, make_int(7)); // refused by the hook, silently
    get_member(interp, &inst, size, &out);
    EXPECT_EQ(out.i, 40);
    EXPECT_EQ(log.hooks["construct"], 1);
    EXPECT_EQ(log.hooks["call"], 1);
    // Only a lower bound is fixed for reads; the write is counted exactly once.
    EXPECT_GE(log.hooks["property-get"], 2);
    EXPECT_EQ(log.hooks["property-put"], 1);

    // The hook returns 0 for an unknown name, and the runtime answers with a warning instead.
    EXPECT_EQ(call_method(interp, &inst, "nothing", 1, args), 0);
    EXPECT_STREQ(interp->message, "Warning: unknown method \"nothing\"");
    EXPECT_EQ(call_method(interp, &inst, "fail", 1, args), 0);
    EXPECT_STREQ(interp->message, "Runtime error: probe failed");
    EXPECT_EQ(interp->catches.depth(), 0u); // nothing left behind
}

TEST_F(NativeClasses, MembersStoredOnTheClassObjectAreSharedByInstances) {
    Interp* interp = *ctx;
    uint32_t k = intern(interp, "k");
    // Stored on the class object, not on any instance.
    set_member(interp, &klass(), k, make_int(5));
    Value inst = construct(1), out;
    // The property hook refuses "k", so the instance read finds the class object's 5.
    get_member(interp, &inst, k, &out);
    EXPECT_EQ(out.i, 5);
    // A member stored on an instance stays with that instance.
    set_member(interp, &inst, k, make_int(6));
    Value other = construct(2);
    get_member(interp, &other, k, &out);
    EXPECT_EQ(out.i, 5);
    get_member(interp, &inst, k, &out);
    EXPECT_EQ(out.i, 6);
}

TEST_F(NativeClasses, DeleteDisposesAtOnceAndAgainWithNullOnCollection) {
    Interp* interp = *ctx;
    uint32_t g = intern(interp, "s");
    interp->globals[g] = construct(3);
    void* data = interp->globals[g].nat->data;
    Value record = interp->globals[g];
    // Calls dispose with the instance data at once and leaves the slot undefined.
    dispose_instance(interp, &interp->globals[g]);
    EXPECT_EQ(interp->globals[g].tag, TAG_UNDEFINED);
    ASSERT_EQ(log.disposed.size(), 1u);
    EXPECT_EQ(log.disposed[0], data);
    (void)record;
    // The copy in record still refers to the native record, and this collection disposes it a
    // second time.
    gc_collect(interp, nullptr, interp->saved_sp);
    ASSERT_EQ(log.disposed.size(), 2u);
    // The first dispose cleared the data, so the second call receives null.
    EXPECT_EQ(log.disposed[1], nullptr);
}

TEST_F(NativeClasses, ProtoOfANativeValueIsItsTable) {
    Interp* interp = *ctx;
    Value inst = construct(1), out;
    // On a native value, __proto__ reads back as its props table.
    ASSERT_EQ(get_property(interp, &inst, SYM_PROTO, &out), 1);
    EXPECT_EQ(out.obj, inst.nat->props);
    Value bad = make_int(1);
    // A non-object is refused with a warning, and nothing is stored.
    set_member(interp, &inst, SYM_PROTO, bad);
    EXPECT_EQ(ctx->trace.back(), "Warning: can't set property \"__proto__\" with a wrong type");
}

} // namespace
} // namespace kelpo
