/*
 * Decodes SWF shape records bit by bit into layers of edges. RecordReader keeps the pen position
 * and the current fill and line selections across records. It appends one Edge per edge record to
 * the newest layer, and opens a new layer when a style-change record brings new style arrays.
 * parse_shape_definition reads the header and first styles before the records, then resets indices
 * beyond a layer's arrays to 0. The glyph and edge readers reuse the same reader with version 1
 * and no style arrays.
 */
#include "player/render/shape_parser.h"

#include <algorithm>

#include "player/render/records.h"

namespace kelpo::player::render {

namespace {

// Keeps accumulated positions well inside int32 however hostile the deltas are.
int32_t moved(int32_t value, int64_t delta) {
    // The sum is formed in int64 so it cannot overflow, then clamped to ±2^30 twips. E.g.
    // 1,000,000,000 plus a delta of 200,000,000 gives 1,073,741,824.
    constexpr int64_t limit = int64_t(1) << 30;
    return int32_t(std::clamp(int64_t(value) + delta, -limit, limit));
}

class RecordReader {
  public:
    RecordReader(BitReader& in, int shape_version, ParsedShape& shape, bool keep_all = false)
        : in_(in), version_(shape_version), shape_(shape), keep_all_(keep_all) {}

    // Reads records up to the end record; false when the records are cut short or invalid.
    bool read(int fill_bits, int line_bits) {
        fill_bits_ = fill_bits;
        line_bits_ = line_bits;
        // Returns false if the bits run out before an end record; the edges read up to then stay
        // in the shape.
        while (!in_.overrun()) {
            if (in_.flag()) {
                read_edge();
            } else {
                // These are the five flag bits of a style-change record; all zero marks the end
                // record.
                uint32_t flags = in_.ubits(5);
                if (flags == 0) return true;
                if (!read_style_change(flags)) return false;
            }
        }
        return false;
    }

  private:
    ShapeLayer& layer() { return shape_.layers.back(); }

    void add_edge(Point control, Point to, bool curved) {
        // Edges with no fill and no line only move the pen, so they are dropped unless keep_all is
        // set. The pen advances in both cases.
        if (keep_all_ || fill0_ || fill1_ || line_) {
            layer().edges.push_back(Edge{pen_, control, to, curved, fill0_, fill1_, line_});
        }
        pen_ = to;
    }

    void read_edge() {
        bool straight = in_.flag();
        // Coordinate fields are 2 bits wider than the 4-bit count gives, so 2 to 17 bits.
        int bits = int(in_.ubits(4)) + 2;
        if (straight) {
            int64_t dx = 0, dy = 0;
            // The general-line flag means both deltas follow. Otherwise a vertical-line flag
            // chooses dy alone, or dx alone when it is clear.
            if (in_.flag()) {
                dx = in_.sbits(bits);
                dy = in_.sbits(bits);
            } else if (in_.flag()) {
                dy = in_.sbits(bits);
            } else {
                dx = in_.sbits(bits);
            }
            Point to{moved(pen_.x, dx), moved(pen_.y, dy)};
            add_edge(to, to, false);
        } else {
            // Curve deltas are chained: the control is offset from the pen, and the anchor from
            // the control.
            int64_t cx = in_.sbits(bits), cy = in_.sbits(bits);
            int64_t ax = in_.sbits(bits), ay = in_.sbits(bits);
            Point control{moved(pen_.x, cx), moved(pen_.y, cy)};
            Point to{moved(control.x, ax), moved(control.y, ay)};
            add_edge(control, to, true);
        }
    }

    bool read_style_change(uint32_t flags) {
        bool new_styles = flags & 0x10, has_line = flags & 0x08, has_fill1 = flags & 0x04;
        bool has_fill0 = flags & 0x02, move_to = flags & 0x01;
        if (move_to) {
            int bits = int(in_.ubits(5));
            // Move-to coordinates are absolute, so they are offset from 0 rather than from the
            // pen.
            pen_.x = moved(0, in_.sbits(bits));
            pen_.y = moved(0, in_.sbits(bits));
        }
        // Indices are read with the bit widths in force before this record, ahead of any new
        // arrays it brings.
        if (has_fill0) fill0_ = in_.ubits(fill_bits_);
        if (has_fill1) fill1_ = in_.ubits(fill_bits_);
        if (has_line) line_ = in_.ubits(line_bits_);
        // The new-styles flag takes effect only from shape version 2 up.
        if (new_styles && version_ >= 2) {
            // Selections made in this record refer to the new styles; the others end here.
            if (!has_fill0) fill0_ = 0;
            if (!has_fill1) fill1_ = 0;
            if (!has_line) line_ = 0;
            // Later edges go to the new layer and index its arrays.
            shape_.layers.emplace_back();
            if (!read_fill_styles(in_, version_, layer().fills)) return false;
            if (!read_line_styles(in_, version_, layer().lines)) return false;
            fill_bits_ = int(in_.ubits(4));
            line_bits_ = int(in_.ubits(4));
        }
        return !in_.overrun();
    }

    BitReader& in_;
    int version_;
    ParsedShape& shape_;
    bool keep_all_;
    int fill_bits_ = 0, line_bits_ = 0;
    Point pen_;
    uint32_t fill0_ = 0, fill1_ = 0, line_ = 0;
};

// Maps the DefineShape, DefineShape2, 3 and 4 tag codes to shape versions 1–4; 0 marks any other
// tag.
int shape_version(uint16_t tag_code) {
    switch (tag_code) {
    case 2: return 1;
    case 22: return 2;
    case 32: return 3;
    case 83: return 4;
    default: return 0;
    }
}

// Edges referring to styles the layer does not have draw nothing.
void drop_undefined_styles(ShapeLayer& layer) {
    for (Edge& edge : layer.edges) {
        // An index equal to the array size is still valid, because indices are 1-based and 0 means
        // none.
        if (edge.fill0 > layer.fills.size()) edge.fill0 = 0;
        if (edge.fill1 > layer.fills.size()) edge.fill1 = 0;
        if (edge.line > layer.lines.size()) edge.line = 0;
    }
}

} // namespace

bool is_shape_tag(uint16_t tag_code) {
    return shape_version(tag_code) != 0;
}

std::optional<ParsedShape> parse_shape_definition(const Definition& definition) {
    int version = shape_version(definition.tag_code);
    if (version == 0) return std::nullopt;
    BitReader in(definition.body.data(), definition.body.size());
    ParsedShape shape;
    // Header fields are consumed in file order; the id is not needed here.
    in.u16(); // character id
    shape.bounds = read_rect(in);
    // Only version 4 has the edge bounds and a flags byte, and bit 0x04 of that byte selects the
    // non-zero rule.
    if (version == 4) {
        read_rect(in); // edge bounds
        uint8_t flags = in.u8();
        shape.winding = flags & 0x04;
    }
    shape.layers.emplace_back();
    if (!read_fill_styles(in, version, shape.layers.back().fills) ||
        !read_line_styles(in, version, shape.layers.back().lines)) {
        return std::nullopt;
    }
    // These are the bit widths of the style indices used by the first layer's records.
    int fill_bits = int(in.ubits(4));
    int line_bits = int(in.ubits(4));
    RecordReader records(in, version, shape);
    // A shape whose records are cut short still shows the edges read so far.
    records.read(fill_bits, line_bits);
    for (ShapeLayer& layer : shape.layers) drop_undefined_styles(layer);
    return shape;
}

ParsedShape parse_glyph_shape(BitReader& in) {
    ParsedShape shape;
    shape.layers.emplace_back();
    // The single default fill gives fill index 1 something to refer to.
    FillStyle glyph_fill;
    shape.layers.back().fills.push_back(glyph_fill);
    // Glyph records start on a byte boundary with the two bit counts.
    in.align();
    int fill_bits = int(in.ubits(4));
    int line_bits = int(in.ubits(4));
    // Version 1 means a new-styles flag opens no new layer, so every edge stays in this one.
    RecordReader records(in, 1, shape);
    records.read(fill_bits, line_bits);
    ShapeLayer& layer = shape.layers.back();
    layer.lines.clear();
    for (Edge& edge : layer.edges) {
        // Any non-zero selection collapses to the one fill. Line selections are cleared, since
        // glyphs are only filled.
        edge.fill0 = edge.fill0 ? 1 : 0;
        edge.fill1 = edge.fill1 ? 1 : 0;
        edge.line = 0;
    }
    return shape;
}

std::vector<Edge> read_all_edges(BitReader& in) {
    ParsedShape shape;
    shape.layers.emplace_back();
    in.align();
    int fill_bits = int(in.ubits(4));
    int line_bits = int(in.ubits(4));
    // keep_all keeps unstyled edges too, so the edge count and order line up with the other shape
    // of a morph pair.
    RecordReader records(in, 1, shape, true);
    records.read(fill_bits, line_bits);
    return std::move(shape.layers.back().edges);
}

} // namespace kelpo::player::render
