#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace kelpo::pack {
namespace {

using test::bytes_of;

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
        auto data = test::random_bytes(size, static_cast<uint32_t>(size));
        auto block = pack_block(data);
        auto header = packed_header(block);
        ASSERT_TRUE(header) << size;
        EXPECT_EQ(header->uncompressed_size, size);
        EXPECT_EQ(header->compressed_size, block.size() - kPackedHeaderSize);
        EXPECT_EQ(header->crc, crc32_of(data));
        EXPECT_EQ(unpack_block(block), data) << size;
    }
}

TEST(PackedBlock, WrongCrcFieldAndTrailingBytesDoNotMatter) {
    auto data = bytes_of("the CRC field is written but not checked");
    auto block = pack_block(data);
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
    EXPECT_EQ(packed_header(block)->crc, crc32_of(expected));
}

TEST(PackedBlock, CrcAgreesWithPythonZlib) {
    auto dir = PrivateTempDir::create();
    const size_t sizes[] = {0, 1, 1000, 123457};
    std::string args;
    std::vector<uint32_t> ours;
    for (size_t size : sizes) {
        auto data = test::random_bytes(size, static_cast<uint32_t>(size) + 7);
        auto file = dir.path() / ("data" + std::to_string(size));
        test::write_text(file, std::string(data.begin(), data.end()));
        args += " " + test::shell_quote(file.string());
        ours.push_back(crc32_of(data));
    }
    auto result = test::run_command("python3 -c 'import sys, zlib\nfor f in sys.argv[1:]: "
                                    "print(zlib.crc32(open(f, \"rb\").read()))'" +
                                    args);
    if (result.status == 127) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    for (size_t i = 0; i < ours.size(); ++i) {
        uint64_t theirs = 0;
        ASSERT_TRUE(lines >> theirs);
        EXPECT_EQ(theirs, ours[i]) << sizes[i];
    }
}

} // namespace
} // namespace kelpo::pack
