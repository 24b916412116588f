// Region-mask data: the rectangles a well-formed header announces, and what damaged or hostile
// data gives (nothing, or only the rectangles it holds in full).
#include "projector/region_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace kelpo::projector {
namespace {

// Little-endian: lowest byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Region data: the header with `count` announced, then the rectangles given.
std::vector<uint8_t> region_data(uint32_t count, const std::vector<QRect>& rects,
                                 uint32_t size = 32, uint32_t type = 1) {
    std::vector<uint8_t> d;
    // Eight header words: size, type, count, rectangle byte size and four zero bound words.
    for (uint32_t v : {size, type, count, uint32_t(rects.size() * 16), 0u, 0u, 0u, 0u}) put32(d, v);
    // QRect's right() and bottom() are inclusive, so one is added: QRect(0, 0, 10, 5) is written
    // as 0, 0, 10, 5.
    for (const QRect& r : rects)
        for (int v : {r.left(), r.top(), r.right() + 1, r.bottom() + 1}) put32(d, uint32_t(v));
    return d;
}

TEST(RegionMaskTest, ReadsTheRectanglesTheDataHolds) {
    QRegion two = QRegion(0, 0, 10, 5) + QRegion(20, 0, 5, 5);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<QRegion> region;
    };
    std::vector<uint8_t> cut = region_data(2, {QRect(0, 0, 10, 5), QRect(20, 0, 5, 5)});
    // Dropping one byte leaves the second rectangle short, so only the first is expected.
    cut.resize(cut.size() - 1);
    // The header announces one rectangle but a rectangle byte size of 0; four words are then put
    // after it.
    std::vector<uint8_t> inverted = region_data(1, {});
    for (int v : {10, 10, 0, 0}) put32(inverted, uint32_t(v)); // right < left: no area
    // A count past the data or a cut last rectangle still gives the whole rectangles present,
    // while a header size of 40, type 2 or fewer than 32 bytes gives nothing.
    const Case cases[] = {
        {"two", region_data(2, {QRect(0, 0, 10, 5), QRect(20, 0, 5, 5)}), two},
        {"unsorted", region_data(2, {QRect(20, 0, 5, 5), QRect(0, 0, 10, 5)}), two},
        {"count past the data", region_data(1000000, {QRect(0, 0, 10, 5)}), QRegion(0, 0, 10, 5)},
        {"last rectangle cut", cut, QRegion(0, 0, 10, 5)},
        {"inverted", inverted, QRegion()},
        {"bad header size", region_data(0, {}, 40), std::nullopt},
        {"bad type", region_data(0, {}, 32, 2), std::nullopt},
        {"short", std::vector<uint8_t>(31, 0), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(region_from_data(c.data), c.region) << c.what;
}

TEST(RegionMaskTest, FileStartsWithItsLength) {
    std::vector<uint8_t> data = region_data(1, {QRect(1, 2, 3, 4)});
    std::vector<uint8_t> file;
    put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    // A fixed name in the system temporary folder, removed after reading.
    std::filesystem::path path = std::filesystem::temp_directory_path() / "kelpo-mask-test.msk";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_EQ(read_region_mask(path), QRegion(1, 2, 3, 4));
    std::filesystem::remove(path);
    // A missing file gives nothing.
    EXPECT_EQ(read_region_mask(path), std::nullopt);
}

} // namespace
} // namespace kelpo::projector
