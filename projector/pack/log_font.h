// The `font` primitive: a LOGFONT in its 60-byte ANSI form, serialised as five i32 (height,
// width, escapement, orientation, weight), eight single bytes and the face name as a fixed text.
#pragma once

#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"

#include <cstdint>
#include <string>

namespace kelpo::pack {

struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strike_out = 0;
    uint8_t char_set = 0;
    uint8_t out_precision = 0;
    uint8_t clip_precision = 0;
    uint8_t quality = 0;
    uint8_t pitch_and_family = 0;
    std::string face_name;

    bool operator==(const LogFont&) const = default;
};

LogFont read_log_font(SerialReader& in);
void write_log_font(SerialWriter& out, const LogFont& font);

} // namespace kelpo::pack
