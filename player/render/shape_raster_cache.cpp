/*
 * Caches a shape's rasterised image, keyed by shape, linear transform, subpixel offset and colour
 * transform. draw splits the translation into whole pixels and an eighth-pixel fraction, so a
 * shape that only moves by whole pixels reuses its image. entry_for renders an image only on a
 * key's second request, in the same frame or the next; the first time it records the key in seen_
 * and lets the caller paint directly. end_frame ages seen_, evicts images under a byte budget and
 * advances the frame counter, so it has to run once per frame.
 */
#include "player/render/shape_raster_cache.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace kelpo::player::render {

namespace {

// Limits for one cached image: each side at most 1024 pixels, and an area of at most 512×512
// pixels. The limit for all images together is 48 MiB.
constexpr int max_side = 1024;
constexpr int64_t max_area = 512 * 512;
constexpr size_t budget_bytes = size_t(48) << 20;
constexpr int subpixel_steps = 8;

} // namespace

// Doubles are compared by their bytes, so 0.0 and -0.0 are different keys and a NaN matches
// itself.
bool ShapeRasterCache::Key::operator==(const Key& other) const {
    return shape == other.shape && sub_x == other.sub_x && sub_y == other.sub_y &&
           std::memcmp(linear, other.linear, sizeof linear) == 0 &&
           std::memcmp(mult, other.mult, sizeof mult) == 0 &&
           std::memcmp(add, other.add, sizeof add) == 0;
}

size_t ShapeRasterCache::KeyHash::operator()(const Key& key) const {
    size_t hash = std::hash<const void*>()(key.shape);
    auto mix = [&hash](double value) {
        // This is the usual hash-combine step with the golden-ratio constant.
        hash ^= std::hash<double>()(value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    };
    for (double v : key.linear) mix(v);
    for (double v : key.mult) mix(v);
    for (double v : key.add) mix(v);
    // The two eighths are folded into one number; e.g. sub_x 3 and sub_y 5 give 29.
    mix(key.sub_x * subpixel_steps + key.sub_y);
    return hash;
}

bool ShapeRasterCache::draw(QPainter& painter, const PreparedShape& shape, const QTransform& world,
                            const ColorXform& cx, const BitmapLookup& bitmaps) {
    // Only transforms up to shear are cached: translation, scale, rotation and shear. Projective
    // transforms and empty shapes are painted directly.
    if (world.type() > QTransform::TxShear || shape.extent.isEmpty()) return false;
    // On high-density screens logical pixels are not device pixels; such painters draw directly.
    if (painter.device() && painter.device()->devicePixelRatioF() != 1.0) return false;
    double whole_x = std::floor(world.dx()), whole_y = std::floor(world.dy());
    if (!std::isfinite(whole_x) || !std::isfinite(whole_y)) return false;
    // E.g. dx 10.3 gives a whole part of 10, and 0.3 × 8 = 2.4 rounds to sub_x 2. A fraction of
    // 0.9375 or more rounds to 8, which keeps a full pixel in the fraction.
    int sub_x = int(std::lround((world.dx() - whole_x) * subpixel_steps));
    int sub_y = int(std::lround((world.dy() - whole_y) * subpixel_steps));
    Key key{&shape, {world.m11(), world.m12(), world.m21(), world.m22()}, sub_x, sub_y, {}, {}};
    std::memcpy(key.mult, cx.mult, sizeof key.mult);
    std::memcpy(key.add, cx.add, sizeof key.add);
    QTransform linear(world.m11(), world.m12(), world.m21(), world.m22(), 0, 0);
    QPointF fraction(double(sub_x) / subpixel_steps, double(sub_y) / subpixel_steps);
    Entry* entry = entry_for(key, shape, linear, fraction, cx, bitmaps);
    if (!entry) return false;
    // Stamped so that end_frame keeps the images the current frame used.
    entry->last_used = frame_;
    painter.save();
    // The image is already in device pixels, so it is drawn with the identity transform at the
    // whole-pixel position plus its origin.
    painter.resetTransform();
    painter.drawImage(QPointF(whole_x + entry->origin.x(), whole_y + entry->origin.y()),
                      entry->image);
    painter.restore();
    return true;
}

ShapeRasterCache::Entry* ShapeRasterCache::entry_for(const Key& key, const PreparedShape& shape,
                                                     const QTransform& linear, QPointF fraction,
                                                     const ColorXform& cx,
                                                     const BitmapLookup& bitmaps) {
    auto found = entries_.find(key);
    if (found != entries_.end()) return &found->second;
    // On the first sighting the key is recorded with this frame and the request is declined, so
    // shapes seen only once are never rasterised.
    if (seen_.emplace(key, frame_).second) return nullptr;
    // A pixel of margin for antialiasing and lines drawn a pixel wide.
    QRectF area = linear.mapRect(shape.extent).translated(fraction).adjusted(-1, -1, 1, 1);
    // Written as a negation so that a NaN size fails too.
    if (!(area.width() <= max_side && area.height() <= max_side)) return nullptr;
    QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    QSize size(int(std::ceil(area.right())) - origin.x(),
               int(std::ceil(area.bottom())) - origin.y());
    if (int64_t(size.width()) * size.height() > max_area) return nullptr;
    Entry entry;
    entry.origin = origin;
    entry.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (entry.image.isNull()) return nullptr;
    entry.image.fill(Qt::transparent);
    {
        QPainter painter(&entry.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Shifting by the fraction minus the origin puts the area inside the image; the origin is
        // added back when the image is drawn.
        painter.setTransform(linear * QTransform::fromTranslate(fraction.x() - origin.x(),
                                                                fraction.y() - origin.y()));
        paint_shape(painter, shape, cx, bitmaps);
    }
    bytes_ += entry.image.sizeInBytes();
    return &entries_.emplace(key, std::move(entry)).first->second;
}

void ShapeRasterCache::end_frame() {
    // Keys first seen in an earlier frame and still uncached are forgotten, so a shape has to
    // reappear by the next frame to be cached.
    std::erase_if(seen_, [this](const auto& item) { return item.second < frame_; });
    if (bytes_ > budget_bytes) {
        std::erase_if(entries_, [this](const auto& item) {
            // Images used this frame survive. If those alone still exceed the budget, the fallback
            // below clears everything.
            if (item.second.last_used == frame_) return false;
            bytes_ -= item.second.image.sizeInBytes();
            return true;
        });
        if (bytes_ > budget_bytes) {
            entries_.clear();
            bytes_ = 0;
        }
    }
    ++frame_;
}

} // namespace kelpo::player::render
