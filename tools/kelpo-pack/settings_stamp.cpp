/*
 * Folds every record byte into a 128-bit state, XORing the byte in and then multiplying by a fixed
 * constant with wraparound mod 2^128, and returns the state as 16 bytes.
 */
#include "tools/kelpo-pack/settings_stamp.h"

namespace kelpo::packager {

std::array<uint8_t, 16> settings_stamp(std::span<const uint8_t> record) {
    using u128 = unsigned __int128;
    const u128 prime = (static_cast<u128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
    u128 hash = (static_cast<u128>(0x6C62272E07BB0142ull) << 64) | 0x62B821756295C58Dull;
    for (uint8_t b : record) {
        hash ^= b;
        hash *= prime;
    }
    std::array<uint8_t, 16> out{};
    // The most significant byte comes first: out[0] holds bits 120 to 127.
    for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(hash >> (8 * (15 - i)));
    return out;
}

} // namespace kelpo::packager
