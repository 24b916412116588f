/*
 * Decides whether a stage point lands on a render item. It walks the item and its children and
 * maps the point back into each one's local space through the inverse of the combined transform.
 * It then asks the character's prepared geometry from the render cache whether it contains that
 * local point. Shapes and morphs test their fill and line-area paths, static text its glyph
 * outline, edit text its declared bounds, and bitmaps their pixel rectangle.
 */
#include "player/hit_test.h"

#include "player/bit_reader.h"
#include "player/render/bitmap_decoder.h"
#include "player/render/morph_shape.h"
#include "player/render/records.h"
#include "player/render/render_cache.h"
#include "player/render/text_painter.h"

namespace kelpo::player {

using namespace render;

namespace {

// Recursion goes no deeper than this, so a very deep item tree cannot exhaust the stack; children
// below this level are never hit.
constexpr int max_nesting = 64;

bool shape_contains(const PreparedShape& shape, QPointF local) {
    // The extent test is a cheap rejection before the path containment tests.
    if (!shape.extent.contains(local)) return false;
    for (const PreparedLayer& layer : shape.layers) {
        for (const QPainterPath& fill : layer.fills)
            if (!fill.isEmpty() && fill.contains(local)) return true;
        for (const QPainterPath& line : layer.line_areas)
            if (!line.isEmpty() && line.contains(local)) return true;
    }
    return false;
}

// DefineEditText's bounds follow its id.
bool edit_text_contains(const Definition& definition, QPointF local) {
    BitReader in(definition.body.data(), definition.body.size());
    in.u16();
    QRectF bounds = read_rect(in);
    // A body too short to hold the rectangle counts as a miss.
    return !in.overrun() && bounds.contains(local);
}

bool character_contains(const Dictionary& dictionary, const RenderItem& item, QPointF local) {
    const Definition* definition = dictionary.find(item.character_id);
    if (!definition) return false;
    RenderCache& cache = render_cache(dictionary);
    uint16_t code = definition->tag_code;
    if (is_shape_tag(code)) {
        const PreparedShape* shape = cache.shape(dictionary, item.character_id);
        return shape && shape_contains(*shape, local);
    }
    if (is_morph_tag(code)) {
        const PreparedShape* shape = cache.morph(dictionary, item.character_id, item.ratio);
        return shape && shape_contains(*shape, local);
    }
    if (is_static_text_tag(code))
        return static_text_outline(*definition, dictionary, cache).contains(local);
    if (is_edit_text_tag(code)) return edit_text_contains(*definition, local);
    if (!is_bitmap_tag(code)) return false;
    if (const QImage* image = cache.bitmap(dictionary, item.character_id))
        return QRectF(0, 0, image->width() * 20.0, image->height() * 20.0).contains(local);
    return false;
}

bool hit(const Dictionary& dictionary, const RenderItem& item, const QTransform& to_stage,
         QPointF point, int nesting) {
    if (nesting > max_nesting || item.clip_depth > 0 || !item.visible) return false;
    // The item's own matrix applies first and the parent-to-stage map second, since Qt composes
    // row-vector transforms left to right.
    QTransform world = to_qtransform(item.matrix) * to_stage;
    bool invertible = false;
    QTransform back = world.inverted(&invertible);
    // A singular matrix (for instance zero scale) draws nothing that can be hit, so the item and
    // all its children are skipped.
    if (!invertible) return false;
    if (character_contains(dictionary, item, back.map(point))) return true;
    for (const RenderItem& child : item.children)
        if (hit(dictionary, child, world, point, nesting + 1)) return true;
    return false;
}

} // namespace

bool hit_test(const Dictionary& dictionary, const RenderItem& item, const QTransform& to_stage,
              QPointF point) {
    return hit(dictionary, item, to_stage, point, 0);
}

} // namespace kelpo::player
