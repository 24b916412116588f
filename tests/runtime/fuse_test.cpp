// The load-time fusion of instruction sequences: what it rewrites, what it must leave alone,
// and that images cannot carry the internal instructions.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "runtime/function.h"
#include "runtime/fused_ops.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::ImageBuilder;
using test::TestContext;

// Runs the image and returns the linked code of its function "f".
const FunctionCode* run_and_link(TestContext& ctx, ImageBuilder& b) {
    std::vector<uint8_t> bytes = b.build();
    auto image = image_from_memory(bytes.data(), bytes.size(), nullptr);
    EXPECT_TRUE(image);
    if (!image) return nullptr;
    EXPECT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
    Value f = global_slot(ctx, "f");
    return f.tag == TAG_FUNCTION ? f.fn->code : nullptr;
}

// f: 1 < 2 decides a branch; with `into_jump`, a later jump enters the conditional jump
// itself (with the same operand depth), which must keep the compare unfused.
void compare_and_branch(ImageBuilder& b, bool into_jump) {
    b.function("f");
    b.op(OP_PUSH1).op(OP_PUSH2).op(OP_LT);  // bytes 0-2
    b.op(OP_JFALSE_RAW, into_jump ? 6 : 2); // byte 3, next at 8
    if (into_jump) {
        b.op(OP_PUSHFALSE).op(OP_JMP, -11); // bytes 8-13: back to the JFALSE_RAW
    } else {
        b.op(OP_PUSHTRUE).op(OP_RET); // bytes 8-9
    }
    b.op(OP_PUSHTRUE).op(OP_RET);
    b.function(".main");
    b.op(OP_PUSH0).op(OP_LDGLOBAL, int32_t(b.sym("f"))).op(OP_CALL).op(OP_RET);
}

TEST(Fuse, CompareAndBranchBecomesOneInstruction) {
    TestContext ctx;
    ImageBuilder b;
    compare_and_branch(b, false);
    const FunctionCode* fc = run_and_link(ctx, b);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->code[2] & 0xFF, OP_F_CMPJ);
    EXPECT_EQ(fused_original(fc->code[2]), OP_LT);
    EXPECT_EQ(fc->code[3], OP_JFALSE_RAW); // the rest of the sequence stays as linked
    EXPECT_EQ(ctx->result.tag, TAG_BOOLEAN);
    EXPECT_EQ(ctx->result.u, 1u);
}

TEST(Fuse, NoFusionWhereABranchEntersTheSequence) {
    TestContext ctx;
    ImageBuilder b;
    compare_and_branch(b, true);
    const FunctionCode* fc = run_and_link(ctx, b);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->code[2], OP_LT);
    EXPECT_EQ(ctx->result.tag, TAG_BOOLEAN);
    EXPECT_EQ(ctx->result.u, 1u);
}

// An image byte with the number of an internal instruction is no instruction: the checker
// and the linker skip it like any other byte that is not an opcode.
TEST(Fuse, ImagesCannotCarryInternalInstructions) {
    for (uint8_t internal : {OP_F_CMPJ, OP_F_SWITCH, OP_F_ARITHST}) {
        ImageBuilder b;
        b.function(".main");
        b.op(OP_PUSH1);
        b.raw_code({internal});
        b.op(OP_RET);
        TestContext ctx;
        std::vector<uint8_t> bytes = b.build();
        auto image = image_from_memory(bytes.data(), bytes.size(), nullptr);
        ASSERT_TRUE(image);
        ASSERT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
        EXPECT_EQ(ctx->result.tag, TAG_INTEGER);
        EXPECT_EQ(ctx->result.i, 1);
    }
}

} // namespace
} // namespace kelpo
