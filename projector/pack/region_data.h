// Region data as mask files carry it: the system's region layout (a 32-byte header, then the
// rectangles), behind a 32-bit length in a ".msk" file. Every count is checked against the
// bytes there are; a mask that does not fit is refused, never read past its end.
//
//   header  u32 size of the header (32 or more; the rectangles follow it)
//           u32 type (1: rectangles)
//           u32 rectangle count
//           u32 size of the rectangle data (not relied on)
//           i32 bounds left, top, right, bottom (not relied on)
//   then    count rectangles of i32 left, top, right, bottom
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelpo::pack {

inline constexpr size_t kRegionHeaderBytes = 32;
inline constexpr size_t kRegionRectBytes = 16;
inline constexpr uint32_t kRegionTypeRectangles = 1;
// A mask file larger than this is not read.
inline constexpr uintmax_t kMaxMaskFileBytes = 64u << 20;

struct RegionRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RegionRect&) const = default;
};

// The rectangles of region data, in the order they are stored (empty rectangles included); an
// empty list is a valid region that covers nothing. Nothing, with the reason in `error`, when
// the header is shorter than 32 bytes, is not of the rectangle type, or the count runs past
// the data.
std::optional<std::vector<RegionRect>> read_region_data(std::span<const uint8_t> data,
                                                        std::string* error = nullptr);

// A mask file's bytes: a u32 length n, then n bytes of region data (bytes after them are
// ignored). Refused as above, and when fewer than n bytes follow the length.
std::optional<std::vector<RegionRect>> read_mask_bytes(std::span<const uint8_t> file,
                                                       std::string* error = nullptr);

// Reads a mask file. Nothing when it is missing (error left empty), cannot be read, is larger
// than kMaxMaskFileBytes or is refused (error says why).
std::optional<std::vector<RegionRect>> read_mask_file(const std::filesystem::path& path,
                                                      std::string* error = nullptr);

// The mask file for the rectangles (bounds computed).
std::vector<uint8_t> write_mask_bytes(std::span<const RegionRect> rects);

} // namespace kelpo::pack
