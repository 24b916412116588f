/*
 * Reads and writes a LogFont field by field through SerialReader and SerialWriter. Both functions
 * list the fields in the same order, which the record layout depends on, so a font written here
 * reads back equal under LogFont's defaulted ==.
 */
#include "projector/pack/log_font.h"

namespace kelpo::pack {

LogFont read_log_font(SerialReader& in) {
    LogFont f;
    f.height = in.i32();
    f.width = in.i32();
    f.escapement = in.i32();
    f.orientation = in.i32();
    f.weight = in.i32();
    f.italic = in.u8();
    f.underline = in.u8();
    f.strike_out = in.u8();
    f.char_set = in.u8();
    f.out_precision = in.u8();
    f.clip_precision = in.u8();
    f.quality = in.u8();
    f.pitch_and_family = in.u8();
    f.face_name = in.fixed_text();
    return f;
}

void write_log_font(SerialWriter& out, const LogFont& f) {
    out.i32(f.height);
    out.i32(f.width);
    out.i32(f.escapement);
    out.i32(f.orientation);
    out.i32(f.weight);
    out.u8(f.italic);
    out.u8(f.underline);
    out.u8(f.strike_out);
    out.u8(f.char_set);
    out.u8(f.out_precision);
    out.u8(f.clip_precision);
    out.u8(f.quality);
    out.u8(f.pitch_and_family);
    out.fixed_text(f.face_name);
}

} // namespace kelpo::pack
