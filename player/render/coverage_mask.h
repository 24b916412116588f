// The share of each pixel that a filled path covers, measured as exact areas: the same measure
// Qt's antialiasing rasteriser takes, without its setup, which costs more than the fill itself
// for the small shapes movies are made of.
#pragma once

#include <QPainterPath>
#include <QSize>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace kelpo::player::render {

class CoverageMask {
  public:
    // Rasterises `path` (every subpath closed, with the path's fill rule), mapped by the affine
    // `to_mask`, into a mask of `size`; what falls outside is cut off. False, leaving the mask
    // empty, for a projective transform or coordinates that are not finite.
    bool rasterize(const QPainterPath& path, const QTransform& to_mask, QSize size);

    int width() const { return width_; }
    int height() const { return height_; }
    // Coverage 0 (none) to 255 (the whole pixel), a row at a time: only the pixels from
    // row_begin to row_end hold coverage, the others are not covered (and not cleared).
    const uint8_t* row(int y) const { return coverage_.data() + size_t(y) * size_t(width_); }
    int row_begin(int y) const { return begins_[size_t(y)]; }
    int row_end(int y) const { return ends_[size_t(y)]; }

  private:
    void add_line(double x0, double y0, double x1, double y1);
    void add_inside_line(double x0, double y0, double x1, double y1);
    void add_curve(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3);
    void resolve(bool winding);

    int width_ = 0, height_ = 0, stride_ = 0;
    // Signed area per cell, summed along each row when resolved; all zero between fills (a
    // fill clears the cells it used), so that a fill only touches the cells its lines reach.
    std::vector<float> areas_;
    std::vector<int> begins_, ends_; // per row: the cells lines reached
    std::vector<uint8_t> coverage_;
};

} // namespace kelpo::player::render
