// The settings stamp (resource VANTOR/CS): 16 bytes that change whenever the packed settings
// change. Ours is the 128-bit FNV-1a hash of the serialised settings record, so an unchanged
// record keeps its stamp and the options a user stored stay in effect.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kelpo::packager {

std::array<uint8_t, 16> settings_stamp(std::span<const uint8_t> record);

} // namespace kelpo::packager
