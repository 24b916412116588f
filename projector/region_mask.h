// Region-mask files (name.msk in the private temp directory): a 32-bit length n, then n bytes
// of Windows region data: a 32-byte header {size 32, type 1, rectangle count, data size,
// bounds} and the rectangles {left, top, right, bottom} as 32-bit integers, all little-endian.
#pragma once

#include <QRegion>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace kelpo::projector {

// The region in region data; nothing when the header is not one. Rectangles the data does not
// hold in full are left out, as are empty ones.
std::optional<QRegion> region_from_data(std::span<const uint8_t> data);

// The region of a mask file; nothing when it is missing, unreadable or not region data.
std::optional<QRegion> read_region_mask(const std::filesystem::path& path);

} // namespace kelpo::projector
