/*
 * Draws a stage's tree of placed characters through a QPainter. render_stage fills the device with
 * the background, then hands the items to TreePainter. TreePainter walks each display list lowest
 * depth first, composing each item's matrix and colour transform with its parent's. Items with a
 * clip depth become device-space clip paths for the siblings above them, and items whose blend
 * mode blends_through_layer selects are drawn into an offscreen layer and composited back. After
 * the whole tree the shared raster cache is told the frame has ended. render_stage_image sizes an
 * image from the stage rectangle and maps twips to its pixels.
 */
#include "player/stage_renderer.h"

#include <algorithm>
#include <cmath>

#include "player/render/bitmap_decoder.h"
#include "player/render/blend_mode.h"
#include "player/render/color_transform.h"
#include "player/render/morph_shape.h"
#include "player/render/records.h"
#include "player/render/render_cache.h"
#include "player/render/text_painter.h"

namespace kelpo::player {

using namespace render;

namespace {

// Deeper trees than this are not drawn further (the timeline limits nesting well before).
constexpr int max_nesting = 64;
// Caps each side of render_stage_image, so a 200000-twip-wide stage (10000 pixels) gives an
// 8192-pixel image.
constexpr double max_stage_pixels = 8192;

// Holds the cache taken from the dictionary, so every TreePainter over the same dictionary,
// including the ones draw_blended makes, shares parsed shapes and decoded bitmaps. bitmaps_
// resolves a bitmap id through that cache for shape fills.
class TreePainter {
  public:
    TreePainter(const Dictionary& dictionary, QPainter& painter)
        : dictionary_(dictionary), cache_(render_cache(dictionary)), painter_(painter),
          bitmaps_([this](uint16_t id) { return cache_.bitmap(dictionary_, id); }) {}

    void draw_items(const std::vector<RenderItem>& items, const QTransform& parent,
                    const ColorXform& parent_cx, int nesting);

  private:
    // The outline is already mapped to device coordinates, so it can be set as a clip under an
    // identity transform whatever the masked item's own transform is.
    struct ActiveMask {
        int clip_depth;
        QPainterPath device_area;
    };

    void draw_item(const RenderItem& item, const QTransform& world, const ColorXform& cx,
                   int nesting);
    void draw_blended(const RenderItem& item, const QTransform& world, const ColorXform& cx,
                      int nesting);
    void draw_character(const Definition& definition, const RenderItem& item,
                        const QTransform& world, const ColorXform& cx);
    QPainterPath device_outline(const RenderItem& item, const QTransform& world, int nesting);
    // The shape or morph shape at the item's ratio; null for other characters.
    const PreparedShape* shape_of(const Definition& definition, const RenderItem& item);

    const Dictionary& dictionary_;
    RenderCache& cache_;
    QPainter& painter_;
    BitmapLookup bitmaps_;
};

void TreePainter::draw_items(const std::vector<RenderItem>& items, const QTransform& parent,
                             const ColorXform& parent_cx, int nesting) {
    // Deeper lists are dropped whole, children included, so a cyclic or runaway tree stops here.
    if (nesting > max_nesting) return;
    std::vector<ActiveMask> masks;
    for (const RenderItem& item : items) {
        // A mask covers items whose depth is at most its clip depth: a mask with clip depth 5
        // limits the items at depths 3, 4 and 5 and is dropped on reaching depth 6.
        std::erase_if(masks, [&](const ActiveMask& m) { return m.clip_depth < item.depth; });
        // QTransform composes left to right, so the item's own matrix applies first and the
        // parent's mapping (down to the device) after it.
        QTransform world = to_qtransform(item.matrix) * parent;
        if (item.clip_depth > 0) {
            // A mask is never drawn itself; it limits the items above it up to its clip depth.
            masks.push_back({item.clip_depth, device_outline(item, world, nesting)});
            continue;
        }
        if (!item.visible) continue;
        ColorXform cx = parent_cx.after(ColorXform::from(item.color));
        if (cx.hides_everything()) continue;
        if (masks.empty()) {
            draw_item(item, world, cx, nesting);
            continue;
        }
        painter_.save();
        // The clip paths are in device coordinates, so the world transform is cleared while they
        // are set. Each one is intersected, so an item under several masks shows only where all of
        // them overlap. restore drops the clip before the next sibling.
        painter_.setWorldTransform(QTransform());
        for (const ActiveMask& mask : masks)
            painter_.setClipPath(mask.device_area, Qt::IntersectClip);
        draw_item(item, world, cx, nesting);
        painter_.restore();
    }
}

void TreePainter::draw_item(const RenderItem& item, const QTransform& world, const ColorXform& cx,
                            int nesting) {
    if (blends_through_layer(item.blend_mode)) {
        draw_blended(item, world, cx, nesting);
        return;
    }
    // A missing definition draws nothing itself, but the item's children are still drawn.
    if (const Definition* definition = dictionary_.find(item.character_id))
        draw_character(*definition, item, world, cx);
    // Children are drawn over the item's own character, with its world transform and colour
    // transform as their parent's.
    if (!item.children.empty()) draw_items(item.children, world, cx, nesting + 1);
}

void TreePainter::draw_blended(const RenderItem& item, const QTransform& world,
                               const ColorXform& cx, int nesting) {
    QPaintDevice* device = painter_.device();
    // The layer has the device's full size and is drawn with the same device-level transform, so
    // its pixels line up with the target when composited. An image that cannot be allocated skips
    // the item.
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter layer_painter(&layer);
        layer_painter.setRenderHints(painter_.renderHints());
        // The copy is set to normal blending so the nested draw_item paints directly instead of
        // coming back here.
        RenderItem normal = item;
        normal.blend_mode = 0;
        // The inner block ends layer_painter before the layer is composited.
        TreePainter(dictionary_, layer_painter).draw_item(normal, world, cx, nesting);
    }
    composite_layer(painter_, layer, item.blend_mode);
}

void TreePainter::draw_character(const Definition& definition, const RenderItem& item,
                                 const QTransform& world, const ColorXform& cx) {
    uint16_t id = item.character_id;
    painter_.setWorldTransform(world);
    if (const PreparedShape* shape = shape_of(definition, item)) {
        // The raster cache is tried first; when it declines, the shape is painted as vectors.
        if (!cache_.rasters().draw(painter_, *shape, world, cx, bitmaps_))
            paint_shape(painter_, *shape, cx, bitmaps_);
    } else if (is_bitmap_tag(definition.tag_code)) {
        if (const QImage* image = cache_.bitmap(dictionary_, id)) {
            // One bitmap pixel covers 20 twips, so a 100-pixel-wide image spans 2000 twips before
            // world applies.
            painter_.setWorldTransform(QTransform::fromScale(20, 20) * world);
            painter_.drawImage(0, 0, cx.apply(*image));
        }
    } else if (is_static_text_tag(definition.tag_code)) {
        paint_static_text(painter_, definition, dictionary_, cache_, cx);
    } else if (is_edit_text_tag(definition.tag_code)) {
        paint_edit_text(painter_, definition, item.text, dictionary_, cache_, cx);
    }
}

const PreparedShape* TreePainter::shape_of(const Definition& definition, const RenderItem& item) {
    if (is_shape_tag(definition.tag_code)) return cache_.shape(dictionary_, item.character_id);
    if (is_morph_tag(definition.tag_code))
        return cache_.morph(dictionary_, item.character_id, item.ratio);
    return nullptr;
}

// The union, in device coordinates, of the item's own outline and those of its non-mask children.
// Edit text and other characters contribute nothing. A bitmap contributes its whole rectangle.
QPainterPath TreePainter::device_outline(const RenderItem& item, const QTransform& world,
                                         int nesting) {
    QPainterPath area;
    if (const Definition* definition = dictionary_.find(item.character_id)) {
        uint16_t id = item.character_id;
        if (const PreparedShape* shape = shape_of(*definition, item)) {
            area = world.map(shape_outline(*shape));
        } else if (is_static_text_tag(definition->tag_code)) {
            area = world.map(static_text_outline(*definition, dictionary_, cache_));
        } else if (is_bitmap_tag(definition->tag_code)) {
            if (const QImage* image = cache_.bitmap(dictionary_, id)) {
                QPainterPath frame;
                frame.addRect(0, 0, image->width() * 20.0, image->height() * 20.0);
                area = world.map(frame);
            }
        }
    }
    if (nesting < max_nesting) {
        for (const RenderItem& child : item.children) {
            if (child.clip_depth > 0) continue;
            QPainterPath part =
                device_outline(child, to_qtransform(child.matrix) * world, nesting + 1);
            // The first non-empty part is taken as it is, and later parts are united into it.
            if (!part.isEmpty()) area = area.isEmpty() ? part : area.united(part);
        }
    }
    return area;
}

} // namespace

// Runs inside save and restore, so the caller's painter state comes back unchanged.
void render_stage(const Dictionary& dictionary, const Stage& stage, QPainter& painter,
                  const QTransform& to_device) {
    painter.save();
    // Everything below is drawn in device coordinates, the caller's own transform included.
    QTransform base = painter.worldTransform();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Source composition makes the background replace what is on the device, alpha included,
    // instead of blending over it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const Rgba& bg = stage.background;
    painter.resetTransform();
    painter.fillRect(QRect(0, 0, painter.device()->width(), painter.device()->height()),
                     QColor(bg.r, bg.g, bg.b, bg.a));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    // The caller's transform is applied after to_device, so stage twips pass through to_device
    // first.
    TreePainter(dictionary, painter).draw_items(stage.items, to_device * base, ColorXform(), 0);
    render_cache(dictionary).rasters().end_frame();
    painter.restore();
}

QImage render_stage_image(const Dictionary& dictionary, const Stage& stage) {
    // Rounds twips to pixels and clamps them to 1..8192. An empty, negative or non-finite size
    // gives 1, and 11000 twips gives 550.
    auto pixels = [](double twips) {
        double value = std::round(twips / 20);
        return std::isfinite(value) ? int(std::clamp(value, 1.0, max_stage_pixels)) : 1;
    };
    QImage image(pixels(stage.x_max - stage.x_min), pixels(stage.y_max - stage.y_min),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The translation applies before the scale, so with x_min of 200 twips a point at 400 twips
    // lands on pixel 10.
    QTransform to_device =
        QTransform::fromTranslate(-stage.x_min, -stage.y_min) * QTransform::fromScale(0.05, 0.05);
    render_stage(dictionary, stage, painter, to_device);
    return image;
}

} // namespace kelpo::player
