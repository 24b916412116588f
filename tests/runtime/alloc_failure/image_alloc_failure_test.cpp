// Running an image while the C++ allocator fails: every failure, wherever it falls (reading
// the sections, checking the code, linking), fails the run with "Out of memory" and leaves
// the context usable. The failures are injected by replacing the global operator new, which
// is why this test is an executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../image_builder.h"
#include "../test_context.h"
#include "runtime/image.h"
#include "runtime/loader.h"

namespace {

// -1: allocations succeed; n >= 0: the allocation after n more succeeds fails.
std::atomic<long> g_allocations_left{-1};

} // namespace

// Every ordinary form of new and delete is replaced (a sanitizer's own forms would not pair
// with these).
void* operator new(std::size_t n) {
    long left = g_allocations_left.load();
    if (left == 0) throw std::bad_alloc();
    if (left > 0) g_allocations_left.store(left - 1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
// The replacement allocates with malloc, so its deletes free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace kelpo {
namespace {

using test::ImageBuilder;
using test::TestContext;

// Constants of each kind, named and anonymous functions with a branch, and a line table.
std::vector<uint8_t> sample_image() {
    ImageBuilder b;
    uint32_t name = b.sym("f");
    uint32_t text = b.str(u"text");
    b.number(1.5);
    b.function("f");
    b.line(1);
    b.op(OP_PUSHCONST, int32_t(text)).branch(OP_JFALSE, "end").op(OP_PUSH1).op(OP_RET);
    b.label("end");
    b.op(OP_PUSH0).op(OP_RET);
    b.function("@F_0");
    b.op(OP_LDGLOBAL, int32_t(name)).op(OP_RET);
    b.function(".main");
    b.line(2);
    b.op(OP_PUSHTRUE).op(OP_RET);
    return b.build("sample.kps");
}

TEST(ImageAllocationFailure, EveryFailureFailsTheRunCleanly) {
    std::vector<uint8_t> bytes = sample_image();
    int failures = 0;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 10000) << "the run never completed";
        TestContext ctx;
        auto image = image_from_memory(bytes.data(), bytes.size());
        ASSERT_TRUE(image);
        g_allocations_left.store(n);
        int ok = run_image(ctx, image.get());
        g_allocations_left.store(-1);
        if (ok) {
            EXPECT_EQ(ctx->result.tag, TAG_BOOLEAN);
            break;
        }
        ++failures;
        EXPECT_STREQ(ctx->message, "Runtime error: Out of memory") << "allocation " << n;
        // The context goes on: the same image runs once memory is there again.
        ASSERT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
        EXPECT_EQ(ctx->result.tag, TAG_BOOLEAN);
    }
    EXPECT_GT(failures, 3); // the checker's tables alone take several allocations
}

} // namespace
} // namespace kelpo
