// The packed block that wraps every compressed payload: the two bytes "SM", version 1, the
// uncompressed and compressed sizes, the CRC-32 of the uncompressed bytes and one zlib stream.
// Little-endian throughout:
//
//   offset 0  u8[2]  "SM"
//   offset 2  u16    version, 1
//   offset 4  u32    uncompressed size
//   offset 8  u32    compressed size
//   offset 12 u32    CRC-32 (zlib polynomial) of the uncompressed bytes
//   offset 16        zlib stream (RFC 1950); bytes after it are ignored
//
// The CRC is written but not checked when reading: the zlib stream carries its own check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelpo::pack {

inline constexpr size_t kPackedHeaderSize = 16;

struct PackedHeader {
    uint32_t uncompressed_size = 0;
    uint32_t compressed_size = 0;
    uint32_t crc = 0;
};

// The header of a block that passes the length and magic checks, else nothing.
std::optional<PackedHeader> packed_header(std::span<const uint8_t> block);

// Checks and inflates a block. Throws PackError with the text the user sees: "Bad compressed
// data length", "Bad compressed data header", or the text for zlib's error code. A declared
// uncompressed size that the compressed stream could never reach is refused before anything
// is allocated for it, and so is a stream that ends short of the declared size.
std::vector<uint8_t> unpack_block(std::span<const uint8_t> block);

// Compresses bytes into a block (best compression). Throws PackError when the data is too
// large for the block's 32-bit sizes.
std::vector<uint8_t> pack_block(std::span<const uint8_t> data);

// CRC-32 with the zlib polynomial, as the packed block and the archive use it.
uint32_t crc32_of(std::span<const uint8_t> data);

} // namespace kelpo::pack
