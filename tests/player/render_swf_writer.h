// A little writer of SWF definition bodies for the renderer's tests: bit fields, rectangles,
// matrices, styles and shape records.
#pragma once

#include <QImage>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>
#include <zlib.h>

#include "player/render_list.h"
#include "player/stage_renderer.h"

// Test failures show colours as r,g,b,a.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.red() << ',' << c.green() << ',' << c.blue() << ',' << c.alpha();
}

namespace kelpo::player::test {

// Bit fields go most significant bit first. Whole-byte writers, rect and matrix flush first, so
// they start on a byte boundary. The unused low bits of a partly filled byte stay zero.
class BitWriter {
  public:
    std::vector<uint8_t> bytes;

    void flush() { bits_ = 0; }
    void u8(unsigned v) {
        flush();
        bytes.push_back(uint8_t(v));
    }
    void u16(unsigned v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void raw(const std::vector<uint8_t>& data) {
        flush();
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // bits_ counts the free low bits of the last byte; at zero a fresh byte is pushed. Example:
    // ubits(5, 3) on an empty writer pushes 0, then sets bits 7 and 5, giving 0xA0 with bits_ = 5.
    void ubits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits_ == 0) {
                bytes.push_back(0);
                bits_ = 8;
            }
            --bits_;
            if ((value >> i) & 1) bytes.back() |= uint8_t(1u << bits_);
        }
    }
    // Keeps the low count bits of the two's complement, so −1 in 3 bits is 0b111. The 64-bit shift
    // lets count reach 32.
    void sbits(int32_t value, int count) { ubits(uint32_t(value) & ((1ull << count) - 1), count); }
    // Bits needed for every value as a signed field.
    static int width(std::initializer_list<int32_t> values) {
        // Widens until each value satisfies −2^(bits−1) ≤ v < 2^(bits−1). 2000 needs 12 bits,
        // since 2^11 = 2048.
        int bits = 1;
        for (int32_t v : values) {
            while (v < -(1 << (bits - 1)) || v >= (1 << (bits - 1))) ++bits;
        }
        return bits;
    }
    // Nbits in 5 bits, then x_min, x_max, y_min, y_max. A 0…2000 square takes 5 + 4×12 = 53 bits,
    // so 7 bytes.
    void rect(int x_min, int y_min, int x_max, int y_max) {
        flush();
        int bits = width({x_min, x_max, y_min, y_max});
        ubits(bits, 5);
        sbits(x_min, bits), sbits(x_max, bits), sbits(y_min, bits), sbits(y_max, bits);
        flush();
    }
    // Scale and translation; fixed-point scales in 16.16.
    void matrix(double sx = 1, double sy = 1, int tx = 0, int ty = 0) {
        flush();
        // A scale of 1 becomes 65536, which needs 18 signed bits. The rotate flag after the scales
        // is always 0.
        int32_t fx = int32_t(std::lround(sx * 65536)), fy = int32_t(std::lround(sy * 65536));
        ubits(1, 1);
        int bits = width({fx, fy});
        ubits(bits, 5);
        sbits(fx, bits), sbits(fy, bits);
        ubits(0, 1);
        int tbits = width({tx, ty});
        ubits(tbits, 5);
        sbits(tx, tbits), sbits(ty, tbits);
        flush();
    }
    void rgb(Rgba c) { u8(c.r), u8(c.g), u8(c.b); }
    void rgba(Rgba c) { rgb(c), u8(c.a); }

  private:
    int bits_ = 0;
};

// Shape records with absolute coordinates (twips); the writer turns them into deltas.
class ShapeRecords {
  public:
    ShapeRecords(BitWriter& out, int fill_bits, int line_bits)
        : out_(out), fill_bits_(fill_bits), line_bits_(line_bits) {
        // Each count has 4 bits, so at most 15; they size every later style index.
        out_.ubits(fill_bits, 4), out_.ubits(line_bits, 4);
    }
    // A style change: −1 leaves a style as it is.
    ShapeRecords& style(int fill0, int fill1, int line = -1) {
        // Type flag 0 (a non-edge record), then no new styles; the next three flags mark which
        // indices follow, and the move-to flag stays 0. With all three at −1 the six bits are all
        // zero, the same bits end() writes.
        out_.ubits(0, 1);
        out_.ubits(0, 1);
        out_.ubits(line >= 0, 1), out_.ubits(fill1 >= 0, 1), out_.ubits(fill0 >= 0, 1);
        out_.ubits(0, 1);
        if (fill0 >= 0) out_.ubits(fill0, fill_bits_);
        if (fill1 >= 0) out_.ubits(fill1, fill_bits_);
        if (line >= 0) out_.ubits(line, line_bits_);
        return *this;
    }
    ShapeRecords& move(int x, int y) {
        // A separate record with only the move-to flag. Coordinates are absolute and become the
        // base for the next edge's deltas.
        out_.ubits(0b000001, 6);
        int bits = BitWriter::width({x, y});
        out_.ubits(bits, 5), out_.sbits(x, bits), out_.sbits(y, bits);
        x_ = x, y_ = y;
        return *this;
    }
    ShapeRecords& line(int x, int y) {
        int dx = x - x_, dy = y - y_;
        // The width is stored minus 2 in 4 bits, so it lies between 2 and 17. A delta of 1024
        // needs 12 bits, stored as 10. The general-line flag makes both deltas present even when
        // one is zero.
        int bits = std::max(2, BitWriter::width({dx, dy}));
        out_.ubits(0b11, 2), out_.ubits(bits - 2, 4), out_.ubits(1, 1);
        out_.sbits(dx, bits), out_.sbits(dy, bits);
        x_ = x, y_ = y;
        return *this;
    }
    ShapeRecords& curve(int cx, int cy, int x, int y) {
        // The control point is a delta from the current point, and the anchor a delta from the
        // control point.
        int a = cx - x_, b = cy - y_, c = x - cx, d = y - cy;
        int bits = std::max(2, BitWriter::width({a, b, c, d}));
        out_.ubits(0b10, 2), out_.ubits(bits - 2, 4);
        out_.sbits(a, bits), out_.sbits(b, bits), out_.sbits(c, bits), out_.sbits(d, bits);
        x_ = x, y_ = y;
        return *this;
    }
    // A closed rectangle from the current style, clockwise on screen (fill1 is inside).
    ShapeRecords& rect(int x0, int y0, int x1, int y1) {
        return move(x0, y0).line(x1, y0).line(x1, y1).line(x0, y1).line(x0, y0);
    }
    void end() {
        out_.ubits(0, 6);
        out_.flush();
    }

  private:
    BitWriter& out_;
    int fill_bits_, line_bits_;
    int x_ = 0, y_ = 0;
};

inline void solid_fills(BitWriter& out, const std::vector<Rgba>& colors, bool alpha) {
    out.u8(unsigned(colors.size()));
    for (Rgba c : colors) {
        out.u8(0x00);
        alpha ? out.rgba(c) : out.rgb(c);
    }
}

inline std::vector<uint8_t> deflate(const std::vector<uint8_t>& data) {
    // compress writes the real length back into size, and the vector shrinks to it.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

// A dictionary and stage of 100×100 pixels (2000 twips) on white.
struct Scene {
    Dictionary dictionary;
    Stage stage;
    Scene() {
        stage.x_max = stage.y_max = 2000;
        dictionary.swf_version = 8;
    }
    void define(uint16_t id, uint16_t tag_code, std::vector<uint8_t> body) {
        // Grows by_id so id is a valid index; an earlier definition with the same id is replaced.
        if (dictionary.by_id.size() <= id) dictionary.by_id.resize(id + 1);
        dictionary.by_id[id] = std::make_shared<Definition>(Definition{tag_code, std::move(body)});
    }
    RenderItem& place(uint16_t id, int depth) {
        RenderItem item;
        item.character_id = id;
        item.depth = depth;
        stage.items.push_back(item);
        // The reference lasts only until the next place, since push_back may move the items.
        return stage.items.back();
    }
    QImage render() const { return render_stage_image(dictionary, stage); }
};

// The body of a DefineShape/2/3 (by tag) over a 0…2000 square with the given records.
template <typename Records>
std::vector<uint8_t> shape_body(uint16_t id, uint16_t tag, const std::vector<Rgba>& fills,
                                Records records, int fill_bits = 2, int line_bits = 0) {
    BitWriter out;
    out.u16(id);
    out.rect(0, 0, 2000, 2000);
    // Tag 83 (DefineShape4) adds edge bounds and a flags byte. Tag 83 and tag 32 (DefineShape3)
    // take RGBA fills; other tags take RGB.
    if (tag == 83) {
        out.rect(0, 0, 2000, 2000);
        out.u8(0);
    }
    solid_fills(out, fills, tag == 32 || tag == 83);
    out.u8(0); // no line styles
    ShapeRecords shape(out, fill_bits, line_bits);
    records(shape);
    shape.end();
    return out.bytes;
}

inline QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

struct PixelCheck {
    int x, y;
    QColor color;
};
inline void expect_pixels(const QImage& image, std::initializer_list<PixelCheck> checks) {
    for (const PixelCheck& c : checks)
        EXPECT_EQ(pixel(image, c.x, c.y), c.color) << "at " << c.x << ',' << c.y;
}

} // namespace kelpo::player::test
