/*
 * Maps mask rectangles from movie pixels to window pixels for a scale mode and merges them into
 * one region.
 */
#include "projector/window_shape.h"

#include <algorithm>
#include <cmath>

namespace kelpo::projector {

namespace {
// Coordinates are kept within this many pixels of the origin, whatever a mask says.
constexpr double kCoordinateLimit = 1 << 24;

// Clamping before rounding keeps a far-off or infinite coordinate from overflowing int: 1e30
// becomes 16777216.
int to_pixel(double v) {
    return int(std::lround(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}
} // namespace

ShapeTransform clip_shape_transform(player::ScaleMode mode, QSize natural, QSize client,
                                    QPoint client_offset) {
    ShapeTransform t;
    double w = natural.width(), h = natural.height();
    double cw = client.width(), ch = client.height();
    // An empty or negative natural size gives the identity transform, without even the client
    // offset.
    if (w <= 0 || h <= 0) return t;
    switch (mode) {
    case player::ScaleMode::ShowAll:
    case player::ScaleMode::NoBorder: {
        double s = mode == player::ScaleMode::ShowAll ? std::min(cw / w, ch / h)
                                                      : std::max(cw / w, ch / h);
        t.sx = t.sy = s;
        // Example: a 400×300 movie in a 1000×600 client under show all scales by 2 to 800×600, so
        // dx is 100 and dy is 0; under no border it scales by 2.5 to 1000×750 and dy is -75.
        t.dx = (client.width() - int(std::trunc(w * s))) / 2;
        t.dy = (client.height() - int(std::trunc(h * s))) / 2;
        break;
    }
    case player::ScaleMode::ExactFit:
        t.sx = cw / w;
        t.sy = ch / h;
        break;
    case player::ScaleMode::NoScale:
        t.dx = (client.width() - natural.width()) / 2;
        t.dy = (client.height() - natural.height()) / 2;
        break;
    }
    t.dx += client_offset.x();
    t.dy += client_offset.y();
    return t;
}

QRegion united_rects(std::vector<QRect> rects) {
    std::vector<QRegion> level;
    level.reserve(rects.size());
    for (const QRect& r : rects)
        if (!r.isEmpty()) level.emplace_back(r);
    // Each pass unites neighbours and carries an odd one over, halving the list: 5 regions become
    // 3, then 2, then 1.
    while (level.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(level.size() / 2 + 1);
        for (size_t i = 0; i < level.size(); i += 2)
            next.push_back(i + 1 < level.size() ? level[i].united(level[i + 1]) : level[i]);
        level.swap(next);
    }
    return level.empty() ? QRegion() : level.front();
}

QRegion region_from_rects(std::span<const pack::RegionRect> rects, const ShapeTransform& t) {
    std::vector<QRect> placed;
    placed.reserve(rects.size());
    for (const pack::RegionRect& r : rects) {
        // Mask right and bottom edges are exclusive, hence the -1 corners below: left 10 and right
        // 20 give a QRect 10 pixels wide. Rectangles whose edges round together are dropped.
        int left = to_pixel(r.left * t.sx + t.dx), right = to_pixel(r.right * t.sx + t.dx);
        int top = to_pixel(r.top * t.sy + t.dy), bottom = to_pixel(r.bottom * t.sy + t.dy);
        if (left < right && top < bottom)
            placed.push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    return united_rects(std::move(placed));
}

QRegion nothing_visible() {
    return QRegion(-1, -1, 1, 1);
}

} // namespace kelpo::projector
