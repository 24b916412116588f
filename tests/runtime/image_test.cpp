// Reading, checking and linking images.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "image_builder.h"
#include "runtime/builtins/registry.h"
#include "runtime/function.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::ImageBuilder;
using test::TestContext;

// .main pushes true and returns; the image has no constants and no line marks.
std::vector<uint8_t> return_true_image() {
    ImageBuilder b;
    b.function(".main");
    b.op(OP_PUSHTRUE).op(OP_RET);
    return b.build();
}

// Reads from memory; when error is given, a refusal's reason is written there.
std::unique_ptr<Image> read(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return image_from_memory(bytes.data(), bytes.size(), error);
}

TEST(Image, ReturnTrueIsSeventyTwoBytesAndRuns) {
    std::vector<uint8_t> bytes = return_true_image();
    // The image is a 56-byte header, 2 code bytes, no constants, 14 function bytes (count 4,
    // ".main" with its zero 6, offset 4) and no line data: 56 + 2 + 14 = 72.
    ASSERT_EQ(bytes.size(), 72u);
    // Four little-endian (type, offset, size) triples: code at 56 with size 2, then constants and
    // functions both at 58 because constants are empty, then lines at 72 with size 0. The end word
    // in bytes 52-55 is not compared.
    const uint8_t expected_dir[] = {0,  0, 0, 0, 56, 0, 0, 0, 2,  0, 0, 0, 1,  0, 0, 0,
                                    58, 0, 0, 0, 0,  0, 0, 0, 2,  0, 0, 0, 58, 0, 0, 0,
                                    14, 0, 0, 0, 3,  0, 0, 0, 72, 0, 0, 0, 0,  0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 52),
              std::vector<uint8_t>(std::begin(expected_dir), std::end(expected_dir)));
    TestContext ctx;
    auto image = read(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
    EXPECT_EQ(ctx->result.tag, TAG_BOOLEAN);
    EXPECT_EQ(ctx->result.u, 1u);
}

TEST(Image, LeadingHashLineAndTypeWordBits) {
    std::vector<uint8_t> bytes = return_true_image();
    std::string line = "#!/usr/bin/kelpo\n";
    std::vector<uint8_t> with_line(line.begin(), line.end());
    // A "#!" line is put before the image; the reader skips it through its newline.
    with_line.insert(with_line.end(), bytes.begin(), bytes.end());
    TestContext ctx;
    auto image = read(with_line);
    ASSERT_TRUE(image);
    EXPECT_EQ(run_image(ctx, image.get()), 1);
    // Only the low byte of a type word counts.
    bytes[4] = 0x00, bytes[5] = 0xAA, bytes[6] = 0x2E;
    EXPECT_TRUE(read(bytes));
    // A "#!" first line with no newline is refused instead of being read as image bytes.
    std::vector<uint8_t> no_newline = {'#', '!', 'x'};
    std::string error;
    EXPECT_FALSE(read(no_newline, &error));
    EXPECT_EQ(error, "the first line has no end");
}

TEST(Image, FileReaderMatchesMemoryReader) {
    std::vector<uint8_t> bytes = return_true_image();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // A '#' line comes before the image, as in the memory-reader test.
    std::fputs("# comment line\n", f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    auto image = image_from_file(f);
    std::fclose(f);
    ASSERT_TRUE(image);
    // The code section holds the bytes as written, before linking.
    EXPECT_EQ(image->section(SEC_CODE), (std::vector<uint8_t>{OP_PUSHTRUE, OP_RET}));
    // A file cut short inside a section is refused.
    f = std::tmpfile();
    // 60 bytes end inside the function section, which runs from byte 58 to byte 72.
    std::fwrite(bytes.data(), 1, 60, f);
    std::rewind(f);
    EXPECT_FALSE(image_from_file(f));
    std::fclose(f);
}

TEST(Image, MalformedDirectoriesAreRejected) {
    // A function section listing .main at offset 0, used by the cases that need a well-formed one.
    std::vector<uint8_t> code = {OP_PUSHTRUE, OP_RET},
                         funcs = {0, 0, 0, 1, '.', 'm', 'a', 'i', 'n', 0, 0, 0, 0, 0};
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{'K', 'P', '1'}, "not a compiled script (no KP1b magic)"},
        {{'K', 'P', '1', 'b', 0, 0, 0, 0}, "the section directory runs past the end"},
        {ImageBuilder::assemble({code, {}, funcs}, {0, 1, 2}), "a section is missing"},
        {ImageBuilder::assemble({code, {}, funcs, {}, {}}, {0, 1, 2, 3, 0x100}),
         "a section appears twice"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
    // A section whose offset and size overflow 32 bits.
    std::vector<uint8_t> bytes = return_true_image();
    // Bytes 8-11 hold the first section's offset. 0xFFFFFFFF plus its size of 2 wraps past 32
    // bits, and the bounds check must still refuse it.
    bytes[8] = 0xFF, bytes[9] = 0xFF, bytes[10] = 0xFF, bytes[11] = 0xFF;
    std::string error;
    EXPECT_FALSE(read(bytes, &error));
    EXPECT_EQ(error, "a section lies outside the image");
}

// Tells three outcomes apart: the reader refused the bytes, the image ran, or running failed with
// the returned message.
std::string run_error(ImageBuilder& b) {
    TestContext ctx;
    auto image = read(b.build());
    if (!image) return "unreadable";
    if (run_image(ctx, image.get())) return "ran";
    return ctx->message;
}

TEST(Image, DamagedCodeIsRefusedBeforeLinking) {
    struct Case {
        std::function<void(ImageBuilder&)> make;
        const char* message;
    } cases[] = {
        {[](ImageBuilder& b) {
             // Only two bytes follow OP_PUSHINT before the function ends.
             b.function(".main"), b.raw_code({OP_PUSHINT, 0, 0});
         },
         "Runtime error: invalid image: function \".main\": an instruction's operand runs past the "
         "end of its function"},
        {[](ImageBuilder& b) {
             // Constant 0 is an integer, used where a name constant is required.
             b.integer(1), b.function(".main"), b.op(OP_LDGLOBAL, 0).op(OP_RET);
         },
         "Runtime error: invalid image: function \".main\": a name operand does not refer to a "
         "name constant"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_PUSHCONST, 3).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a constant operand is outside the "
         "constant section"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_JMP, 100).op(OP_PUSHTRUE).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a branch does not land on an "
         "instruction of its function"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_JMP, -3).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a branch does not land on an "
         "instruction of its function"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_LDLOCAL, 0).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a variable slot lies outside its "
         "frame"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_PUSH1).op(OP_LDLOCAL, 1).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a variable slot lies outside its "
         "frame"},
        {[](ImageBuilder& b) {
             // The slot check covers stores to arguments as well as loads.
             b.function(".main"), b.op(OP_PUSH1).op(OP_STARG, 1).op(OP_PUSH1).op(OP_RET);
         },
         "Runtime error: invalid image: function \".main\": a variable slot lies outside its "
         "frame"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_LDARG, 2).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": a variable slot lies outside its "
         "frame"},
        {[](ImageBuilder& b) { b.function(".main"), b.op(OP_POP).op(OP_PUSHTRUE).op(OP_RET); },
         "Runtime error: invalid image: function \".main\": an instruction takes more values than "
         "the operand "
         "stack holds"},
        {[](ImageBuilder& b) {
             // A loop that pushes one more value on every turn.
             b.function(".main"),
                 b.label("top").op(OP_PUSH1).op(OP_PUSHTRUE).branch(OP_JTRUE, "top").op(OP_RET);
         },
         "Runtime error: invalid image: function \".main\": the operand stack depth differs "
         "between paths"},
        {[](ImageBuilder& b) {
             // Tag 99 passes the reader but fails when the constants load at run time, with the
             // runtime's general message for unknown bytecode.
             b.raw_const({99}), b.function(".main"), b.op(OP_PUSHTRUE).op(OP_RET);
         },
         "Runtime error: Unimplemented Kelpo Script bytecode"},
        {[](ImageBuilder& b) {
             // A string constant claims 9 bytes, but only one byte follows.
             b.raw_const({4, 0, 0, 0, 9, 'a'}), b.function(".main"), b.op(OP_RET);
         },
         "Runtime error: invalid image: a constant runs past the end of its section"},
    };
    // Each case gets a fresh builder and context through run_error.
    for (auto& c : cases) {
        ImageBuilder b;
        c.make(b);
        EXPECT_EQ(run_error(b), c.message);
    }
}

TEST(Image, FunctionOffsetsMustAscendInsideTheCode) {
    std::vector<uint8_t> code = {OP_PUSHTRUE, OP_RET};
    // Two functions with descending offsets: a at byte 1, b at byte 0.
    std::vector<uint8_t> funcs = {0, 0, 0, 2, 'a', 0, 0, 0, 0, 1, 'b', 0, 0, 0, 0, 0};
    TestContext ctx;
    // The reader accepts this; the offsets are checked only when the image runs.
    auto image = read(ImageBuilder::assemble({code, {}, funcs, {}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(run_image(ctx, image.get()), 0);
    EXPECT_STREQ(
        ctx->message,
        "Runtime error: invalid image: function offsets are out of order or outside the code");
}

TEST(Image, BranchesLinkToWordOffsets) {
    ImageBuilder b;
    b.function("loop");
    // A 5-byte jump to itself: -5 from the end of the instruction lands on byte 0.
    b.op(OP_JMP, -5).op(OP_RET);
    b.function(".main");
    b.op(OP_PUSHTRUE).op(OP_RET);
    TestContext ctx;
    auto image = read(b.build());
    ASSERT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
    Value f = global_slot(ctx, "loop");
    ASSERT_EQ(f.tag, TAG_FUNCTION);
    // Linked code is made of 32-bit words, one for each opcode and one for each operand.
    const uint32_t* code = f.fn->code->code;
    EXPECT_EQ(code[0], OP_JMP);
    // Word offsets also count from after the operand, so jumping from word 2 back to word 0 gives
    // -2.
    EXPECT_EQ(int32_t(code[1]), -2);
    EXPECT_EQ(code[2], OP_RET);
    // Linking adds OP_HALT after the last instruction, so 6 bytes become 4 words.
    EXPECT_EQ(code[3], OP_HALT);
    EXPECT_EQ(f.fn->code->word_count, 4u);
}

// Each function gets the marks inside its range (a mark on a byte that is not an opcode goes
// to the next instruction), under the file name in force at the first mark past it.
TEST(Image, LineMarksGoToTheirFunctionsAndFiles) {
    // The 0x00 at byte 2 is not an opcode. The linker skips it, so PUSHTRUE becomes word 2 of a.
    std::vector<uint8_t> code = {OP_PUSH1, OP_POP, 0x00, OP_PUSHTRUE, OP_RET, // a [0, 5)
                                 OP_PUSH0, OP_RET};                           // b [5, 7)
    // The count is 2, with a at byte 0 and b at byte 5.
    std::vector<uint8_t> funcs = {0, 0, 0, 2, 'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 5};
    std::vector<uint8_t> lines;
    auto file = [&](const std::string& name) {
        lines.push_back(1);
        ImageBuilder::put32(lines, uint32_t(name.size()));
        lines.insert(lines.end(), name.begin(), name.end());
    };
    auto mark = [&](uint32_t pos, uint32_t line) {
        lines.push_back(2);
        ImageBuilder::put32(lines, pos);
        ImageBuilder::put32(lines, line);
    };
    // Mark 2 falls on the zero byte and moves to PUSHTRUE. Marks 5 and 6 become words 0 and 1,
    // counted from b's start.
    file("one.kps"), mark(0, 10), mark(2, 11), file("two.kps"), mark(5, 20), mark(6, 21);
    TestContext ctx;
    auto image = read(ImageBuilder::assemble({code, {}, funcs, lines}));
    ASSERT_TRUE(image);
    ASSERT_EQ(run_image(ctx, image.get()), 1) << ctx->message;
    struct Expect {
        const char* name;
        const char* file;
        std::vector<std::pair<uint32_t, uint32_t>> lines; // (word, line)
    } expected[] = {{"a", "two.kps", {{0, 10}, {2, 11}}}, {"b", "two.kps", {{0, 20}, {1, 21}}}};
    for (const Expect& e : expected) {
        Value f = global_slot(ctx, e.name);
        ASSERT_EQ(f.tag, TAG_FUNCTION) << e.name;
        const FunctionCode* fc = f.fn->code;
        // a also gets two.kps, because its range ends at byte 5, where two.kps is already in
        // force.
        EXPECT_STREQ(fc->file_name, e.file) << e.name;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (uint32_t i = 0; i < fc->line_count; ++i)
            got.emplace_back(fc->lines[i].word, fc->lines[i].line);
        EXPECT_EQ(got, e.lines) << e.name;
    }

    // Marks out of position order are refused.
    lines.clear();
    // The positions descend. As with function offsets, the reader accepts them and running refuses
    // them.
    mark(5, 1), mark(0, 2);
    image = read(ImageBuilder::assemble({code, {}, funcs, lines}));
    ASSERT_TRUE(image);
    // The context that already ran an image is reused here.
    EXPECT_EQ(run_image(ctx, image.get()), 0);
    EXPECT_STREQ(ctx->message, "Runtime error: invalid image: line marks are out of order");
}

TEST(Image, ReRunsReuseConstantsAndAnonymousNamesStayDistinct) {
    TestContext ctx;
    // Both images define the same two names and one integer constant; only the constant's value
    // differs.
    auto make = [](int64_t value) {
        ImageBuilder b;
        uint32_t k = b.integer(value);
        // The second image defines "@F_0" again, and the test expects it under "@F_1".
        b.function("@F_0");
        b.op(OP_PUSHCONST, int32_t(k)).op(OP_RET);
        b.function(".main");
        b.op(OP_PUSHCONST, int32_t(k)).op(OP_RET);
        return b.build();
    };
    auto one = read(make(1)), two = read(make(2));
    ASSERT_EQ(run_image(ctx, one.get()), 1);
    // The number of constants after the context has loaded image one.
    uint32_t after_first = ctx->const_count;
    ASSERT_EQ(run_image(ctx, two.get()), 1);
    // Running image one again adds no constants and still returns its own 1, not image two's 2.
    ASSERT_EQ(run_image(ctx, one.get()), 1); // constants already loaded
    EXPECT_EQ(ctx->result.i, 1);
    // Only image two's single integer was added.
    EXPECT_EQ(ctx->const_count, after_first + 1);
    Value f0 = global_slot(ctx, "@F_0"), f1 = global_slot(ctx, "@F_1");
    ASSERT_EQ(f0.tag, TAG_FUNCTION);
    ASSERT_EQ(f1.tag, TAG_FUNCTION);
    // The two names hold different code, so the second load did not replace the first.
    EXPECT_NE(f0.fn->code, f1.fn->code);
    // The same image in a second context loads its constants there.
    TestContext other;
    // Loading is per context: the fresh context has loaded nothing, so it loads image two's
    // constant and returns 2.
    ASSERT_EQ(run_image(other, two.get()), 1);
    EXPECT_EQ(other->result.i, 2);
}

} // namespace
} // namespace kelpo
