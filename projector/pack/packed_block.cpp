/*
 * Wraps zlib data in a block whose header holds a magic and then three u32 at offsets 4, 8 and 12:
 * the unpacked size, the compressed size and a CRC-32 of the unpacked data. Packing compresses at
 * the best level and fills the header. Unpacking checks the header against the block and the
 * claimed size before inflating. packed_header reads the header without inflating.
 */
#include "projector/pack/packed_block.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"

#include <limits>
#include <zlib.h>

namespace kelpo::pack {

namespace {

constexpr uint8_t kMagic[4] = {0x53, 0x4D, 0x01, 0x00}; // "SM", version 1

// Deflate cannot do better than about 1032:1 (a 258-byte match in two bits); a header that
// claims more cannot describe the stream that follows it.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

const char* zlib_error_text(int code) {
    switch (code) {
    case Z_BUF_ERROR: return "There was not enough room in the compress(uncompress) output buffer";
    case Z_MEM_ERROR: return "There was not enough memory for compress(uncompress)";
    case Z_DATA_ERROR: return "The compress(uncompress) input data was corrupted";
    case Z_STREAM_ERROR: return "The compress level parameter is invalid";
    default: return "Compression or uncompression failed";
    }
}

} // namespace

std::optional<PackedHeader> packed_header(std::span<const uint8_t> block) {
    // A block must hold at least one byte after the header, and the compressed size may not exceed
    // the bytes that follow; otherwise no header is returned.
    if (block.size() <= kPackedHeaderSize) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) {
        if (block[i] != kMagic[i]) return std::nullopt;
    }
    PackedHeader header{load_u32(block.data() + 4), load_u32(block.data() + 8),
                        load_u32(block.data() + 12)};
    if (block.size() - kPackedHeaderSize < header.compressed_size) return std::nullopt;
    return header;
}

std::vector<uint8_t> unpack_block(std::span<const uint8_t> block) {
    if (block.size() <= kPackedHeaderSize) throw PackError("Bad compressed data length");
    for (size_t i = 0; i < 4; ++i) {
        if (block[i] != kMagic[i]) throw PackError("Bad compressed data header");
    }
    const uint32_t size = load_u32(block.data() + 4);
    const uint32_t compressed = load_u32(block.data() + 8);
    if (block.size() - kPackedHeaderSize < compressed)
        throw PackError("Bad compressed data length");
    // The claimed size bounds the allocation below. With 100 compressed bytes, at most 100·1032 +
    // 64 = 103264 are accepted. The product is computed in 64 bits, so it cannot overflow.
    if (size > compressed * kMaxInflateRatio + kInflateSlack) {
        throw PackError("Bad compressed data length");
    }

    std::vector<uint8_t> out(size);
    uLongf produced = size;
    int rc = uncompress(out.data(), &produced, block.data() + kPackedHeaderSize, compressed);
    if (rc != Z_OK) throw PackError(zlib_error_text(rc));
    // A stream that ends short of the claimed size is treated as corrupt; the CRC in the header is
    // not checked here.
    if (produced != size) throw PackError(zlib_error_text(Z_DATA_ERROR));
    return out;
}

std::vector<uint8_t> pack_block(std::span<const uint8_t> data) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (data.size() > kMax) throw PackError("Payload too large for a packed block");
    // compressBound gives the worst-case output size, so compress2 has room; compress2 then sets
    // bound to the bytes actually produced.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(kPackedHeaderSize + bound);
    int rc = compress2(out.data() + kPackedHeaderSize, &bound, data.data(),
                       static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) throw PackError(zlib_error_text(rc));
    if (bound > kMax) throw PackError("Payload too large for a packed block");
    out.resize(kPackedHeaderSize + bound);
    for (size_t i = 0; i < 4; ++i) out[i] = kMagic[i];
    store_u32(out.data() + 4, static_cast<uint32_t>(data.size()));
    store_u32(out.data() + 8, static_cast<uint32_t>(bound));
    store_u32(out.data() + 12, crc32_of(data));
    return out;
}

// Starting from 0 gives the standard CRC-32 of the span.
uint32_t crc32_of(std::span<const uint8_t> data) {
    return static_cast<uint32_t>(crc32_z(0, data.data(), data.size()));
}

} // namespace kelpo::pack
