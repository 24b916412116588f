// Fill and line styles of shapes, read from their records and turned into Qt brushes and pens.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPen>
#include <cstdint>
#include <functional>
#include <vector>

#include "player/bit_reader.h"
#include "player/render/color_transform.h"
#include "player/render_list.h"

namespace kelpo::player::render {

struct GradientStop {
    uint8_t ratio = 0;
    Rgba color;
};

struct FillStyle {
    enum class Kind { solid, linear, radial, focal, bitmap };
    Kind kind = Kind::solid;
    Rgba color;                        // solid
    Matrix matrix;                     // gradient square or bitmap pixels → shape twips
    std::vector<GradientStop> stops;   // gradients
    int spread = 0;                    // 0 pad, 1 reflect, 2 repeat
    double focal = 0;                  // focal gradients: −1 … 1 along the x axis
    uint16_t bitmap_id = 0;            // bitmap fills
    bool repeat = true, smooth = true; // bitmap fills
};

struct LineStyle {
    uint16_t width = 0; // twips
    Rgba color;
    bool has_fill = false;
    FillStyle fill;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double miter_limit = 3;
    bool scales = true; // false: the width stays in stage pixels whatever the matrix
};

// Which DefineShape the records come from: 1–4 (4 has the richer line style record).
bool read_fill_styles(BitReader& in, int shape_version, std::vector<FillStyle>& out);
bool read_line_styles(BitReader& in, int shape_version, std::vector<LineStyle>& out);

// Finds a bitmap character's image; null when there is none.
using BitmapLookup = std::function<const QImage*(uint16_t id)>;

// A brush for `style` in shape coordinates; Qt::NoBrush when it cannot be drawn.
QBrush make_brush(const FillStyle& style, const ColorXform& cx, const BitmapLookup& bitmaps);

} // namespace kelpo::player::render
