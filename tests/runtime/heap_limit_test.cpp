// The heap limit: growth past it raises "Out of memory" without touching the heap, a reserve
// lets the code after the error reach a collection, and the context stays usable.
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/heap.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

constexpr uint64_t kChunk = kChunkHeaderSize + kChunkArea;

// Allocates 1000-byte blocks until an error (or 100 MB without one: -1); returns how many it
// got.
int allocate_until_error(Interp* interp) {
    int count = 0;
    bool failed = !protect_call(interp, [&] {
        for (; count < 100000; ++count) gc_alloc(interp, 1000);
    });
    return failed ? count : -1;
}

TEST(HeapLimit, GrowthStopsAtTheLimit) {
    TestContext ctx;
    ctx->heap_limit = ctx->heap_total + 4 * kChunk;
    int blocks = allocate_until_error(ctx);
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_LE(ctx->heap_total, ctx->heap_limit);
    EXPECT_GE(blocks, 4 * 99); // about a hundred 1 KiB blocks fill an ordinary chunk
}

TEST(HeapLimit, ARequestBeyondTheLimitFailsWithoutGrowing) {
    TestContext ctx;
    ctx->heap_limit = ctx->heap_total + 4 * kChunk;
    uint64_t before = ctx->heap_total;
    EXPECT_FALSE(protect_call(ctx, [&] { gc_alloc(ctx, 8 * kChunk); }));
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_EQ(ctx->heap_total, before);
    // The same request without a limit succeeds.
    ctx->heap_limit = 0;
    EXPECT_TRUE(protect_call(ctx, [&] { gc_alloc(ctx, 8 * kChunk); }));
}

TEST(HeapLimit, AReserveServesUntilTheNextCollection) {
    TestContext ctx;
    uint64_t limit = ctx->heap_total + 64 * kChunk;
    ctx->heap_limit = limit;
    allocate_until_error(ctx);
    EXPECT_TRUE(ctx->heap_limit_reached);

    // Before a collection the heap may pass the limit, but only by the reserve.
    EXPECT_GT(allocate_until_error(ctx), 0);
    EXPECT_GT(ctx->heap_total, limit);
    EXPECT_LE(ctx->heap_total, limit + limit / 16 + kChunk);

    // The next safepoint collects although little was allocated since the last sweep, and
    // the unreachable blocks serve again under the plain limit.
    uint32_t collections = ctx->gc_count;
    ctx->heap_in_use = 0;
    gc_safepoint(ctx, nullptr, nullptr);
    EXPECT_EQ(ctx->gc_count, collections + 1);
    EXPECT_FALSE(ctx->heap_limit_reached);
    uint64_t total = ctx->heap_total;
    EXPECT_GT(allocate_until_error(ctx), 64 * 99);
    EXPECT_EQ(ctx->heap_total, total);
}

} // namespace
} // namespace kelpo
