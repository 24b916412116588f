// Reads the shape records of DefineShape 1–4 and of font glyphs into layers of styled edges.
#pragma once

#include <QRectF>
#include <cstdint>
#include <optional>
#include <vector>

#include "player/bit_reader.h"
#include "player/render/fill_style.h"
#include "player/render_list.h"

namespace kelpo::player::render {

struct Point {
    int32_t x = 0, y = 0; // twips
    bool operator==(const Point&) const = default;
};

// One straight or quadratic edge with the styles in force when it was drawn: fill0 is the fill
// on its left, fill1 the one on its right (indices into the layer's styles, 1-based, 0 = none).
struct Edge {
    Point from, control, to;
    bool curved = false;
    uint32_t fill0 = 0, fill1 = 0, line = 0;
};

// The styles of a shape and the edges that use them. A shape that brings new styles mid-way
// starts a new layer, drawn over the earlier ones.
struct ShapeLayer {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<Edge> edges;
};

struct ParsedShape {
    QRectF bounds;
    bool winding = false; // non-zero fill rule instead of even-odd
    std::vector<ShapeLayer> layers;
};

bool is_shape_tag(uint16_t tag_code);

// DefineShape/2/3/4; nothing for a body that is not a readable shape.
std::optional<ParsedShape> parse_shape_definition(const Definition& definition);

// A SHAPE record without styles (a font glyph) as one layer whose edges use fill index 1.
ParsedShape parse_glyph_shape(BitReader& in);

// Every edge of a SHAPE record, styled or not, in order (morph shapes pair the edges of their
// start and end shapes by position). Starts at the fill and line bit counts.
std::vector<Edge> read_all_edges(BitReader& in);

} // namespace kelpo::player::render
