/*
 * Turns the body of a bitmap definition into a premultiplied ARGB32 QImage. decode_bitmap skips
 * the character id and splits by tag. Lossless tags go to decode_lossless, which inflates a colour
 * table and padded rows and hands both to lossless_image. JPEG-family tags go to
 * decode_jpeg_family, which cuts out the image data, decodes it through decode_compressed and, for
 * JPEG3/4, lays the zlib alpha plane over it. Sizes pass acceptable_size along both paths and
 * again on the result, so no bitmap exceeds 8192 pixels a side or 4096 × 4096 pixels in all.
 * join_jpeg merges separate tables and image data into one stream for Qt's JPEG reader.
 */
#include "player/render/bitmap_decoder.h"

#include <algorithm>

#include "player/bit_reader.h"
#include "player/inflate.h"

namespace kelpo::player::render {

namespace {

constexpr int max_side = 8192;
constexpr int64_t max_pixels = int64_t(4096) * 4096;

enum : uint16_t {
    define_bits = 6,
    define_bits_lossless = 20,
    define_bits_jpeg2 = 21,
    define_bits_jpeg3 = 35,
    define_bits_lossless2 = 36,
    define_bits_jpeg4 = 90,
};

// Both sides must be positive. 8192 × 2048 passes, being exactly max_pixels, while 8192 × 4096
// fails on the product. With sides capped at 8192, the product cannot overflow int64_t.
bool acceptable_size(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= max_side && height <= max_side &&
           width * height <= max_pixels;
}

// Inflates at most `expected` bytes; a short stream leaves the rest zero.
std::vector<uint8_t> inflate_bounded(const uint8_t* data, size_t size, size_t expected) {
    std::vector<uint8_t> out = inflate_at_most(data, size, expected).bytes;
    // Padding to `expected` lets callers index every table entry and every row without checking
    // how much was really inflated.
    out.resize(expected, 0);
    return out;
}

// Lossless pixels in premultiplied ARGB; `alpha` says whether the data carries alpha
// (DefineBitsLossless2, already premultiplied there).
QImage lossless_image(int format, int width, int height, const std::vector<uint8_t>& table,
                      int table_size, const std::vector<uint8_t>& pixels, bool alpha) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    int entry = alpha ? 4 : 3;
    // Rows are padded to four bytes: a palette row of width 5 takes 8 bytes and a 15-bit row of
    // width 5 takes 12. 32-bit rows need no padding.
    size_t row_bytes = format == 3   ? (size_t(width) + 3) & ~size_t(3)
                       : format == 4 ? (size_t(width) * 2 + 3) & ~size_t(3)
                                     : size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* in = pixels.data() + row_bytes * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint8_t a = 255, r = 0, g = 0, b = 0;
            if (format == 3) {
                int index = in[x];
                if (index < table_size) {
                    const uint8_t* c = table.data() + size_t(index) * size_t(entry);
                    r = c[0], g = c[1], b = c[2];
                    if (alpha) a = c[3];
                } else {
                    // An index past the table gives transparent black when the data has alpha, and
                    // opaque black when it does not.
                    a = alpha ? 0 : 255;
                }
            } else if (format == 4) {
                // Big-endian 15-bit colour with five bits per channel, red from bit 10, each
                // scaled to 0–255. For example, 0x7C00 gives red 255 with green and blue 0.
                unsigned v = unsigned(in[2 * x] << 8) | in[2 * x + 1];
                r = uint8_t(((v >> 10) & 31) * 255 / 31);
                g = uint8_t(((v >> 5) & 31) * 255 / 31);
                b = uint8_t((v & 31) * 255 / 31);
            } else {
                const uint8_t* p = in + 4 * x;
                // The first byte is alpha; without alpha it is ignored and the pixel stays opaque.
                if (alpha) a = p[0];
                r = p[1], g = p[2], b = p[3];
            }
            // Premultiplied data must not exceed its alpha; ill-made files do.
            row[x] = qRgba(std::min(r, a), std::min(g, a), std::min(b, a), a);
        }
    }
    return image;
}

QImage decode_lossless(BitReader& in, bool alpha) {
    int format = in.u8();
    int width = in.u16(), height = in.u16();
    if (in.overrun() || !acceptable_size(width, height)) return {};
    // Palette (3) and 32-bit (5) data are taken with or without alpha; 15-bit (4) data only
    // without.
    if (format != 3 && format != 5 && !(format == 4 && !alpha)) return {};
    // The stored byte is the table size less one, so a table has 1 to 256 entries.
    int table_size = format == 3 ? in.u8() + 1 : 0;
    if (in.overrun()) return {};
    int entry = alpha ? 4 : 3;
    size_t table_bytes = size_t(table_size) * size_t(entry);
    size_t row_bytes = format == 3   ? (size_t(width) + 3) & ~size_t(3)
                       : format == 4 ? (size_t(width) * 2 + 3) & ~size_t(3)
                                     : size_t(width) * 4;
    // One zlib stream holds the table followed by the rows. For example, 256 RGB entries take 768
    // bytes before the first row.
    std::vector<uint8_t> data =
        inflate_bounded(in.here(), in.remaining(), table_bytes + row_bytes * size_t(height));
    std::vector<uint8_t> table(data.begin(), data.begin() + ptrdiff_t(table_bytes));
    data.erase(data.begin(), data.begin() + ptrdiff_t(table_bytes));
    return lossless_image(format, width, height, table, table_size, data, alpha);
}

bool is_jpeg(const uint8_t* data, size_t size) {
    // Also matches a leading end marker FF D9, which this JPEG data may carry before its start
    // marker.
    return size >= 2 && data[0] == 0xFF && (data[1] == 0xD8 || data[1] == 0xD9);
}

QImage decode_compressed(const uint8_t* data, size_t size, const std::vector<uint8_t>& tables) {
    // DefineBits data is joined with the movie's tables whenever any are given, even if the data
    // itself starts with no marker.
    if (is_jpeg(data, size) || !tables.empty()) {
        std::vector<uint8_t> jpeg = join_jpeg(tables, data, size);
        return QImage::fromData(jpeg.data(), int(jpeg.size()), "JPEG");
    }
    if (size > INT32_MAX) return {};
    return QImage::fromData(data, int(size)); // PNG or GIF
}

// The alpha plane of DefineBitsJPEG3/4 over an opaque image whose colours the plane
// premultiplies.
void apply_alpha_plane(QImage& image, const uint8_t* data, size_t size) {
    // A short or missing plane leaves the rest at zero, so those pixels end up transparent. Each
    // channel is capped at its alpha: opaque (200,100,50) under alpha 120 becomes
    // (120,100,50,120).
    std::vector<uint8_t> alpha =
        inflate_bounded(data, size, size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* a = alpha.data() + size_t(y) * size_t(image.width());
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = row[x];
            row[x] = qRgba(std::min<int>(qRed(p), a[x]), std::min<int>(qGreen(p), a[x]),
                           std::min<int>(qBlue(p), a[x]), a[x]);
        }
    }
}

QImage decode_jpeg_family(BitReader& in, uint16_t tag, const std::vector<uint8_t>& tables) {
    if (tag == define_bits) {
        return decode_compressed(in.here(), in.remaining(), tables);
    }
    if (tag == define_bits_jpeg2) return decode_compressed(in.here(), in.remaining(), {});
    // JPEG3/4 store the image length first, then (JPEG4 only) a deblocking value, then the image,
    // and after it the alpha plane.
    size_t image_size = in.u32();
    if (tag == define_bits_jpeg4) in.u16(); // deblocking strength
    if (in.overrun() || image_size > in.remaining()) return {};
    const uint8_t* image_data = in.here();
    QImage image = decode_compressed(image_data, image_size, {});
    // The size is checked here as well as in decode_bitmap, so the width × height bytes of the
    // alpha plane are bounded before they are inflated.
    if (image.isNull() || !acceptable_size(image.width(), image.height())) return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Moves the reader past the image, so here() and remaining() now give the alpha plane.
    in.skip(image_size);
    // PNG and GIF data carry their own alpha; only JPEG data has a separate plane.
    if (is_jpeg(image_data, image_size) && in.remaining() > 0)
        apply_alpha_plane(image, in.here(), in.remaining());
    return image;
}

} // namespace

bool is_bitmap_tag(uint16_t tag_code) {
    switch (tag_code) {
    case define_bits:
    case define_bits_lossless:
    case define_bits_jpeg2:
    case define_bits_jpeg3:
    case define_bits_lossless2:
    case define_bits_jpeg4: return true;
    default: return false;
    }
}

QImage decode_bitmap(const Definition& definition, const std::vector<uint8_t>& jpeg_tables) {
    BitReader in(definition.body.data(), definition.body.size());
    in.u16(); // character id
    // A body too short for its character id yields a null image.
    if (in.overrun()) return {};
    QImage image;
    switch (definition.tag_code) {
    case define_bits_lossless: image = decode_lossless(in, false); break;
    case define_bits_lossless2: image = decode_lossless(in, true); break;
    default:
        // Any tag other than the bitmap ones yields a null image.
        if (!is_bitmap_tag(definition.tag_code)) return {};
        image = decode_jpeg_family(in, definition.tag_code, jpeg_tables);
    }
    if (image.isNull() || !acceptable_size(image.width(), image.height())) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::vector<uint8_t> join_jpeg(const std::vector<uint8_t>& tables, const uint8_t* data,
                               size_t size) {
    // The output gets exactly one start marker here and one end marker at the end. Every start and
    // end marker inside the streams is dropped, so stray pairs between tables and image vanish.
    std::vector<uint8_t> out{0xFF, 0xD8};
    // Copies the marker segments of one stream, leaving out every start and end marker.
    auto copy_segments = [&out](const uint8_t* p, size_t n) {
        size_t i = 0;
        while (i + 1 < n) {
            // Bytes that begin no marker are skipped rather than copied, including a 0xFF fill
            // byte that precedes another 0xFF.
            if (p[i] != 0xFF || p[i + 1] == 0xFF) {
                ++i;
                continue;
            }
            uint8_t marker = p[i + 1];
            if (marker == 0xD8 || marker == 0xD9) {
                i += 2;
                continue;
            }
            // Marker 01 and restart markers D0–D7 have no length, so only their two bytes are
            // copied. A marker with too few bytes left for a length is copied the same way.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || i + 3 >= n) {
                out.insert(out.end(), p + i, p + i + 2);
                i += 2;
                continue;
            }
            // The length counts its own two bytes but not the marker: FF C4 00 05 plus three bytes
            // copies 7 bytes. A length running past the stream is cut at its end.
            size_t length = size_t(p[i + 2] << 8 | p[i + 3]);
            size_t end = std::min(n, i + 2 + length);
            out.insert(out.end(), p + i, p + end);
            i = end;
            // Only a start-of-scan segment (DA) is followed by compressed data.
            if (marker != 0xDA) continue;
            // Entropy-coded data runs to the next marker other than a stuffed byte or restart.
            size_t j = i;
            while (j + 1 < n &&
                   !(p[j] == 0xFF && p[j + 1] != 0 && !(p[j + 1] >= 0xD0 && p[j + 1] <= 0xD7)))
                ++j;
            // With no closing marker found, the scan data runs to the end of the stream, last byte
            // included.
            if (j + 1 >= n) j = n;
            out.insert(out.end(), p + i, p + j);
            i = j;
        }
    };
    copy_segments(tables.data(), tables.size());
    copy_segments(data, size);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace kelpo::player::render
