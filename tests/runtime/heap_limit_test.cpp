// The heap limit: growth past it raises "Out of memory" without touching the heap, a reserve
// lets the code after the error reach a collection, and the context stays usable.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"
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
    ctx->heap_limit = heap_limited_bytes(ctx) + 4 * kChunk;
    int blocks = allocate_until_error(ctx);
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_LE(heap_limited_bytes(ctx), ctx->heap_limit);
    EXPECT_GE(blocks, 4 * 99); // about a hundred 1 KiB blocks fill an ordinary chunk
}

TEST(HeapLimit, ARequestBeyondTheLimitFailsWithoutGrowing) {
    TestContext ctx;
    ctx->heap_limit = heap_limited_bytes(ctx) + 4 * kChunk;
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
    uint64_t limit = heap_limited_bytes(ctx) + 64 * kChunk;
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

// Symbols and loaded constants live until the context is freed, outside the collected heap;
// they are held to the same limit, or a script making names or evaluating text without end
// would grow the process without bound.
TEST(HeapLimit, SymbolsMeetTheLimit) {
    TestContext ctx;
    ctx->heap_limit = heap_limited_bytes(ctx) + 4 * kChunk;
    uint32_t first = intern(ctx, "name0");
    int made = 0;
    bool failed = !protect_call(ctx, [&] {
        for (; made < 1000000; ++made) intern(ctx, ("name" + std::to_string(made)).c_str());
    });
    EXPECT_TRUE(failed);
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_GT(made, 1000);
    EXPECT_LE(heap_limited_bytes(ctx), ctx->heap_limit);
    // Known names are still found, and a refused one was not half registered.
    uint32_t count = ctx->symbols.count;
    EXPECT_EQ(intern(ctx, "name0"), first);
    EXPECT_EQ(
        symbol_find(ctx, ("name" + std::to_string(made)).c_str(), 4 + std::to_string(made).size()),
        -1);
    EXPECT_EQ(ctx->symbols.count, count);
}

TEST(HeapLimit, AnImageWhoseConstantsDoNotFitLoadsWholeOnALaterRun) {
    TestContext ctx;
    test::ImageBuilder b;
    std::u16string text(20000, u'x');
    uint32_t first = b.str(u"first");
    b.str(text);
    uint32_t last = b.str(u"last");
    b.function(".main");
    b.op(OP_PUSHCONST, int32_t(first)).op(OP_PUSHCONST, int32_t(last)).op(OP_ADD).op(OP_RET);
    std::vector<uint8_t> bytes = b.build("big.kps");
    auto image = image_from_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(image);

    uint64_t limit = ctx->heap_limit;
    ctx->heap_limit = heap_limited_bytes(ctx) + 1000; // the 40,000-byte text cannot fit
    uint32_t constants = ctx->const_count;
    EXPECT_FALSE(run_image(ctx, image.get()));
    EXPECT_STREQ(ctx->message, "Runtime error: Out of memory");
    EXPECT_EQ(ctx->const_count, constants);

    ctx->heap_limit = limit;
    ASSERT_TRUE(run_image(ctx, image.get())) << ctx->message;
    Value result;
    to_string(ctx, &ctx->result, &result);
    EXPECT_EQ(string_to_std(&result), "firstlast");
}

} // namespace
} // namespace kelpo
