/*
 * Tests the packed block format. pack_block writes a header with sizes and a CRC-32 ahead of the
 * compressed payload, and packed_header reads that header back. unpack_block restores the data or
 * throws PackError with the text a user sees. The tests round-trip several sizes and show that the
 * CRC field and extra trailing bytes are ignored when unpacking. They also match each kind of
 * damage to its message, read a block written by Python, and check crc32_of against fixed answers.
 */
#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

using test::bytes_of;

// Returns the PackError text, or "(no error)" when the block unpacks, so a case that wrongly
// succeeds shows in the failure message.
std::string unpack_error(std::span<const uint8_t> block) {
    try {
        unpack_block(block);
    } catch (const PackError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PackedBlock, RoundTripsAndRecordsSizesAndCrc) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{300000}}) {
        // Seeding the random bytes with the size makes each size's data repeatable, and size 0
        // checks an empty payload.
        auto data = test::random_bytes(size, static_cast<uint32_t>(size));
        auto block = pack_block(data);
        auto header = packed_header(block);
        ASSERT_TRUE(header) << size;
        EXPECT_EQ(header->uncompressed_size, size);
        // The compressed size field counts only the bytes after the header.
        EXPECT_EQ(header->compressed_size, block.size() - kPackedHeaderSize);
        EXPECT_EQ(header->crc, crc32_of(data));
        EXPECT_EQ(unpack_block(block), data) << size;
    }
}

TEST(PackedBlock, WrongCrcFieldAndTrailingBytesDoNotMatter) {
    auto data = bytes_of("the CRC field is written but not checked");
    auto block = pack_block(data);
    // This flips every bit of the byte at offset 12, inside the CRC field, and then appends three
    // bytes after the block. Neither change alters the result.
    block[12] ^= 0xFF;
    block.insert(block.end(), {1, 2, 3});
    EXPECT_EQ(unpack_block(block), data);
}

TEST(PackedBlock, BadBlocksGiveTheUsersTexts) {
    auto good = pack_block(bytes_of("some payload that is long enough to be a real block"));
    auto with = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        const char* error;
    };
    // The length check comes first: 16 bytes are refused for length, while 17 bytes get as far as
    // the magic check. Offset 4 holds the declared uncompressed size. A size that is too small
    // leaves the output buffer short, and one that is too large is reported as corrupted input.
    const Case cases[] = {
        {"16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16),
         "Bad compressed data length"},
        {"one zero byte (absent payload)", {0}, "Bad compressed data length"},
        {"17 bytes, wrong magic", with([](auto& b) { b.resize(17), b[0] = 'X'; }),
         "Bad compressed data header"},
        {"version 2", with([](auto& b) { b[2] = 2; }), "Bad compressed data header"},
        {"compressed size past the end", with([](auto& b) { b.pop_back(); }),
         "Bad compressed data length"},
        {"damaged stream", with([](auto& b) { b[20] ^= 0x55, b[21] ^= 0x55; }),
         "The compress(uncompress) input data was corrupted"},
        {"declared size too small", with([](auto& b) { store_u32(b.data() + 4, 10); }),
         "There was not enough room in the compress(uncompress) output buffer"},
        {"declared size too large", with([](auto& b) { store_u32(b.data() + 4, 1000); }),
         "The compress(uncompress) input data was corrupted"},
        // Refused before anything is allocated for it: no stream of this length reaches 4 GiB.
        {"impossible declared size", with([](auto& b) { store_u32(b.data() + 4, 0xFFFFFFF0); }),
         "Bad compressed data length"},
    };
    for (const auto& c : cases) EXPECT_EQ(unpack_error(c.block), c.error) << c.what;
}

TEST(PackedBlock, ReadsABlockMadeByPython) {
    auto block = test::read_bytes(test::fixture("python_block.bin"));
    auto expected = test::read_bytes(test::fixture("python_block.txt"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(unpack_block(block), expected);
    // The Python writer fills the CRC field with the same CRC-32 that crc32_of computes.
    EXPECT_EQ(packed_header(block)->crc, crc32_of(expected));
}

// Published CRC-32 check values (the zlib polynomial) and fixed buffers.
TEST(PackedBlock, CrcGivesTheKnownAnswers) {
    auto repeated = [](uint8_t byte) { return std::vector<uint8_t>(32, byte); };
    std::vector<uint8_t> ascending(32), cycle(1024);
    for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<uint8_t>(i);
    // The cast wraps at 256, so cycle holds 0..255 four times over.
    for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<uint8_t>(i);
    const struct {
        std::vector<uint8_t> data;
        uint32_t crc;
    } cases[] = {
        {{}, 0x00000000},
        {bytes_of("a"), 0xE8B7BE43},
        {bytes_of("123456789"), 0xCBF43926},
        {bytes_of("The quick brown fox jumps over the lazy dog"), 0x414FA339},
        {repeated(0x00), 0x190A55AD},
        {repeated(0xFF), 0xFF6CAB0B},
        {ascending, 0x91267E8A},
        {cycle, 0xB70B4C26}, // 0..255 four times
    };
    for (const auto& c : cases)
        EXPECT_EQ(crc32_of(c.data), c.crc) << std::string(c.data.begin(), c.data.end());
}

} // namespace
} // namespace kelpo::pack
