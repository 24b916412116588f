#include "player/render/path_fill.h"

#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kelpo::player::render {

namespace {

// Above this many device pixels the pool's parallel fill pays for its hand-off.
constexpr int64_t max_masked_pixels = 128 * 128;
// Qt blends one span per row of an aliased rectangle and splits blends of 96 spans or more.
constexpr int rows_per_pattern_fill = 64;

// Premultiplied `pixel` scaled by `alpha` (0–255), rounded as Qt's raster engine does.
inline uint32_t scaled(uint32_t pixel, uint32_t alpha) {
    uint32_t rb = (pixel & 0xff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((pixel >> 8) & 0xff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return rb | ag;
}

// Two buffers reused from fill to fill: the coverage mask and the brush's colours.
struct Scratch {
    std::vector<uint32_t> mask, colours;
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

QImage image_over(std::vector<uint32_t>& pixels, QSize size) {
    size_t needed = size_t(size.width()) * size_t(size.height());
    if (pixels.size() < needed) pixels.resize(needed);
    return QImage(reinterpret_cast<uchar*>(pixels.data()), size.width(), size.height(),
                  size.width() * 4, QImage::Format_ARGB32_Premultiplied);
}

bool handled_brush(const QBrush& brush) {
    switch (brush.style()) {
    case Qt::SolidPattern: return brush.color().alpha() < 255;
    case Qt::LinearGradientPattern:
    case Qt::RadialGradientPattern:
    case Qt::ConicalGradientPattern: return true;
    default: return false;
    }
}

bool plain_painter(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    return device && engine && engine->type() == QPaintEngine::Raster &&
           device->devicePixelRatioF() == 1.0 && !painter.hasClipping() &&
           painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The device pixels the path may touch, within the device; empty when it touches none.
QRect device_area(const QPainter& painter, const QPainterPath& path, bool& bounded) {
    QRectF covered = painter.worldTransform().mapRect(path.controlPointRect());
    bounded = std::isfinite(covered.left()) && std::isfinite(covered.right()) &&
              std::isfinite(covered.top()) && std::isfinite(covered.bottom());
    if (!bounded) return {};
    QRect device(0, 0, painter.device()->width(), painter.device()->height());
    // A pixel of margin for antialiasing.
    QRectF margin = covered.adjusted(-1, -1, 1, 1).intersected(QRectF(device));
    if (margin.isEmpty()) return {};
    QPoint top_left(int(std::floor(margin.left())), int(std::floor(margin.top())));
    QPoint past(int(std::ceil(margin.right())), int(std::ceil(margin.bottom())));
    return QRect(top_left, QSize(past.x() - top_left.x(), past.y() - top_left.y()));
}

// The brush's colours over the area, row chunk by row chunk so that Qt keeps each blend.
void paint_colours(QImage& colours, const QBrush& brush, const QTransform& to_area,
                   const QPainter& painter) {
    QPainter out(&colours);
    out.setCompositionMode(QPainter::CompositionMode_Source);
    out.setRenderHint(QPainter::SmoothPixmapTransform,
                      painter.testRenderHint(QPainter::SmoothPixmapTransform));
    QBrush placed = brush;
    placed.setTransform(brush.transform() * to_area);
    for (int y = 0; y < colours.height(); y += rows_per_pattern_fill) {
        int rows = std::min(rows_per_pattern_fill, colours.height() - y);
        out.fillRect(QRect(0, y, colours.width(), rows), placed);
    }
}

} // namespace

bool fill_path_masked(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    if (!handled_brush(brush) || !plain_painter(painter)) return false;
    bool bounded = false;
    QRect area = device_area(painter, path, bounded);
    if (!bounded) return false;
    if (area.isEmpty()) return true; // nothing of it reaches the device
    if (int64_t(area.width()) * area.height() > max_masked_pixels) return false;

    QTransform to_area = painter.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y());
    QImage mask = image_over(scratch().mask, area.size());
    mask.fill(Qt::transparent);
    {
        QPainter coverage(&mask);
        coverage.setRenderHints(painter.renderHints());
        coverage.setTransform(to_area);
        coverage.fillPath(path, QColor(255, 255, 255));
    }
    bool solid = brush.style() == Qt::SolidPattern;
    uint32_t colour = qPremultiply(brush.color().rgba());
    QImage colours;
    if (!solid) {
        colours = image_over(scratch().colours, area.size());
        paint_colours(colours, brush, to_area, painter);
    }
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(mask.scanLine(y));
        const auto* source =
            solid ? nullptr : reinterpret_cast<const uint32_t*>(colours.constScanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            uint32_t cover = row[x] >> 24;
            uint32_t pixel = solid ? colour : source[x];
            row[x] = cover == 0 ? 0 : cover == 255 ? pixel : scaled(pixel, cover);
        }
    }
    QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    painter.drawImage(area.topLeft(), mask);
    painter.setWorldTransform(world);
    return true;
}

void fill_path(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    if (!fill_path_masked(painter, path, brush)) painter.fillPath(path, brush);
}

} // namespace kelpo::player::render
