// Turns a parsed shape into closed paths per fill style and strokes per line style, and paints
// them.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "player/render/color_transform.h"
#include "player/render/fill_style.h"
#include "player/render/shape_parser.h"

namespace kelpo::player::render {

struct PreparedLayer {
    std::vector<QPainterPath> fills; // by fill style, index 0 = style 1
    std::vector<QPainterPath> lines; // by line style, index 0 = style 1
    // The area each scaling line covers, stroked once in shape twips (empty for the others).
    std::vector<QPainterPath> line_areas;
};

struct PreparedShape {
    ParsedShape shape;
    QRectF extent;                     // what the fills and scaling lines cover, in shape twips
    std::vector<PreparedLayer> layers; // parallel to shape.layers
};

PreparedShape prepare_shape(ParsedShape shape);

// Paints `shape` through `painter`, whose transform maps shape twips to the device.
void paint_shape(QPainter& painter, const PreparedShape& shape, const ColorXform& cx,
                 const BitmapLookup& bitmaps);

// The filled area of every layer (what a mask of this shape lets through), in shape twips.
QPainterPath shape_outline(const PreparedShape& shape);

} // namespace kelpo::player::render
