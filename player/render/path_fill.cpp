#include "player/render/path_fill.h"

#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <vector>

#include "player/render/coverage_mask.h"
#include "player/render/linear_gradient.h"

namespace kelpo::player::render {

namespace {

// Above this many device pixels Qt's own fill (in parallel) pays for its setup and hand-off.
constexpr int64_t max_masked_pixels = 128 * 128;
// Qt blends one span per row of an aliased rectangle and splits blends of 96 spans or more.
constexpr int rows_per_pattern_fill = 64;

// Premultiplied `pixel` scaled by `alpha` (0–255), rounded as Qt's raster engine does.
inline uint32_t scaled(uint32_t pixel, uint32_t alpha) {
    if (alpha == 255) return pixel;
    uint32_t rb = (pixel & 0xff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((pixel >> 8) & 0xff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return rb | ag;
}

// Reused from fill to fill: the coverage, the brush's colours and the coloured fill.
struct Scratch {
    CoverageMask coverage;
    LinearGradientColours linear;
    std::vector<uint32_t> colours, fill;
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
    // Qt fills opaque colours on this thread, and as fast.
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
           painter.testRenderHint(QPainter::Antialiasing) && painter.opacity() == 1.0 &&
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
    if (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0) return true;

    QTransform to_area = painter.worldTransform() * QTransform::fromTranslate(-area.x(), -area.y());
    Scratch& buffers = scratch();
    if (!buffers.coverage.rasterize(path, to_area, area.size())) return false;
    bool solid = brush.style() == Qt::SolidPattern;
    uint32_t colour = qPremultiply(brush.color().rgba());
    // Colours by row: linear gradients worked out here, other gradients drawn by Qt first.
    bool linear = !solid && buffers.linear.prepare(brush, to_area);
    QImage colours;
    if (!solid) {
        colours = image_over(buffers.colours, area.size());
        if (!linear) paint_colours(colours, brush, to_area, painter);
    }
    QImage fill = image_over(buffers.fill, area.size());
    fill.fill(Qt::transparent);
    for (int y = 0; y < area.height(); ++y) {
        const uint8_t* cover = buffers.coverage.row(y);
        auto* row = reinterpret_cast<uint32_t*>(fill.scanLine(y));
        int begin = buffers.coverage.row_begin(y), end = buffers.coverage.row_end(y);
        uint32_t* source = solid ? nullptr : reinterpret_cast<uint32_t*>(colours.scanLine(y));
        if (linear) buffers.linear.row(y, begin, end, source);
        for (int x = begin; x < end; ++x)
            if (cover[x] != 0) row[x] = scaled(solid ? colour : source[x], cover[x]);
    }
    QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    painter.drawImage(area.topLeft(), fill);
    painter.setWorldTransform(world);
    return true;
}

void fill_path(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    if (!fill_path_masked(painter, path, brush)) painter.fillPath(path, brush);
}

} // namespace kelpo::player::render
