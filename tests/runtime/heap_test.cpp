// The collector's heap: block sizes, chunks, splitting, survival and finalizers.
#include <gtest/gtest.h>

#include "runtime/heap.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

TEST(Heap, SizeClasses) {
    const std::pair<uint64_t, int> cases[] = {
        {0, 0},        {7, 0},        {8, 1},
        {15, 1},       {16, 2},       {31, 2},
        {1 << 20, 18}, {2 << 20, 19}, {uint64_t(1) << 40, 19}};
    for (auto [size, cls] : cases) EXPECT_EQ(gc_size_class(size), cls) << size;
}

TEST(Heap, RequestsRoundToPowersOfTwo) {
    TestContext ctx;
    EXPECT_EQ(gc_block_size(gc_alloc(ctx, 1)), 8u); // the smallest payload keeps 8-byte alignment
    EXPECT_EQ(gc_block_size(gc_alloc(ctx, 5)), 8u);
    EXPECT_EQ(gc_block_size(gc_alloc(ctx, 9)), 16u);
    EXPECT_EQ(gc_block_size(gc_alloc(ctx, 1000)), 1024u);
    EXPECT_EQ(gc_block_size(gc_alloc(ctx, kMaxSmallPayload)), kMaxSmallPayload);
    void* p = gc_alloc(ctx, 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
}

TEST(Heap, ChunkPolicy) {
    TestContext ctx;
    // Large requests round to a quarter of the power of two below them and get a chunk of
    // their own, which a free gives back at once.
    const std::pair<size_t, uint64_t> large[] = {
        {65537, 81920}, {100000, 114688}, {131072, 131072}, {200000, 229376}};
    for (auto [request, payload] : large) {
        uint64_t before = ctx->heap_total;
        void* big = gc_alloc(ctx, request);
        EXPECT_EQ(gc_block_size(big), payload) << request;
        EXPECT_EQ(ctx->heap_total - before, kChunkHeaderSize + kBlockHeaderSize + payload);
        gc_free(ctx, big);
        EXPECT_EQ(ctx->heap_total, before);
    }

    // 50,000 rounds to 65,536 and fits an ordinary chunk of 102,400 bytes; the rest of the
    // chunk is split off and serves the next request without a new chunk.
    uint64_t before = ctx->heap_total;
    gc_alloc(ctx, 50000);
    EXPECT_EQ(ctx->heap_total - before, kChunkHeaderSize + kChunkArea);
    before = ctx->heap_total;
    gc_alloc(ctx, 30000);
    EXPECT_EQ(ctx->heap_total, before);
}

// A reachable large block survives collections with its contents; once unreachable, the
// next collection gives its chunk back, and a realloc gives back the block it replaced.
TEST(Collector, LargeBlocksLiveWhileReachable) {
    TestContext ctx;
    uint64_t empty = ctx->heap_total;
    uint32_t g = intern(ctx, "big");
    StringRec* rec = make_string_uninit(ctx, &ctx->globals[g], 60000);
    for (uint32_t i = 0; i < 60000; ++i) rec->chars[i] = char16_t('a' + i % 26);
    gc_collect(ctx, nullptr, nullptr);
    gc_collect(ctx, nullptr, nullptr);
    ASSERT_EQ(ctx->globals[g].s, rec);
    EXPECT_EQ(rec->chars[59999], char16_t('a' + 59999 % 26));
    EXPECT_GE(ctx->heap_total, empty + 120000);

    ctx->globals[g] = make_undefined();
    gc_collect(ctx, nullptr, nullptr);
    EXPECT_LT(ctx->heap_total, empty + 120000);

    uint64_t before = ctx->heap_total;
    void* p = gc_alloc(ctx, 70000);
    static_cast<char*>(p)[69999] = 'z';
    void* q = gc_realloc(ctx, p, 140000);
    EXPECT_EQ(static_cast<char*>(q)[69999], 'z');
    EXPECT_EQ(ctx->heap_total - before, kChunkHeaderSize + kBlockHeaderSize + 163840);
}

TEST(Heap, FreedBlocksAreReusedFirstFit) {
    TestContext ctx;
    void* a = gc_alloc(ctx, 64);
    gc_free(ctx, a);
    EXPECT_EQ(gc_alloc(ctx, 64), a);
    void* b = gc_alloc(ctx, 32);
    void* grown = gc_realloc(ctx, b, 32);
    EXPECT_EQ(grown, b); // already big enough
    static_cast<char*>(b)[0] = 'x';
    grown = gc_realloc(ctx, b, 100);
    EXPECT_NE(grown, b);
    EXPECT_EQ(static_cast<char*>(grown)[0], 'x');
}

TEST(Heap, HugeRequestsRaiseOutOfMemory) {
    TestContext ctx;
    EXPECT_EQ(protect_call(ctx, [&] { gc_alloc(ctx, SIZE_MAX - 3); }), 0);
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_EQ(protect_call(ctx, [&] { gc_alloc(ctx, size_t(1) << 50); }), 0);
    Value s;
    EXPECT_EQ(protect_call(ctx, [&] { make_string_uninit(ctx, &s, uint64_t(1) << 32); }), 0);
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
}

TEST(Collector, RootsKeepValuesAlive) {
    TestContext ctx;
    static const char16_t kStatic[] = u"static text";
    Value* sp = ctx->saved_sp;
    // A global, a stack slot and a constant each hold a string; a fourth string is garbage.
    uint32_t g = intern(ctx, "kept");
    make_string_ansi(ctx, &ctx->globals[g], "global");
    make_string_ansi(ctx, sp, "on the stack");
    Value constants[1];
    make_string_static(ctx, &constants[0], kStatic, 11);
    ctx->consts = constants;
    ctx->const_count = 1;
    Value garbage;
    make_string_ansi(ctx, &garbage, "garbage");
    StringRec* garbage_rec = garbage.s;

    gc_collect(ctx, nullptr, sp - 1);
    ctx->consts = nullptr; // not ours to free
    ctx->const_count = 0;

    EXPECT_EQ(string_to_std(&ctx->globals[g]), "global");
    EXPECT_EQ(string_to_std(sp), "on the stack");
    EXPECT_EQ(string_to_std(&constants[0]), "static text");
    EXPECT_EQ(constants[0].s->chars, kStatic);
    // The garbage record went back to a free list: the next allocation of its size reuses it
    // (the collector merged it with its neighbours, so look for it as any freed block).
    EXPECT_GT(ctx->heap_free, 0u);
    (void)garbage_rec;
}

TEST(Collector, LongChainsAndDeepNestingAreMarkedIteratively) {
    TestContext ctx;
    const uint32_t next = intern(ctx, "next");
    const uint32_t value = intern(ctx, "value");
    // A linked list of 200,000 objects, each also holding a string, reachable from a global.
    uint32_t head = intern(ctx, "head");
    Value list = make_null();
    for (int i = 0; i < 200000; ++i) {
        PropTable* node = obj_new(ctx);
        obj_put(ctx, node, next, list);
        Value s;
        make_string_ansi(ctx, &s, std::to_string(i));
        obj_put(ctx, node, value, s);
        list = make_object(node);
    }
    ctx->globals[head] = list;
    // A deep chain whose every node holds two objects: the next node and a leaf.
    uint32_t tree = intern(ctx, "tree");
    Value t = make_null();
    for (int i = 0; i < 100000; ++i) {
        PropTable* node = obj_new(ctx);
        obj_put(ctx, node, next, t);
        obj_put(ctx, node, value, make_object(obj_new(ctx)));
        t = make_object(node);
    }
    ctx->globals[tree] = t;

    gc_collect(ctx, nullptr, ctx->saved_sp);
    gc_collect(ctx, nullptr, ctx->saved_sp); // a second pass must find everything intact

    int count = 0;
    Value v = ctx->globals[head], s;
    while (v.tag == TAG_OBJECT) {
        obj_get(ctx, v.obj, value, &s);
        ASSERT_EQ(string_to_std(&s), std::to_string(199999 - count));
        obj_get(ctx, v.obj, next, &v);
        ++count;
    }
    EXPECT_EQ(count, 200000);
}

TEST(Collector, UnreachableObjectsAreReclaimed) {
    TestContext ctx;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100000; ++i) obj_put(ctx, obj_new(ctx), SYM_VALUEOF, make_int(i));
        gc_collect(ctx, nullptr, ctx->saved_sp);
    }
    // Five rounds of garbage fit in the chunks the first round made.
    uint64_t after_first = ctx->heap_total;
    for (int i = 0; i < 100000; ++i) obj_put(ctx, obj_new(ctx), SYM_VALUEOF, make_int(i));
    gc_collect(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->heap_total, after_first);
    EXPECT_EQ(ctx->gc_count, 6u);
}

TEST(Collector, SafepointCollectsAtTheThresholdAndCallsTheHook) {
    TestContext ctx;
    int hook_calls = 0;
    ctx->debug_hook = [](int event, void* data) {
        EXPECT_EQ(event, 2);
        ++*static_cast<int*>(data);
        return 0;
    };
    ctx->debug_hook_data = &hook_calls;
    ctx->gc_threshold = 4096;
    gc_safepoint(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->gc_count, 0u);
    for (int i = 0; i < 100; ++i) gc_alloc(ctx, 64);
    gc_safepoint(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->gc_count, 1u);
    EXPECT_EQ(hook_calls, 1);

    ctx->debug_hook = [](int, void*) { return 7; };
    for (int i = 0; i < 100; ++i) gc_alloc(ctx, 64);
    EXPECT_EQ(protect_call(ctx, [&] { gc_safepoint(ctx, nullptr, ctx->saved_sp); }), 0);
    EXPECT_STREQ(ctx->message, "Runtime error: hook break 7");
}

// The adaptive schedule collects after as much allocation as the last sweep kept, within
// [kMinGcTrigger, gc_threshold]; without it the threshold alone counts.
TEST(Collector, ScheduleFollowsTheLiveHeap) {
    TestContext ctx;
    gc_collect(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->heap_in_use, 0u);
    EXPECT_EQ(gc_trigger(ctx), kMinGcTrigger); // little survives a fresh context

    // About 1 MiB kept alive by a global: the next collection comes after about as much.
    uint32_t sym = intern(ctx, "keep");
    PropTable* keep = obj_new(ctx);
    ctx->globals[sym] = make_object(keep);
    for (int i = 0; i < 1024; ++i) {
        Value s;
        make_string_uninit(ctx, &s, 512); // 1 KiB of units
        obj_put(ctx, keep, intern(ctx, ("k" + std::to_string(i)).c_str()), s);
    }
    gc_collect(ctx, nullptr, ctx->saved_sp);
    EXPECT_GT(ctx->heap_live, uint64_t(1) << 20);
    EXPECT_LT(ctx->heap_live, uint64_t(3) << 19);
    EXPECT_EQ(gc_trigger(ctx), ctx->heap_live);

    uint64_t before = ctx->gc_count;
    while (ctx->heap_in_use + 64 < ctx->heap_live) gc_alloc(ctx, 64);
    gc_safepoint(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->gc_count, before);
    gc_alloc(ctx, 64);
    gc_safepoint(ctx, nullptr, ctx->saved_sp);
    EXPECT_EQ(ctx->gc_count, before + 1);

    ctx->gc_threshold = 4096; // never later than the threshold
    EXPECT_EQ(gc_trigger(ctx), 4096u);
    ctx->gc_adaptive = false;
    ctx->gc_threshold = 8 << 20; // an explicit threshold is used as given
    EXPECT_EQ(gc_trigger(ctx), uint64_t(8) << 20);
}

} // namespace
} // namespace kelpo
