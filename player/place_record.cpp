/*
 * Parses the display-list tags with a BitReader: the bit-packed matrix and colour-transform
 * records, the three PlaceObject layouts and the two RemoveObject layouts. read_place sets only
 * the PlaceRecord fields whose flags are present and leaves the others unset, so a move tag
 * changes only what it carries. Clip-event actions are not copied: each ClipAction points into the
 * tag's own bytes.
 */
#include "player/place_record.h"

#include "player/movie.h"

namespace kelpo::player {

// The scale and rotate parts are optional, each introduced by a flag and a 5-bit width, while the
// translation is always read. Two clear flags and a width of 0 leave a, b, c and d at Matrix's
// defaults and give tx = ty = 0.
Matrix read_matrix(BitReader& reader) {
    reader.align();
    Matrix m;
    if (reader.flag()) {
        int bits = int(reader.ubits(5));
        m.a = reader.fbits(bits);
        m.d = reader.fbits(bits);
    }
    if (reader.flag()) {
        int bits = int(reader.ubits(5));
        m.b = reader.fbits(bits);
        m.c = reader.fbits(bits);
    }
    int bits = int(reader.ubits(5));
    m.tx = reader.sbits(bits);
    m.ty = reader.sbits(bits);
    // Ends on a byte boundary so the next field starts on a whole byte.
    reader.align();
    return m;
}

ColorTransform read_color_transform(BitReader& reader, bool with_alpha) {
    reader.align();
    ColorTransform cx;
    // The add flag comes before the mult flag in the bits, but the mult values are read first.
    bool has_add = reader.flag();
    bool has_mult = reader.flag();
    // One 4-bit width serves every value of both parts.
    int bits = int(reader.ubits(4));
    if (has_mult) {
        cx.mult_r = int16_t(reader.sbits(bits));
        cx.mult_g = int16_t(reader.sbits(bits));
        cx.mult_b = int16_t(reader.sbits(bits));
        if (with_alpha) cx.mult_a = int16_t(reader.sbits(bits));
    }
    if (has_add) {
        cx.add_r = int16_t(reader.sbits(bits));
        cx.add_g = int16_t(reader.sbits(bits));
        cx.add_b = int16_t(reader.sbits(bits));
        if (with_alpha) cx.add_a = int16_t(reader.sbits(bits));
    }
    reader.align();
    return cx;
}

namespace {

void read_clip_actions(BitReader& reader, PlaceRecord& record, int swf_version) {
    // From SWF 6 on, the event masks are 32 bits wide; before that they are 16.
    bool wide = swf_version >= 6;
    // Skips the leading 16-bit field and the combined event mask that precede the per-event
    // records.
    reader.u16();
    if (wide)
        reader.u32();
    else
        reader.u16();
    while (!reader.overrun() && reader.remaining() > 0) {
        uint32_t events = wide ? reader.u32() : reader.u16();
        // A zero mask ends the list.
        if (events == 0 || reader.overrun()) break;
        uint32_t size = reader.u32();
        // A record longer than what is left of the tag ends the list instead of reading past it.
        if (reader.overrun() || size > reader.remaining()) break;
        const uint8_t* start = reader.here();
        size_t skip = size;
        uint8_t key = 0;
        // The key code is kept apart, so the stored bytes and size leave it out.
        if ((events & clip_event::KeyPress) && skip > 0) { // the key code byte comes first
            key = *start;
            ++start;
            --skip;
        }
        record.actions.push_back(ClipAction{events, start, skip, key});
        // Skips the full recorded size, key byte included.
        reader.skip(size);
    }
}

} // namespace

// Returns nullopt only when the fixed fields overrun. Clip actions are parsed after that check and
// stop quietly on bad data.
std::optional<PlaceRecord> read_place(const Tag& tag, int swf_version) {
    BitReader reader(tag.data, tag.size);
    PlaceRecord record;
    if (tag.code == tag::PlaceObject) {
        record.character = reader.u16();
        record.depth = reader.u16();
        record.matrix = read_matrix(reader);
        // The colour transform of PlaceObject is optional and has no alpha. It is read only if
        // bytes remain after the matrix.
        if (reader.remaining() > 0) record.color = read_color_transform(reader, false);
        if (reader.overrun()) return std::nullopt;
        return record;
    }
    uint8_t flags = reader.u8();
    uint8_t flags2 = tag.code == tag::PlaceObject3 ? reader.u8() : 0;
    // Bit 0x01 marks a change to what already sits at the depth. Bits 0x02 to 0x40 each gate one
    // optional field, read in this order.
    record.move = flags & 0x01;
    record.depth = reader.u16();
    if (flags2 & 0x08 || flags2 & 0x04) { // a class name (SWF 8+ bitmaps and classes)
        if ((flags2 & 0x04) || (flags & 0x02)) reader.cstring();
    }
    if (flags & 0x02) record.character = reader.u16();
    if (flags & 0x04) record.matrix = read_matrix(reader);
    if (flags & 0x08) record.color = read_color_transform(reader, true);
    if (flags & 0x10) record.ratio = reader.u16();
    if (flags & 0x20) record.name = reader.cstring();
    if (flags & 0x40) record.clip_depth = reader.u16();
    if (reader.overrun()) return std::nullopt;
    if (flags & 0x80 && tag.code == tag::PlaceObject2)
        read_clip_actions(reader, record, swf_version);
    return record;
}

std::optional<int> read_remove(const Tag& tag) {
    BitReader reader(tag.data, tag.size);
    // RemoveObject carries a character id before the depth, while RemoveObject2 holds only the
    // depth.
    if (tag.code == tag::RemoveObject) reader.u16();
    int depth = reader.u16();
    if (reader.overrun()) return std::nullopt;
    return depth;
}

} // namespace kelpo::player
