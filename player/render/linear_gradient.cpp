#include "player/render/linear_gradient.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace kelpo::player::render {

namespace {

constexpr size_t kept_tables = 64;
constexpr int fraction_bits = 8; // positions step in fixed point, as Qt's do

} // namespace

const LinearGradientColours::Table& LinearGradientColours::table_for(const QGradient& gradient) {
    for (const Table& t : tables_)
        if (t.mode == gradient.interpolationMode() && t.stops == gradient.stops()) return t;
    // Pixel x of a strip whose gradient runs from the centre of its first pixel to the centre
    // of its last has the colour of table entry x.
    QImage strip(table_size, 1, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient along(0.5, 0, table_size - 0.5, 0);
    along.setStops(gradient.stops());
    along.setInterpolationMode(gradient.interpolationMode());
    {
        QPainter painter(&strip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, table_size, 1), along);
    }
    const auto* pixels = reinterpret_cast<const uint32_t*>(strip.constScanLine(0));
    Table made{gradient.stops(), gradient.interpolationMode(),
               std::vector<uint32_t>(pixels, pixels + table_size)};
    if (tables_.size() < kept_tables) {
        tables_.push_back(std::move(made));
        return tables_.back();
    }
    Table& slot = tables_[next_table_];
    next_table_ = (next_table_ + 1) % kept_tables;
    slot = std::move(made);
    return slot;
}

bool LinearGradientColours::prepare(const QBrush& brush, const QTransform& to_area) {
    if (brush.style() != Qt::LinearGradientPattern || !brush.gradient()) return false;
    const auto& gradient = static_cast<const QLinearGradient&>(*brush.gradient());
    if (gradient.coordinateMode() != QGradient::LogicalMode) return false;
    bool invertible = false;
    QTransform to_gradient = (brush.transform() * to_area).inverted(&invertible);
    if (!invertible || to_gradient.type() > QTransform::TxShear) return false;
    QPointF start = gradient.start(), along = gradient.finalStop() - start;
    double length = along.x() * along.x() + along.y() * along.y();
    table_ = &table_for(gradient);
    spread_ = gradient.spread();
    if (length == 0) {
        at_origin_ = per_x_ = per_y_ = 0;
        return true;
    }
    // The position along the gradient is affine in the pixel: its value at the centre of
    // pixel (0, 0) and its steps along x and y.
    double steps = (table_size - 1) / length;
    per_x_ = (to_gradient.m11() * along.x() + to_gradient.m12() * along.y()) * steps;
    per_y_ = (to_gradient.m21() * along.x() + to_gradient.m22() * along.y()) * steps;
    QPointF centre = to_gradient.map(QPointF(0.5, 0.5)) - start;
    at_origin_ = (centre.x() * along.x() + centre.y() * along.y()) * steps;
    return true;
}

void LinearGradientColours::row(int y, int begin, int end, uint32_t* out) const {
    constexpr int64_t one = int64_t(1) << fraction_bits;
    double first = at_origin_ + per_x_ * begin + per_y_ * y;
    // Far outside the table every spread gives the same few entries; keep the sums in range.
    first = std::clamp(first, -1e12, 1e12);
    auto position = int64_t(first * one);
    auto step = int64_t(std::clamp(per_x_, -1e9, 1e9) * one);
    const uint32_t* colours = table_->colours.data();
    for (int x = begin; x < end; ++x, position += step) {
        int64_t entry = (position + one / 2) >> fraction_bits;
        switch (spread_) {
        case QGradient::RepeatSpread:
            entry %= table_size;
            if (entry < 0) entry += table_size;
            break;
        case QGradient::ReflectSpread:
            entry %= 2 * table_size;
            if (entry < 0) entry += 2 * table_size;
            if (entry >= table_size) entry = 2 * table_size - 1 - entry;
            break;
        default: entry = std::clamp<int64_t>(entry, 0, table_size - 1); break;
        }
        out[x] = colours[entry];
    }
}

} // namespace kelpo::player::render
