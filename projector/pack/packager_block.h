// The two parts of the settings record that belong to the packager and that the projector
// carries without interpreting: the packager block (written after the behaviour flags) and
// the packager data (the last item).
//
// Packager block: a 32-byte header, a body of 8·k bytes (k >= 1), 16 check bytes and an owned
// text. The header records the body length; this is our encoding of it:
//
//   offset 0  u8[4]  "KPPB"
//   offset 4  u32    version, 1
//   offset 8  u32    body length in bytes (a multiple of 8, at least 8)
//   offset 12 u8[20] zero
//
// Our packager fills the check bytes with the CRC-32 of the body (little-endian) followed by
// twelve zero bytes; readers keep them as they are. Blocks in another encoding are refused.
//
// Packager data: i32, owned text, i32, a 16-byte time stamp in SYSTEMTIME layout (eight u16:
// year, month, day of week, day, hour, minute, second, milliseconds), i32, fixed text, i16,
// i16.
#pragma once

#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelpo::pack {

inline constexpr size_t kPackagerHeaderSize = 32;
inline constexpr size_t kPackagerCheckSize = 16;

struct PackagerBlock {
    std::vector<uint8_t> body;
    std::array<uint8_t, kPackagerCheckSize> check{};
    OwnedText text;

    bool operator==(const PackagerBlock&) const = default;
};

// A block with `body` padded with zeros to a multiple of 8 bytes (at least 8) and its check
// bytes computed.
PackagerBlock make_packager_block(std::vector<uint8_t> body, OwnedText text);

PackagerBlock read_packager_block(SerialReader& in);
// Writes the block; a body that is not a whole number of 8-byte units (or empty) is padded.
void write_packager_block(SerialWriter& out, const PackagerBlock& block);

struct SystemTime {
    uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
    uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;

    bool operator==(const SystemTime&) const = default;
};

std::array<uint8_t, 16> encode_system_time(const SystemTime& t);
SystemTime decode_system_time(const std::array<uint8_t, 16>& bytes);

struct PackagerData {
    int32_t value1 = 0;
    OwnedText text1;
    int32_t value2 = 0;
    std::array<uint8_t, 16> time_stamp{};
    int32_t value3 = 0;
    std::string text2; // fixed text
    int16_t short1 = 0;
    int16_t short2 = 0;

    bool operator==(const PackagerData&) const = default;
};

PackagerData read_packager_data(SerialReader& in);
void write_packager_data(SerialWriter& out, const PackagerData& data);

} // namespace kelpo::pack
