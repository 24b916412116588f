// Shapes kept as device pixels: a shape drawn again with the same scale, rotation and colours
// (only its position moved, or nothing at all) is copied from the image it was drawn into
// before instead of being rasterised again.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdint>
#include <unordered_map>

#include "player/render/color_transform.h"
#include "player/render/shape_painter.h"

namespace kelpo::player::render {

class ShapeRasterCache {
  public:
    // Draws `shape` with `world` (shape twips → device pixels, the painter's transform being
    // ignored) from the cache; false when the caller should paint it directly: the shape is
    // too large on the device, or this is the first frame it looks like this (shapes that
    // turn or scale every frame would only fill the cache).
    bool draw(QPainter& painter, const PreparedShape& shape, const QTransform& world,
              const ColorXform& cx, const BitmapLookup& bitmaps);

    // Called after each frame: over its memory budget the cache lets go of the images that
    // frame did not use, and of all of them if that is not enough.
    void end_frame();

  private:
    struct Key {
        const PreparedShape* shape;
        double linear[4];
        int sub_x, sub_y; // the position's fraction of a pixel, in eighths
        double mult[4], add[4];
        bool operator==(const Key& other) const;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        QImage image;
        QPoint origin; // of the image, relative to the whole-pixel part of the position
        uint64_t last_used = 0;
    };

    Entry* entry_for(const Key& key, const PreparedShape& shape, const QTransform& linear,
                     QPointF fraction, const ColorXform& cx, const BitmapLookup& bitmaps);

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::unordered_map<Key, uint64_t, KeyHash> seen_; // keys drawn directly, by frame
    size_t bytes_ = 0;
    uint64_t frame_ = 1;
};

} // namespace kelpo::player::render
