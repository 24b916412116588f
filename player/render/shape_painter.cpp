/*
 * Rebuilds SWF edge lists into Qt paths once per shape and then paints them. prepare_shape turns
 * each layer's edges into one closed outline per fill style, tagged with the fill rule, and one
 * open path per line style. For scaling lines it also strokes the covered area once, and it sums
 * everything covered into the extent. paint_shape walks the layers in order, filling before
 * stroking within each layer, and builds brushes from the style and the colour transform.
 * shape_outline unions the fills for use as a mask.
 */
#include "player/render/shape_painter.h"

#include <cmath>
#include <unordered_map>

#include "player/render/path_fill.h"

namespace kelpo::player::render {

namespace {

// Packs a point into one hash key, with x in the high 32 bits and y in the low 32. The uint32_t
// casts stop a negative y from sign-extending into the x half; e.g. (1, -1) gives
// 0x00000001FFFFFFFF.
uint64_t point_key(Point p) {
    return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y);
}

// An edge oriented so that its fill lies on the right.
struct Segment {
    Point from, control, to;
    bool curved;
};

// The path's current point must already be s.from, because only the control point and end point
// are added.
void append(QPainterPath& path, const Segment& s) {
    if (s.curved) {
        path.quadTo(s.control.x, s.control.y, s.to.x, s.to.y);
    } else {
        path.lineTo(s.to.x, s.to.y);
    }
}

// Chains the segments of one fill style end to start into closed contours. SWF gives each
// edge the fills on both its sides, in any order, so the contours have to be rebuilt.
QPainterPath link_contours(const std::vector<Segment>& segments) {
    std::unordered_multimap<uint64_t, size_t> starting_at;
    starting_at.reserve(segments.size());
    for (size_t i = 0; i < segments.size(); ++i)
        starting_at.emplace(point_key(segments[i].from), i);
    std::vector<bool> used(segments.size(), false);
    QPainterPath path;
    // Each unused segment starts a contour. The walk then follows any unused segment that starts
    // where the current one ends, until it comes back to the start or no continuation exists. A
    // dead end is still closed, so a broken outline gets a straight line back to its start.
    for (size_t first = 0; first < segments.size(); ++first) {
        if (used[first]) continue;
        Point start = segments[first].from;
        path.moveTo(start.x, start.y);
        size_t current = first;
        while (true) {
            used[current] = true;
            append(path, segments[current]);
            Point end = segments[current].to;
            if (end == start) break;
            // Several segments can start at one point, for example where two contours touch at a
            // vertex; the first unused one is taken.
            auto [begin, last] = starting_at.equal_range(point_key(end));
            auto next =
                std::find_if(begin, last, [&](const auto& entry) { return !used[entry.second]; });
            if (next == last) break;
            current = next->second;
        }
        path.closeSubpath();
    }
    return path;
}

QPainterPath style_outline(const ShapeLayer& layer, uint32_t style, bool winding) {
    std::vector<Segment> segments;
    for (const Edge& e : layer.edges) {
        // An edge with the wanted style on its right is kept as drawn. One with the style on its
        // left is reversed: from and to are swapped and the control stays. After this, all
        // segments chain head to tail.
        if (e.fill0 == e.fill1) continue; // the same fill on both sides: no boundary
        if (e.fill1 == style) segments.push_back({e.from, e.control, e.to, e.curved});
        if (e.fill0 == style) segments.push_back({e.to, e.control, e.from, e.curved});
    }
    QPainterPath path = link_contours(segments);
    path.setFillRule(winding ? Qt::WindingFill : Qt::OddEvenFill);
    return path;
}

// Joins every edge drawn with this line style into one open path, in record order. A moveTo is
// issued only when an edge does not continue from where the previous one ended, so connected runs
// keep the pen's joins.
QPainterPath line_path(const ShapeLayer& layer, uint32_t style) {
    QPainterPath path;
    bool open = false;
    Point pen;
    for (const Edge& e : layer.edges) {
        if (e.line != style) continue;
        if (!open || !(e.from == pen)) path.moveTo(e.from.x, e.from.y);
        append(path, {e.from, e.control, e.to, e.curved});
        pen = e.to;
        open = true;
    }
    return path;
}

QPen make_pen(const LineStyle& style, const QBrush& brush) {
    QPen pen(brush, style.width, Qt::SolidLine, style.cap, style.join);
    pen.setMiterLimit(style.miter_limit);
    return pen;
}

// Only scaling lines are stroked here, once, in shape twips. The empty brush does not matter
// because only the outline geometry is kept.
QPainterPath line_area(const LineStyle& style, const QPainterPath& line) {
    if (!style.scales || line.isEmpty()) return {};
    QPainterPathStroker stroker(make_pen(style, QBrush()));
    return stroker.createStroke(line);
}

// Lines keep their stroke from the cache unless they come out thinner than a device pixel,
// where they are drawn one pixel wide, or do not scale, where their width is in pixels.
void paint_line(QPainter& painter, const LineStyle& style, const QPainterPath& line,
                const QPainterPath& area, const QBrush& brush) {
    // The square root of the determinant's magnitude is the transform's mean linear scale. E.g. a
    // uniform 0.05 (twips to pixels) has determinant 0.0025 and gives 0.05, so a 20-twip line
    // comes out one device pixel wide.
    double scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    if (style.scales && style.width * scale >= 1.0 && !area.isEmpty()) {
        fill_path(painter, area, brush);
        return;
    }
    QPen pen = make_pen(style, brush);
    pen.setCosmetic(true);
    // Non-scaling widths are in twips, hence the division by 20. E.g. width 60 gives a 3-pixel
    // cosmetic pen, and anything under 20 is raised to 1 pixel.
    pen.setWidthF(style.scales ? 1.0 : std::max(1.0, style.width / 20.0));
    painter.strokePath(line, pen);
}

} // namespace

PreparedShape prepare_shape(ParsedShape shape) {
    PreparedShape prepared;
    for (const ShapeLayer& layer : shape.layers) {
        PreparedLayer out;
        // Edge style indices are 1-based, so style i goes to slot i - 1. A style that no edge uses
        // still gets an empty path, which keeps the vectors parallel to the styles.
        for (uint32_t i = 1; i <= layer.fills.size(); ++i)
            out.fills.push_back(style_outline(layer, i, shape.winding));
        for (uint32_t i = 1; i <= layer.lines.size(); ++i) {
            out.lines.push_back(line_path(layer, i));
            // line_areas grows together with lines so that paint_shape can index both by the same
            // i.
            out.line_areas.push_back(line_area(layer.lines[i - 1], out.lines.back()));
        }
        for (const QPainterPath& fill : out.fills) prepared.extent |= fill.boundingRect();
        for (size_t i = 0; i < out.lines.size(); ++i) {
            // Lines that do not scale are at most a few pixels wide; the cache leaves a margin.
            const QPainterPath& covered =
                out.line_areas[i].isEmpty() ? out.lines[i] : out.line_areas[i];
            prepared.extent |= covered.boundingRect();
        }
        prepared.layers.push_back(std::move(out));
    }
    // Moved only after the loop has finished reading layers from it. paint_shape reads the styles
    // from here, using the same layer index as layers.
    prepared.shape = std::move(shape);
    return prepared;
}

void paint_shape(QPainter& painter, const PreparedShape& shape, const ColorXform& cx,
                 const BitmapLookup& bitmaps) {
    for (size_t l = 0; l < shape.layers.size(); ++l) {
        const ShapeLayer& layer = shape.shape.layers[l];
        const PreparedLayer& paths = shape.layers[l];
        for (size_t i = 0; i < paths.fills.size(); ++i) {
            if (paths.fills[i].isEmpty()) continue;
            const FillStyle& style = layer.fills[i];
            QBrush brush = make_brush(style, cx, bitmaps);
            if (brush.style() == Qt::NoBrush) continue;
            // Smoothing is on for every fill except bitmaps not marked smooth.
            painter.setRenderHint(QPainter::SmoothPixmapTransform,
                                  style.kind != FillStyle::Kind::bitmap || style.smooth);
            // Instead of tiling the texture, the image is drawn once under the brush's transform
            // and clipped to the fill, so nothing repeats past the bitmap's edge.
            if (style.kind == FillStyle::Kind::bitmap && !style.repeat) {
                // A clipped bitmap shows once; the shape is usually its exact frame.
                painter.save();
                painter.setClipPath(paths.fills[i], Qt::IntersectClip);
                // brush.transform() maps image pixels to shape twips. Composing it before the
                // painter's transform puts the image where the brush would have placed it.
                painter.setTransform(brush.transform() * painter.transform());
                painter.drawImage(0, 0, brush.textureImage());
                painter.restore();
                continue;
            }
            fill_path(painter, paths.fills[i], brush);
        }
        for (size_t i = 0; i < paths.lines.size(); ++i) {
            if (paths.lines[i].isEmpty()) continue;
            const LineStyle& style = layer.lines[i];
            // A line with its own fill style uses that brush; otherwise it uses its solid colour
            // through the colour transform.
            QBrush brush = style.has_fill ? make_brush(style.fill, cx, bitmaps)
                                          : QBrush(cx.apply(style.color));
            paint_line(painter, style, paths.lines[i], paths.line_areas[i], brush);
        }
    }
}

// The non-empty fills of all layers are united, and the first is copied rather than united with an
// empty path. Line strokes are not included.
QPainterPath shape_outline(const PreparedShape& shape) {
    QPainterPath outline;
    bool first = true;
    for (const PreparedLayer& layer : shape.layers) {
        for (const QPainterPath& fill : layer.fills) {
            if (fill.isEmpty()) continue;
            outline = first ? fill : outline.united(fill);
            first = false;
        }
    }
    return outline;
}

} // namespace kelpo::player::render
