// The region-mask list (resource VANTOR/RG): i32 count, then per mask an owned text name, an
// i32 length L and, when L > 0, bytes(L), written to the private temp directory + name + ".msk".
#pragma once

#include "projector/pack/pack_error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelpo::pack {

inline constexpr char kMaskExtension[] = ".msk";

// Reads the list and writes the mask files into `temp_dir`; returns the names in order. A mask
// with an unsafe name or a file that cannot be written is reported and skipped. Throws
// PackError when the payload is truncated or malformed.
std::vector<std::string> read_region_masks(std::span<const uint8_t> payload,
                                           const std::filesystem::path& temp_dir,
                                           const Reporter& reporter);

struct RegionMask {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Serialises a list. Throws PackError for an unsafe name or a mask too large.
std::vector<uint8_t> write_region_masks(const std::vector<RegionMask>& masks);

} // namespace kelpo::pack
