/*
 * Reads shape fill-style and line-style arrays from a BitReader and turns fill styles into
 * QBrushes. read_fill_styles and read_line_styles each read a count, then one record per entry,
 * and fail on an overrun or, for fills, an unknown type. make_brush maps a stored style through a
 * ColorXform into a solid, gradient or bitmap brush. The shape version decides colour width (RGB
 * below 3), whether fill counts may be extended, and from 4 on the newer line-style record.
 */
#include "player/render/fill_style.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include "player/render/records.h"

namespace kelpo::player::render {

namespace {

// Gradients are defined on a square of 32768 twips centred on the origin.
constexpr double gradient_half = 16384.0;

Rgba read_color(BitReader& in, int shape_version) {
    return shape_version >= 3 ? read_rgba(in) : read_rgb(in);
}

// A count byte of 0xFF means a 16-bit count follows when extended; otherwise 0xFF simply counts
// 255.
size_t read_count(BitReader& in, bool extended) {
    size_t count = in.u8();
    if (count == 0xFF && extended) count = in.u16();
    return count;
}

void read_gradient(BitReader& in, int shape_version, FillStyle& style) {
    // Spread, interpolation and stop count share one byte as 2, 2 and 4 bits, so a gradient has at
    // most 15 stops.
    style.spread = int(in.ubits(2));
    in.ubits(2); // interpolation mode: colours are interpolated in sRGB either way
    int count = int(in.ubits(4));
    for (int i = 0; i < count; ++i) {
        GradientStop stop;
        stop.ratio = in.u8();
        stop.color = read_color(in, shape_version);
        style.stops.push_back(stop);
    }
    // Only focal gradients carry a focal point: an 8.8 value kept within −1 to 1.
    if (style.kind == FillStyle::Kind::focal) style.focal = std::clamp(in.fixed8(), -1.0, 1.0);
}

bool read_fill_style(BitReader& in, int shape_version, FillStyle& style) {
    uint8_t type = in.u8();
    switch (type) {
    case 0x00:
        style.kind = FillStyle::Kind::solid;
        style.color = read_color(in, shape_version);
        return true;
    case 0x10:
    case 0x12:
    case 0x13:
        style.kind = type == 0x10   ? FillStyle::Kind::linear
                     : type == 0x12 ? FillStyle::Kind::radial
                                    : FillStyle::Kind::focal;
        style.matrix = read_matrix(in);
        read_gradient(in, shape_version, style);
        return true;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        style.kind = FillStyle::Kind::bitmap;
        style.bitmap_id = in.u16();
        style.matrix = read_matrix(in);
        // 0x40 and 0x42 repeat while 0x41 and 0x43 clip; 0x40 and 0x41 smooth.
        style.repeat = type == 0x40 || type == 0x42;
        style.smooth = type == 0x40 || type == 0x41;
        return true;
    // Any other type makes read_fill_styles fail for the whole list.
    default: return false;
    }
}

Qt::PenCapStyle cap_style(uint32_t code) {
    return code == 1 ? Qt::FlatCap : code == 2 ? Qt::SquareCap : Qt::RoundCap;
}

void read_line_style2(BitReader& in, LineStyle& style) {
    style.width = in.u16();
    style.cap = cap_style(in.ubits(2));
    uint32_t join = in.ubits(2);
    style.has_fill = in.flag();
    bool no_hscale = in.flag(), no_vscale = in.flag();
    // The width stops scaling only when both no-scale flags are set.
    style.scales = !(no_hscale && no_vscale);
    // These bits and the ones above fill out the 16 flag bits, so the reader lands on the miter
    // limit or the colour.
    in.ubits(1 + 5 + 1); // pixel hinting, reserved, no-close
    in.ubits(2);         // end cap: Qt draws one cap style for both ends
    style.join = join == 1 ? Qt::BevelJoin : join == 2 ? Qt::MiterJoin : Qt::RoundJoin;
    // A miter limit is present only for miter joins.
    if (join == 2) style.miter_limit = in.fixed8();
    if (style.has_fill) {
        // Line fills are always read as version 4, so their colours are RGBA.
        read_fill_style(in, 4, style.fill);
    } else {
        style.color = read_rgba(in);
    }
}

QBrush gradient_brush(const FillStyle& style, const ColorXform& cx) {
    if (style.stops.empty()) return QBrush(cx.apply(Rgba{0, 0, 0, 255})); // drawn black
    QGradientStops stops;
    for (const GradientStop& stop : style.stops) {
        double at = stop.ratio / 255.0;
        // Qt wants strictly increasing positions; equal ratios make a hard step.
        if (!stops.isEmpty() && at <= stops.back().first)
            at = std::min(1.0, stops.back().first + 1e-6);
        stops.append({at, cx.apply(stop.color)});
    }
    QGradient::Spread spread = style.spread == 1   ? QGradient::ReflectSpread
                               : style.spread == 2 ? QGradient::RepeatSpread
                                                   : QGradient::PadSpread;
    QBrush brush;
    if (style.kind == FillStyle::Kind::linear) {
        // Linear gradients span −16384 to 16384 along x before the style matrix. Radial ones have
        // that radius around the origin, with the focal point moved along x by focal × 16384.
        QLinearGradient g(-gradient_half, 0, gradient_half, 0);
        g.setStops(stops);
        g.setSpread(spread);
        brush = QBrush(g);
    } else {
        QRadialGradient g(QPointF(0, 0), gradient_half, QPointF(style.focal * gradient_half, 0));
        g.setStops(stops);
        g.setSpread(spread);
        brush = QBrush(g);
    }
    brush.setTransform(to_qtransform(style.matrix));
    return brush;
}

} // namespace

bool read_fill_styles(BitReader& in, int shape_version, std::vector<FillStyle>& out) {
    size_t count = read_count(in, shape_version >= 2);
    out.clear();
    // Reading stops at an overrun, and the final check then reports it.
    for (size_t i = 0; i < count && !in.overrun(); ++i) {
        FillStyle style;
        if (!read_fill_style(in, shape_version, style)) return false;
        out.push_back(std::move(style));
    }
    return !in.overrun();
}

bool read_line_styles(BitReader& in, int shape_version, std::vector<LineStyle>& out) {
    size_t count = read_count(in, true);
    out.clear();
    for (size_t i = 0; i < count && !in.overrun(); ++i) {
        LineStyle style;
        if (shape_version >= 4) {
            read_line_style2(in, style);
        } else {
            style.width = in.u16();
            style.color = read_color(in, shape_version);
        }
        out.push_back(std::move(style));
    }
    return !in.overrun();
}

QBrush make_brush(const FillStyle& style, const ColorXform& cx, const BitmapLookup& bitmaps) {
    switch (style.kind) {
    case FillStyle::Kind::solid: return QBrush(cx.apply(style.color));
    case FillStyle::Kind::linear:
    case FillStyle::Kind::radial:
    case FillStyle::Kind::focal: return gradient_brush(style, cx);
    case FillStyle::Kind::bitmap: {
        // The lookup may be empty, and an unknown id gives nullptr. Either case, like a null
        // image, gives an empty brush.
        const QImage* image = bitmaps ? bitmaps(style.bitmap_id) : nullptr;
        if (!image || image->isNull()) return QBrush();
        // A matrix that flattens the bitmap leaves nothing of it to show.
        if (!to_qtransform(style.matrix).isInvertible()) return QBrush();
        QBrush brush(cx.apply(*image));
        brush.setTransform(to_qtransform(style.matrix));
        return brush;
    }
    }
    return QBrush();
}

} // namespace kelpo::player::render
