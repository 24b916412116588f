/*
 * Builds the single-layer shape of a DefineMorphShape or DefineMorphShape2 at one ratio by reading
 * each start/end value pair from the body and interpolating it with factor t. Styles come as pairs
 * inside one style list. Edges come as two separate lists, the end list located by an offset
 * stored after the bounds, and edges are paired by their position in each list. Values are blended
 * as they are parsed, so the result is an ordinary ParsedShape.
 */
#include "player/render/morph_shape.h"

#include <cmath>

#include "player/render/records.h"

namespace kelpo::player::render {

namespace {

enum : uint16_t { define_morph_shape = 46, define_morph_shape2 = 84 };

double mix(double from, double to, double t) {
    return from + (to - from) * t;
}

int32_t mix_int(int32_t from, int32_t to, double t) {
    // Rounds to the nearest integer, halves away from zero, as std::lround does.
    return int32_t(std::lround(mix(double(from), double(to), t)));
}

Rgba mix(Rgba from, Rgba to, double t) {
    auto channel = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(mix(a, b, t))); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b),
            channel(from.a, to.a)};
}

Matrix mix(const Matrix& from, const Matrix& to, double t) {
    return {mix(from.a, to.a, t), mix(from.b, to.b, t),   mix(from.c, to.c, t),
            mix(from.d, to.d, t), mix(from.tx, to.tx, t), mix(from.ty, to.ty, t)};
}

Rgba mixed_color(BitReader& in, double t) {
    // The start value is read in its own statement because the order in which a call's arguments
    // are evaluated is unspecified; the matrices and widths below are read the same way.
    Rgba from = read_rgba(in);
    return mix(from, read_rgba(in), t);
}

bool read_morph_fill(BitReader& in, double t, FillStyle& style) {
    uint8_t type = in.u8();
    if (type == 0x00) {
        style.color = mixed_color(in, t);
        return true;
    }
    if (type == 0x10 || type == 0x12 || type == 0x13) {
        // Types 0x12 and 0x13 both become radial gradients.
        style.kind = type == 0x10 ? FillStyle::Kind::linear : FillStyle::Kind::radial;
        Matrix from = read_matrix(in);
        style.matrix = mix(from, read_matrix(in), t);
        // Only the low four bits count stops; each stop is stored as start ratio, start colour,
        // end ratio, end colour.
        int count = in.u8() & 0x0F;
        for (int i = 0; i < count && !in.overrun(); ++i) {
            uint8_t from_ratio = in.u8();
            Rgba from_color = read_rgba(in);
            uint8_t to_ratio = in.u8();
            Rgba to_color = read_rgba(in);
            style.stops.push_back(
                {uint8_t(std::lround(mix(from_ratio, to_ratio, t))), mix(from_color, to_color, t)});
        }
        return true;
    }
    if (type >= 0x40 && type <= 0x43) {
        style.kind = FillStyle::Kind::bitmap;
        style.bitmap_id = in.u16();
        Matrix from = read_matrix(in);
        style.matrix = mix(from, read_matrix(in), t);
        // 0x40 repeats and smooths, 0x41 only smooths, 0x42 only repeats, 0x43 does neither.
        style.repeat = type == 0x40 || type == 0x42;
        style.smooth = type == 0x40 || type == 0x41;
        return true;
    }
    // Any other type code makes the whole shape unreadable.
    return false;
}

size_t read_count(BitReader& in) {
    size_t count = in.u8();
    // The byte 0xFF means a 16-bit count follows.
    return count == 0xFF ? in.u16() : count;
}

bool read_morph_styles(BitReader& in, bool version2, double t, ShapeLayer& layer) {
    size_t fills = read_count(in);
    for (size_t i = 0; i < fills && !in.overrun(); ++i) {
        FillStyle style;
        if (!read_morph_fill(in, t, style)) return false;
        layer.fills.push_back(std::move(style));
    }
    size_t lines = read_count(in);
    for (size_t i = 0; i < lines && !in.overrun(); ++i) {
        LineStyle style;
        uint16_t from = in.u16();
        style.width = uint16_t(std::lround(mix(from, in.u16(), t)));
        if (version2) {
            uint32_t cap = in.ubits(2), join = in.ubits(2);
            style.has_fill = in.flag();
            bool no_hscale = in.flag(), no_vscale = in.flag();
            // The width stops scaling only when both the horizontal and the vertical flag are set.
            style.scales = !(no_hscale && no_vscale);
            in.ubits(1 + 5 + 1 + 2);
            style.cap = cap == 1 ? Qt::FlatCap : cap == 2 ? Qt::SquareCap : Qt::RoundCap;
            style.join = join == 1 ? Qt::BevelJoin : join == 2 ? Qt::MiterJoin : Qt::RoundJoin;
            // A miter limit is stored only for miter joins, as 8.8 fixed point; other joins keep
            // the default of 3.
            if (join == 2) style.miter_limit = in.fixed8();
        }
        if (style.has_fill) {
            if (!read_morph_fill(in, t, style.fill)) return false;
        } else {
            style.color = mixed_color(in, t);
        }
        layer.lines.push_back(std::move(style));
    }
    // A body that runs out while the last style is being read is caught here, although each loop
    // also stops early.
    return !in.overrun();
}

// A straight edge as the curve it is, for pairing with a curved one.
Point control_of(const Edge& e) {
    // The midpoint, so that blending with a curved edge starts from a straight line: from (0, 0)
    // to (10, 20) gives (5, 10).
    return e.curved ? e.control
                    : Point{e.from.x + (e.to.x - e.from.x) / 2, e.from.y + (e.to.y - e.from.y) / 2};
}

Point mix(Point from, Point to, double t) {
    return {mix_int(from.x, to.x, t), mix_int(from.y, to.y, t)};
}

} // namespace

bool is_morph_tag(uint16_t tag_code) {
    return tag_code == define_morph_shape || tag_code == define_morph_shape2;
}

std::optional<ParsedShape> parse_morph_shape(const Definition& definition, uint16_t ratio) {
    if (!is_morph_tag(definition.tag_code)) return std::nullopt;
    bool version2 = definition.tag_code == define_morph_shape2;
    // Ratio 0 gives t 0 and 65535 gives 1; 32768 gives just above one half.
    double t = ratio / 65535.0;
    BitReader in(definition.body.data(), definition.body.size());
    in.u16();
    QRectF from = read_rect(in), to = read_rect(in);
    if (version2) {
        read_rect(in), read_rect(in);
        in.u8();
    }
    size_t end_offset = in.u32();
    // The stored offset counts from just after itself.
    size_t end_edges = in.position() + end_offset;
    ParsedShape shape;
    shape.bounds =
        QRectF(QPointF(mix(from.left(), to.left(), t), mix(from.top(), to.top(), t)),
               QPointF(mix(from.right(), to.right(), t), mix(from.bottom(), to.bottom(), t)));
    shape.layers.emplace_back();
    ShapeLayer& layer = shape.layers.back();
    // An end offset past the body also rejects the shape.
    if (!read_morph_styles(in, version2, t, layer) || end_edges > definition.body.size())
        return std::nullopt;
    std::vector<Edge> start = read_all_edges(in);
    BitReader end_in(definition.body.data() + end_edges, definition.body.size() - end_edges);
    std::vector<Edge> end = read_all_edges(end_in);
    // Edges are paired by index, and edges past the shorter list are dropped.
    size_t count = std::min(start.size(), end.size());
    for (size_t i = 0; i < count; ++i) {
        const Edge& a = start[i];
        const Edge& b = end[i];
        // Edges that neither fill nor stroke are left out after pairing, so they still take up a
        // position in each list.
        if (!(a.fill0 || a.fill1 || a.line)) continue;
        Edge e = a;
        e.curved = a.curved || b.curved;
        e.from = mix(a.from, b.from, t);
        e.to = mix(a.to, b.to, t);
        // A straight result keeps its control point on its end point.
        e.control = e.curved ? mix(control_of(a), control_of(b), t) : e.to;
        // Indices above the number of styles read become 0; an index equal to the count is kept,
        // so indices count from 1.
        if (e.fill0 > layer.fills.size()) e.fill0 = 0;
        if (e.fill1 > layer.fills.size()) e.fill1 = 0;
        if (e.line > layer.lines.size()) e.line = 0;
        layer.edges.push_back(e);
    }
    return shape;
}

} // namespace kelpo::player::render
