// Embedded fonts: DefineFont's glyph outlines and DefineFont2/3's names, codes and advances.
#pragma once

#include <QPainterPath>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "player/render_list.h"

namespace kelpo::player::render {

struct Font {
    QString name;
    bool bold = false, italic = false;
    double em = 1024;                 // glyph units per text height (20480 for DefineFont3)
    std::vector<QPainterPath> glyphs; // outlines in glyph units, y down, origin on the baseline
    std::vector<uint16_t> codes;      // the character of each glyph (DefineFont2/3)
    std::vector<int16_t> advances;    // in glyph units, when the font has a layout
    double ascent = 0, descent = 0;   // in glyph units, when the font has a layout

    // The glyph of a character; −1 when the font has none.
    int glyph_of(uint16_t code) const;
    // How far a glyph moves the pen, in glyph units.
    double advance_of(int glyph) const;
};

bool is_font_tag(uint16_t tag_code);

std::optional<Font> parse_font(const Definition& definition, int swf_version);

} // namespace kelpo::player::render
