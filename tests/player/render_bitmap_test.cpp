// Bitmap characters: lossless formats, JPEG variants with tables and alpha, bitmap fills.
#include <QBuffer>
#include <gtest/gtest.h>

#include "player/render/bitmap_decoder.h"
#include "render_swf_writer.h"

namespace kelpo::player::test {
namespace {

using render::decode_bitmap;

enum : uint16_t { bits = 6, lossless = 20, jpeg2 = 21, jpeg3 = 35, lossless2 = 36 };

QImage decode(uint16_t tag, const std::vector<uint8_t>& body,
              const std::vector<uint8_t>& tables = {}) {
    return decode_bitmap(Definition{tag, body}, tables);
}

std::vector<uint8_t> lossless_body(int format, int width, int height,
                                   const std::vector<uint8_t>& pixels, int table_size = 0) {
    BitWriter out;
    out.u16(1), out.u8(format), out.u16(width), out.u16(height);
    if (format == 3) out.u8(table_size - 1);
    out.raw(deflate(pixels));
    return out.bytes;
}

std::vector<uint8_t> jpeg_of(QColor color, int size = 16) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return std::vector<uint8_t>(data.begin(), data.end());
}

void expect_near(QColor actual, QColor expected, int tolerance = 6) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

// Shape 2: a square of 800 twips filled with bitmap 1 at `scale` twips a bitmap pixel.
std::vector<uint8_t> bitmap_square(uint8_t fill_type, double scale) {
    BitWriter out;
    out.u16(2), out.rect(0, 0, 800, 800);
    out.u8(1), out.u8(fill_type), out.u16(1), out.matrix(scale, scale);
    out.u8(0);
    ShapeRecords shape(out, 1, 0);
    shape.style(0, 1).rect(0, 0, 800, 800);
    shape.end();
    return out.bytes;
}

TEST(RenderBitmap, LosslessFormats) {
    // Format 3: a palette and rows padded to four bytes (width 3).
    QImage palette = decode(lossless, lossless_body(3, 3, 2,
                                                    {255, 0, 0, 0, 0, 255, // table
                                                     0, 1, 0, 0, 1, 1, 7, 0},
                                                    2)); // rows
    ASSERT_FALSE(palette.isNull());
    EXPECT_EQ(palette.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(palette.pixelColor(1, 0), QColor(0, 0, 255));
    EXPECT_EQ(palette.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(palette.pixelColor(2, 1), QColor(0, 0, 0, 255)); // index past the table

    // Format 4: 15-bit pixels, big-endian, rows padded (width 1).
    QImage pix15 = decode(lossless, lossless_body(4, 1, 1, {0x7C, 0x00, 0, 0}));
    EXPECT_EQ(pix15.pixelColor(0, 0), QColor(255, 0, 0));

    // Format 5: reserved, R, G, B.
    QImage pix24 = decode(lossless, lossless_body(5, 2, 1, {0, 1, 2, 3, 0, 200, 100, 50}));
    EXPECT_EQ(pix24.pixelColor(1, 0), QColor(200, 100, 50));

    // DefineBitsLossless2: premultiplied ARGB and an RGBA palette.
    QImage argb = decode(lossless2, lossless_body(5, 1, 1, {128, 128, 0, 0}));
    expect_near(argb.pixelColor(0, 0), QColor(255, 0, 0, 128), 2);
    QImage rgba_table = decode(lossless2, lossless_body(3, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 1));
    EXPECT_EQ(rgba_table.pixelColor(0, 0).alpha(), 0);
}

TEST(RenderBitmap, JpegVariants) {
    std::vector<uint8_t> jpeg = jpeg_of(QColor(0, 200, 0));
    std::vector<uint8_t> body{1, 0};
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    expect_near(decode(jpeg2, body).pixelColor(8, 8), QColor(0, 200, 0));

    // Older writers put an end and a start marker before the stream.
    std::vector<uint8_t> stray{1, 0, 0xFF, 0xD9, 0xFF, 0xD8};
    stray.insert(stray.end(), jpeg.begin(), jpeg.end());
    expect_near(decode(jpeg2, stray).pixelColor(8, 8), QColor(0, 200, 0));

    // DefineBits: the tables (quantisation, Huffman) live in JPEGTables. Split the stream
    // at its segments: DQT and DHT go to the tables, the rest stays with the image.
    std::vector<uint8_t> tables{0xFF, 0xD8}, image{1, 0, 0xFF, 0xD8};
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i + 1] != 0xDA) {
        size_t length = size_t(jpeg[i + 2] << 8 | jpeg[i + 3]) + 2;
        auto& target = jpeg[i + 1] == 0xDB || jpeg[i + 1] == 0xC4 ? tables : image;
        target.insert(target.end(), jpeg.begin() + i, jpeg.begin() + i + length);
        i += length;
    }
    image.insert(image.end(), jpeg.begin() + i, jpeg.end());
    tables.push_back(0xFF), tables.push_back(0xD9);
    expect_near(decode(bits, image, tables).pixelColor(8, 8), QColor(0, 200, 0));

    // DefineBitsJPEG3: a zlib alpha plane premultiplies the image.
    BitWriter with_alpha;
    with_alpha.u16(1), with_alpha.u32(uint32_t(jpeg.size()));
    with_alpha.raw(jpeg);
    std::vector<uint8_t> alpha(16 * 16, 255);
    alpha[0] = 0;
    alpha[8 * 16 + 8] = 100;
    with_alpha.raw(deflate(alpha));
    QImage translucent = decode(jpeg3, with_alpha.bytes);
    EXPECT_EQ(translucent.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(translucent.pixelColor(8, 8).alpha(), 100);
    expect_near(translucent.pixelColor(9, 9), QColor(0, 200, 0, 255));
}

TEST(RenderBitmap, HostileBitmapsDecodeToNothing) {
    EXPECT_TRUE(decode(lossless, lossless_body(5, 60000, 60000, {1, 2, 3})).isNull());
    EXPECT_TRUE(decode(lossless, lossless_body(5, 0, 5, {})).isNull());
    EXPECT_TRUE(decode(lossless, lossless_body(9, 1, 1, {0, 0, 0, 0})).isNull());
    EXPECT_TRUE(decode(lossless2, lossless_body(4, 1, 1, {0, 0, 0, 0})).isNull());
    EXPECT_TRUE(decode(jpeg2, {1, 0, 0xFF, 0xD8, 0xFF}).isNull());
    BitWriter lying; // the image size points past the body
    lying.u16(1), lying.u32(100000), lying.u8(0xFF);
    EXPECT_TRUE(decode(jpeg3, lying.bytes).isNull());
    // A bitmap fill whose matrix collapses the bitmap to nothing draws nothing.
    for (uint8_t fill_type : {uint8_t(0x40), uint8_t(0x43)}) {
        Scene scene;
        scene.define(1, lossless, lossless_body(5, 1, 1, {0, 255, 0, 0}));
        scene.define(2, 22, bitmap_square(fill_type, 0));
        scene.place(2, 1);
        EXPECT_EQ(pixel(scene.render(), 20, 20), QColor(255, 255, 255));
    }
    // Short pixel data: what is there shows, the rest stays transparent black.
    std::vector<uint8_t> body = lossless_body(5, 4, 4, std::vector<uint8_t>(64, 255));
    for (size_t length = 0; length < body.size(); ++length)
        decode(lossless2, std::vector<uint8_t>(body.begin(), body.begin() + length));
}

// A 2×2 bitmap (red, green / blue, white) scaled to 20-pixel cells, placed directly and as a
// hard-edged bitmap fill of a shape.
TEST(RenderBitmap, PlacedAndFilledBitmaps) {
    std::vector<uint8_t> pixels{0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255};
    for (bool as_fill : {false, true}) {
        SCOPED_TRACE(as_fill);
        Scene scene;
        scene.define(1, lossless, lossless_body(5, 2, 2, pixels));
        if (as_fill) {
            scene.define(2, 22, bitmap_square(0x43, 400)); // clipped, not smoothed
            scene.place(2, 1);
        } else {
            scene.place(1, 1).matrix.a = 20;
            scene.stage.items.back().matrix.d = 20;
        }
        expect_pixels(scene.render(), {{5, 5, QColor(255, 0, 0)},
                                       {35, 5, QColor(0, 255, 0)},
                                       {5, 35, QColor(0, 0, 255)},
                                       {35, 35, QColor(255, 255, 255)},
                                       {60, 60, QColor(255, 255, 255)}});
    }
}

// A colour transform adds to what a bitmap shows but leaves its empty pixels empty.
TEST(RenderBitmap, ColourTransformSkipsTransparentPixels) {
    Scene scene;
    scene.stage.background = {0, 0, 255, 255};
    scene.define(1, lossless2, lossless_body(5, 2, 1, {255, 255, 0, 0, 0, 0, 0, 0}));
    RenderItem& item = scene.place(1, 1);
    item.matrix.a = item.matrix.d = 50; // 50 pixels a bitmap pixel
    item.color.add_g = 255;
    item.color.add_a = 128;
    QImage image = scene.render();
    EXPECT_EQ(pixel(image, 25, 25), QColor(255, 255, 0));
    EXPECT_EQ(pixel(image, 75, 25), QColor(0, 0, 255));
}

} // namespace
} // namespace kelpo::player::test
