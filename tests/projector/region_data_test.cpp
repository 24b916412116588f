// Region masks as mask files carry them: a length, the 32-byte region header and the
// rectangles, every count checked against the bytes there are.
#include "projector/pack/byte_order.h"
#include "projector/pack/file_io.h"
#include "projector/pack/region_data.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends a 32-bit word in the byte order of store_u32.
void put32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    store_u32(b.data() + b.size() - 4, v);
}

// A mask file: region data with this header size, type and count, the rectangles given (four
// numbers each), the header padded to its size (or to `header_bytes`) and the length word in
// front.
Bytes mask_file(uint32_t header, uint32_t type, uint32_t count, std::vector<int32_t> numbers,
                size_t header_bytes = 0) {
    // Header words: header size, type, rectangle count, rectangle byte size, then four bound
    // words, 32 bytes in all.
    Bytes data;
    put32(data, header);
    put32(data, type);
    put32(data, count);
    put32(data, uint32_t(numbers.size() * 4));
    for (int i = 0; i < 4; ++i) put32(data, 0); // bounds, not relied on
    // Pads with zeros to the announced header size but never under 32 bytes: header 40 puts 8 zero
    // bytes before the rectangles, while header 16 still writes 32 bytes. header_bytes lets the
    // header claim more than is written, as 4000 against 32.
    data.resize(std::max<size_t>(32, header_bytes ? header_bytes : header));
    for (int32_t n : numbers) put32(data, uint32_t(n));
    Bytes file;
    // The length word counts the region data after it, not itself.
    put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(RegionData, MaskFilesAreReadOrRefused) {
    struct Case {
        const char* what;
        Bytes file;
        std::optional<std::vector<RegionRect>> rects;
    };
    // The first five cases are read; the rest are refused for a count past the data, a header size
    // under 32 or past the data, another type, a short header, no length word, or a length past
    // the file.
    std::vector<Case> cases = {
        {"two rectangles", mask_file(32, 1, 2, {0, 0, 100, 50, 10, 50, 90, 100}),
         std::vector<RegionRect>{{0, 0, 100, 50}, {10, 50, 90, 100}}},
        {"zero rectangles", mask_file(32, 1, 0, {}), std::vector<RegionRect>{}},
        {"negative and empty rectangles are data too",
         mask_file(32, 1, 2, {-5, -5, 5, 5, 3, 3, 3, 9}),
         std::vector<RegionRect>{{-5, -5, 5, 5}, {3, 3, 3, 9}}},
        {"a longer header: rectangles after it", mask_file(40, 1, 1, {1, 2, 3, 4}),
         std::vector<RegionRect>{{1, 2, 3, 4}}},
        {"fewer rectangles than there is room for", mask_file(32, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}),
         std::vector<RegionRect>{{1, 2, 3, 4}}},
        {"count beyond the data", mask_file(32, 1, 3, {0, 0, 1, 1, 0, 0, 2, 2}), std::nullopt},
        {"huge count", mask_file(32, 1, 0xFFFFFFFF, {0, 0, 1, 1}), std::nullopt},
        {"a header size below 32", mask_file(16, 1, 0, {}), std::nullopt},
        {"a header size beyond the data", mask_file(4000, 1, 0, {}, 32), std::nullopt},
        {"not rectangles", mask_file(32, 2, 0, {}), std::nullopt},
        {"short header", Bytes{16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt},
        {"no length", Bytes{1, 2}, std::nullopt},
        {"length beyond the file",
         [] {
             Bytes f = mask_file(32, 1, 0, {});
             // One byte more than the 32 bytes of region data that follow.
             store_u32(f.data(), 33);
             return f;
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        auto rects = read_mask_bytes(c.file, &error);
        EXPECT_EQ(rects, c.rects) << c.what;
        // An error message is given exactly when nothing is read.
        EXPECT_EQ(error.empty(), rects.has_value()) << c.what << ": " << error;
    }
}

TEST(RegionData, FilesRoundTripAndMissingOnesAreNotErrors) {
    auto temp = PrivateTempDir::create();
    std::vector<RegionRect> rects = {{0, 0, 10, 10}, {-3, 4, 7, 100}};
    Bytes bytes = write_mask_bytes(rects);
    // Length word, 32-byte header and 16 bytes per rectangle: 4 + 32 + 32 = 68.
    EXPECT_EQ(bytes.size(), 4 + 32 + 2 * 16u);
    write_file(temp.path() / "round.msk", bytes);
    EXPECT_EQ(read_mask_file(temp.path() / "round.msk"), rects);

    std::string error;
    // A missing file gives nothing, but without an error message, unlike the damaged one below.
    EXPECT_EQ(read_mask_file(temp.path() / "absent.msk", &error), std::nullopt);
    EXPECT_EQ(error, "");
    // Dropping the last byte leaves the second rectangle incomplete.
    write_file(temp.path() / "cut.msk", Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_EQ(read_mask_file(temp.path() / "cut.msk", &error), std::nullopt);
    EXPECT_NE(error, "");
}

} // namespace
} // namespace kelpo::pack
