// The image the writer produces: layout, constants, line table and random type words.
#include "compile_fixture.h"
#include "compiler/assembler.h"
#include "compiler/constant_table.h"
#include "compiler/diagnostics.h"
#include "compiler/image_writer.h"
#include "runtime/opcodes.h"

namespace kelpo {
namespace {

struct ImageTest : test::CompileFixture {
    // On a failed compile, the expectation reports the interpreter's message and an empty vector
    // is returned.
    std::vector<uint8_t> image(std::string_view source, uint32_t flags = 0) {
        auto bytes = compile_string(interp(), source, flags);
        EXPECT_TRUE(bytes) << interp()->message;
        return bytes ? *bytes : std::vector<uint8_t>();
    }
    // The decoded image refers to the image, which the fixture keeps.
    const DecodedImage& decoded(std::string_view source, uint32_t flags = 0) {
        // images_ and decoded_ hold unique_ptrs, so the returned reference stays valid when later
        // calls grow the vectors.
        std::vector<uint8_t> bytes = image(source, flags);
        images_.push_back(image_from_memory(bytes.data(), bytes.size()));
        decoded_.push_back(std::make_unique<DecodedImage>());
        std::string error;
        EXPECT_TRUE(images_.back() && decode_image(*images_.back(), *decoded_.back(), error))
            << error;
        return *decoded_.back();
    }
    std::vector<std::unique_ptr<Image>> images_;
    std::vector<std::unique_ptr<DecodedImage>> decoded_;
    // Reads a little-endian 32-bit word at byte offset at; the bytes 48 00 00 00 read as 72.
    static uint32_t word(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    }
};

TEST_F(ImageTest, ReturnTrueIsTheSeventyTwoByteImage) {
    std::vector<uint8_t> b = image("return true;");
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KP1b");
    // The image is a 4-byte magic, then four 12-byte entries from byte 4, a word at 52 and section
    // bodies from 56. Each entry holds a type word whose low byte is the section index, an offset
    // and a size, and the sections tile the file: 56+2=58, 58+0, 58+14=72, and an empty one at 72.
    const uint32_t entries[4][3] = {{0, 56, 2}, {1, 58, 0}, {2, 58, 14}, {3, 72, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(word(b, 4 + 12 * i) & 0xff, entries[i][0]);
        EXPECT_EQ(word(b, 8 + 12 * i), entries[i][1]);
        EXPECT_EQ(word(b, 12 + 12 * i), entries[i][2]);
    }
    EXPECT_EQ(word(b, 52), 0xFFFFFFFFu);
    // The first two bytes are section 0, and the next fourteen are section 2, which holds the name
    // .main padded with zeros.
    const std::vector<uint8_t> rest = {0x60, 0x33, 0,   0, 0, 1, '.', 'm',
                                       'a',  'i',  'n', 0, 0, 0, 0,   0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 56, b.end()), rest);

    // The same bytes must also load from memory and run, giving the source's result.
    auto img = image_from_memory(b.data(), b.size());
    ASSERT_TRUE(img);
    ASSERT_TRUE(run_image(interp(), img.get()));
    EXPECT_EQ(text(interp()->result), "true");
}

TEST_F(ImageTest, TwoImagesOfOneSourceDifferOnlyInTheUpperTypeBits) {
    const char* source = "function f(a) { return a * 2; } x = f(\"s\") + 1.5;";
    std::vector<uint8_t> a = image(source), b = image(source);
    ASSERT_EQ(a.size(), b.size());
    int differing_words = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only bytes 1 to 3 of each 12-byte entry between 4 and 52 may differ, since they are the
        // upper 24 bits of a type word. The index byte and every other byte must match.
        bool upper_type_byte = i >= 4 && i < 52 && (i - 4) % 12 >= 1 && (i - 4) % 12 <= 3;
        if (upper_type_byte) continue;
        EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
    for (int e = 0; e < 4; ++e) differing_words += word(a, 4 + 12 * e) != word(b, 4 + 12 * e);
    // Random bits: with 4 x 24 of them, equal type words in both images are vanishingly rare.
    EXPECT_GT(differing_words, 0);
}

TEST_F(ImageTest, ConstantsAreKeyedByKindAndExactValue) {
    // Literals share a constant only when kind and exact value match. 0.0, 1e-40 and 2e-40 make
    // three floats, the two "10" strings make one string and 10 a separate integer, and /x/g twice
    // makes one regexp beside /x/.
    const DecodedImage& d = decoded("a = 0.0; b = 1e-40; c = 2e-40; d = 0.0; e = \"10\"; f = 10; "
                                    "g = \"10\"; h = 1e-40; i = /x/g; j = /x/; k = /x/g;");
    std::vector<std::string> kinds;
    int floats = 0, strings = 0, integers = 0, regexps = 0;
    for (size_t k = 0; k < d.constants.size(); ++k) {
        uint8_t tag = d.constants.tag(k);
        floats += tag == CONST_FLOAT;
        strings += tag == CONST_STRING;
        integers += tag == CONST_INTEGER;
        regexps += tag == CONST_REGEXP;
    }
    EXPECT_EQ(floats, 3);
    EXPECT_EQ(strings, 1);
    EXPECT_EQ(integers, 1);
    EXPECT_EQ(regexps, 2);
}

TEST(ConstantTable, NegativeZeroIsNotZero) {
    // number() compares exact values, so -0.0 gets its own entry although -0.0 == 0.0, and the
    // subnormals stay apart. Six entries result: 0.0, -0.0, 1e-40, 2e-40, 10 and "10".
    ConstantTable t;
    uint32_t zero = t.number(0.0);
    EXPECT_NE(t.number(-0.0), zero);
    EXPECT_EQ(t.number(0.0), zero);
    EXPECT_NE(t.number(1e-40), t.number(2e-40));
    EXPECT_NE(t.integer(10), t.string(u"10"));
    EXPECT_EQ(t.count(), 6u);
}

TEST_F(ImageTest, ConstantEntriesAreWrittenInTheImageLayout) {
    ConstantTable t;
    t.name("ab");
    t.integer(-2);
    t.number(1.0);
    t.string(u"h\u00E9");
    t.regexp(u"a", 5);
    // The entries take 4, 9, 9, 9 and 8 bytes. The explicit length keeps the embedded NUL bytes at
    // which the literal would otherwise end.
    const std::string expected("\x0a"
                               "ab\0"
                               "\x03\xff\xff\xff\xff\xff\xff\xff\xfe"
                               "\x05\0\0\0\0\0\0\xf0\x3f"
                               "\x04\0\0\0\x04h\0\xe9\0"
                               "\x0b\x05\0\0\0\x02"
                               "a\0",
                               4 + 9 + 9 + 9 + 8);
    EXPECT_EQ(t.bytes(), expected);
}

TEST_F(ImageTest, StringConstantsKeepEmbeddedNulBytes) {
    // The escape \0 must yield a NUL unit that passes through the constant table, giving a
    // three-byte string.
    ASSERT_TRUE(run("s = \"a\\0b\"; s"));
    Value v = interp()->result;
    ASSERT_EQ(v.tag, TAG_STRING);
    EXPECT_EQ(string_to_std(&v), std::string("a\0b", 3));
}

TEST_F(ImageTest, LineTableOnlyWhenAsked) {
    EXPECT_FALSE(decoded("x = 1;\ny = 2;").has_lines);
    std::vector<uint8_t> plain = image("x = 1;\ny = 2;");
    // Entry 3 starts at 4 + 12 × 3 = 40, and its size word sits 8 bytes in.
    EXPECT_EQ(word(plain, 40 + 8), 0u); // the line section's size

    const DecodedImage& d = decoded("x = 1;\n\ny = 2;", CF_LINE_TABLE);
    ASSERT_TRUE(d.has_lines);
    ASSERT_EQ(d.files.size(), 1u);
    EXPECT_EQ(d.files[0].first_mark, 0u);
    EXPECT_EQ(d.files[0].name, "string");
    ASSERT_GE(d.marks.size(), 1u);
    EXPECT_EQ(d.marks.back().line, 2u);
}

TEST_F(ImageTest, FunctionsAreListedInCodeOrderWithMainLast) {
    // The nested anonymous function gets an @F_ name and is listed before b, which contains it,
    // and the top-level code .main comes last; offsets must rise strictly.
    const DecodedImage& d = decoded("function a() {} function b() { c = function () {}; } 1;");
    ASSERT_EQ(d.functions.size(), 4u);
    EXPECT_EQ(d.functions[0].name, "a");
    EXPECT_EQ(d.functions[1].name, "@F_0");
    EXPECT_EQ(d.functions[2].name, "b");
    EXPECT_EQ(d.functions[3].name, ".main");
    for (size_t i = 1; i < d.functions.size(); ++i)
        EXPECT_LT(d.functions[i - 1].offset, d.functions[i].offset);
}

TEST_F(ImageTest, SourceWithoutStatementsHasNoMainCode) {
    // Declarations alone produce no .main, and empty source produces no functions at all.
    const DecodedImage& d = decoded("function f() { return 1; }");
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.functions[0].name, "f");
    EXPECT_EQ(decoded("").functions.size(), 0u);
}

// A function `name` that pushes the integers from..to-1 (as constants with PUSHCONST) and
// returns.
void constant_pusher(InstructionList& list, std::string_view name, int64_t from, int64_t to,
                     int32_t push = OP_PUSHCONST) {
    // The start marker carries the function's name as string text, each push carries one integer
    // operand, and OP_RET ends the function.
    Instruction* start = list.append(kFunctionStart, 0);
    start->kind = OperandKind::String;
    list.set_text(start, name);
    for (int64_t v = from; v < to; ++v) {
        Instruction* r = list.append(push, 1);
        r->kind = OperandKind::Integer;
        r->integer = v;
    }
    list.append(OP_RET, 2);
}

// Writes the functions pushing [0, 10) and [10, 20) under the limits; the diagnostics' text.
std::string write_two_functions(ImageLimits limits, int32_t push = OP_PUSHCONST) {
    // Offsets are assigned from the writer's current code size, so each function's code follows
    // the previous one, and the list is cleared in between. A CompileError from a limit ends the
    // writing, and its message comes back as text.
    Diagnostics diagnostics;
    ImageWriter writer(ImageOptions{}, diagnostics, limits);
    InstructionList list;
    try {
        for (int64_t from : {0, 10}) {
            constant_pusher(list, from ? "g" : "f", from, from + 10, push);
            assign_offsets(list, writer.code_size());
            writer.add(list);
            list.clear();
        }
        // Each push takes 5 code bytes and the return 1, so 51 per function. PUSHCONST adds 20
        // integer constants of 9 bytes each, while PUSHINT adds none.
        size_t constants = push == OP_PUSHCONST ? 20 * 9 : 0;
        EXPECT_EQ(writer.finish().size(), 56u + 2 * 51 + constants + 4 + 2 * 6);
    } catch (const CompileError&) {
    }
    return diagnostics.text();
}

TEST(ImageWriterLimits, WhatTheFormatCannotHoldIsRefusedWithItsOwnMessage) {
    EXPECT_EQ(write_two_functions(ImageLimits{}), "");
    EXPECT_EQ(write_two_functions(ImageLimits{}, OP_PUSHINT), "");
    // 51 bytes of code per function: the second one passes the limit.
    EXPECT_EQ(write_two_functions({60, 1000}, OP_PUSHINT),
              "error: line 0: program too large: the code section exceeds 60 bytes\r\n");
    // The first limit caps section sizes in bytes and the second the number of constants. The
    // constant section grows from 90 to 180 bytes, passing 150, and the count from 10 to 20,
    // passing 15.
    struct Case {
        ImageLimits limits;
        const char* message;
    } cases[] = {
        // 9 bytes per integer constant.
        {{150, 1000},
         "error: line 0: program too large: the constant section exceeds 150 "
         "bytes\r\n"},
        {{1000, 15}, "error: line 0: too many constants: more than 15\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_two_functions(c.limits), c.message);
}

TEST(InstructionList, FunctionsFollowEachOtherInOneArena) {
    InstructionList list;
    for (int round = 0; round < 3; ++round) {
        // 100000 pushes of 5 bytes plus a 1-byte return give 500001. clear() must reset the head
        // and byte count for the next round while label numbers keep counting.
        constant_pusher(list, "f", 0, 100000);
        EXPECT_EQ(list.code_bytes(), 500001u);
        Instruction* label = list.new_label();
        list.place(label);
        // Label numbers go on across functions.
        EXPECT_EQ(label->label_number, uint32_t(round + 1));
        EXPECT_EQ(list.head()->text(), "f");
        list.clear();
        EXPECT_EQ(list.head(), nullptr);
        EXPECT_EQ(list.code_bytes(), 0u);
    }
}

} // namespace
} // namespace kelpo
