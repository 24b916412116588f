// Cursors from files: a Windows cursor file keeps the hot spot its directory entry records;
// other images are hot in their middle; what does not load gives nothing.
#include "projector/cursor_file.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace kelpo::projector {
namespace {

namespace fs = std::filesystem;

void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A 2×2 cursor, 32 bits a pixel, hot at (1, 1).
std::vector<uint8_t> cursor_file() {
    std::vector<uint8_t> c;
    put(c, 0, 2), put(c, 2, 2), put(c, 1, 2); // directory: a cursor, 1 image
    c.insert(c.end(), {2, 2, 0, 0});          // 2×2
    put(c, 1, 2), put(c, 1, 2), put(c, 40 + 16 + 8, 4), put(c, 22, 4); // hot spot, size, offset
    put(c, 40, 4), put(c, 2, 4), put(c, 4, 4), put(c, 1, 2), put(c, 32, 2); // header, XOR+AND
    for (int i = 0; i < 6; ++i) put(c, 0, 4);
    for (int i = 0; i < 4; ++i) put(c, 0xFF0000FF, 4); // pixels
    for (int i = 0; i < 2; ++i) put(c, 0, 4);          // AND mask rows
    return c;
}

class CursorFileTest : public ::testing::Test {
  protected:
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_ = fs::temp_directory_path() / ("kelpo-cursor-" + std::to_string(getpid()));
};

TEST_F(CursorFileTest, CursorFileKeepsItsHotSpot) {
    std::optional<QCursor> cursor = load_cursor_file(write("arrow.cur", cursor_file()).string());
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->hotSpot(), QPoint(1, 1));
    EXPECT_EQ(cursor->pixmap().size(), QSize(2, 2));
}

TEST_F(CursorFileTest, ImagesLoadAndOtherFilesDoNot) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    fs::path png = dir_ / "hand.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    std::optional<QCursor> cursor = load_cursor_file(png.string());
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->pixmap().size(), QSize(4, 4));
    EXPECT_FALSE(load_cursor_file(write("broken.cur", {0, 0, 2, 0, 1}).string()));
    EXPECT_FALSE(load_cursor_file((dir_ / "missing.cur").string()));
}

} // namespace
} // namespace kelpo::projector
