/*
 * Turns DefineFont, DefineFont2 and DefineFont3 bodies into Font values. Each glyph's byte range
 * is found from an offset table and parsed as a shape, and its first fill path becomes the
 * outline. DefineFont bodies carry only outlines. DefineFont2/3 add flags, a name, a code per
 * glyph and optional layout data, which are read after the glyph shapes by jumping to the code
 * table offset.
 */
#include "player/render/font.h"

#include <algorithm>

#include "player/bit_reader.h"
#include "player/render/shape_painter.h"

namespace kelpo::player::render {

namespace {

enum : uint16_t { define_font = 10, define_font2 = 48, define_font3 = 75 };

// An outline is the first fill path of the first layer; a glyph with no layers or fills gives an
// empty path.
QPainterPath glyph_outline(const uint8_t* data, size_t size) {
    BitReader in(data, size);
    PreparedShape glyph = prepare_shape(parse_glyph_shape(in));
    return glyph.layers.empty() || glyph.layers[0].fills.empty() ? QPainterPath()
                                                                 : glyph.layers[0].fills[0];
}

// Glyph shapes between consecutive offsets (relative to `base`), the last one up to `end`.
void read_glyphs(const Definition& definition, size_t base, const std::vector<size_t>& offsets,
                 size_t end, Font& font) {
    const std::vector<uint8_t>& body = definition.body;
    end = std::min(end, body.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        size_t from = base + offsets[i];
        size_t to = i + 1 < offsets.size() ? base + offsets[i + 1] : end;
        to = std::min(to, end);
        // A range that is empty or reversed, such as an offset past the end of the body, still
        // adds an empty path, so glyph indices stay aligned with offsets.
        font.glyphs.push_back(from < to ? glyph_outline(body.data() + from, to - from)
                                        : QPainterPath());
    }
}

std::optional<Font> parse_font1(const Definition& definition) {
    BitReader in(definition.body.data(), definition.body.size());
    in.u16();
    size_t base = in.position();
    // The first offset also gives the table's length: at two bytes per entry, a first offset of 6
    // means 3 glyphs, whose shapes start right after the table.
    size_t first = in.u16();
    if (in.overrun()) return std::nullopt;
    std::vector<size_t> offsets{first};
    for (size_t i = 1; i < first / 2 && !in.overrun(); ++i) offsets.push_back(in.u16());
    if (in.overrun()) return std::nullopt;
    Font font;
    read_glyphs(definition, base, offsets, definition.body.size(), font);
    return font;
}

std::optional<Font> parse_font23(const Definition& definition, int swf_version) {
    BitReader in(definition.body.data(), definition.body.size());
    in.u16();
    uint8_t flags = in.u8();
    bool has_layout = flags & 0x80, wide_offsets = flags & 0x08, wide_codes = flags & 0x04;
    Font font;
    font.italic = flags & 0x02;
    font.bold = flags & 0x01;
    // DefineFont3 outlines use twenty times the units of DefineFont2.
    font.em = definition.tag_code == define_font3 ? 20480 : 1024;
    in.u8(); // language
    size_t name_length = in.u8();
    if (name_length > in.remaining()) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(in.here()), name_length);
    in.skip(name_length);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    // Trailing NULs have been dropped; for swf_version 6 and up the bytes decode as UTF-8, below
    // that as Latin-1.
    font.name = swf_version >= 6 ? QString::fromStdString(name) : QString::fromLatin1(name);
    size_t count = in.u16();
    size_t base = in.position();
    auto offset = [&] { return wide_offsets ? size_t(in.u32()) : size_t(in.u16()); };
    std::vector<size_t> offsets;
    for (size_t i = 0; i < count && !in.overrun(); ++i) offsets.push_back(offset());
    // One more offset of the same width follows the glyph offsets and locates the code table; it
    // also ends the last glyph's shape.
    size_t code_table = count > 0 ? offset() : 0;
    if (in.overrun()) return std::nullopt;
    read_glyphs(definition, base, offsets, base + code_table, font);
    if (count == 0) return font;
    // Moves the reader to the code table, skipping nothing when it is already at or past it.
    in.skip(base + code_table - std::min(base + code_table, in.position()));
    for (size_t i = 0; i < count && !in.overrun(); ++i)
        font.codes.push_back(wide_codes ? in.u16() : in.u8());
    if (has_layout) {
        font.ascent = in.u16();
        font.descent = in.u16();
        in.s16(); // leading
        for (size_t i = 0; i < count && !in.overrun(); ++i) font.advances.push_back(in.s16());
        // A cut-off advance table is dropped entirely, so advance_of measures every glyph's
        // outline instead.
        if (in.overrun()) font.advances.clear();
    }
    return font;
}

} // namespace

int Font::glyph_of(uint16_t code) const {
    auto found = std::find(codes.begin(), codes.end(), code);
    // Only the first glyph with the code counts; a code whose index has no outline is treated as
    // missing.
    return found == codes.end() || size_t(found - codes.begin()) >= glyphs.size()
               ? -1
               : int(found - codes.begin());
}

double Font::advance_of(int glyph) const {
    // An index outside the glyphs gives half an em.
    if (glyph < 0 || size_t(glyph) >= glyphs.size()) return em / 2;
    if (size_t(glyph) < advances.size()) return advances[size_t(glyph)];
    // Without layout advances, the outline's right edge plus a sixteenth of an em is used: with em
    // 1024 and a right edge at 500, the advance is 564.
    return glyphs[size_t(glyph)].boundingRect().right() + em / 16;
}

bool is_font_tag(uint16_t tag_code) {
    return tag_code == define_font || tag_code == define_font2 || tag_code == define_font3;
}

std::optional<Font> parse_font(const Definition& definition, int swf_version) {
    if (definition.tag_code == define_font) return parse_font1(definition);
    if (is_font_tag(definition.tag_code)) return parse_font23(definition, swf_version);
    return std::nullopt;
}

} // namespace kelpo::player::render
