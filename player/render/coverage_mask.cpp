#include "player/render/coverage_mask.h"

#include <algorithm>
#include <cmath>

namespace kelpo::player::render {

namespace {

// How far (device pixels) a curve's control points may stray from its chord before it is
// split, and how often it may be split at most.
constexpr double flatness = 0.25;
constexpr int max_curve_depth = 9;
// Paths reaching further than this (device pixels) are left to Qt: far beyond any device, and
// where differences of coordinates could overflow.
constexpr double max_coordinate = 1e7;

bool usable(const QPointF& p) {
    return std::abs(p.x()) <= max_coordinate && std::abs(p.y()) <= max_coordinate;
}

} // namespace

bool CoverageMask::rasterize(const QPainterPath& path, const QTransform& to_mask, QSize size) {
    width_ = std::max(0, size.width());
    height_ = std::max(0, size.height());
    // Two spare cells a row: a line on the right edge adds to the cells just past it.
    stride_ = width_ + 2;
    size_t cells = size_t(stride_) * size_t(height_);
    if (areas_.size() < cells) areas_.resize(cells, 0.0f);
    if (coverage_.size() < size_t(width_) * size_t(height_))
        coverage_.resize(size_t(width_) * size_t(height_));
    begins_.assign(size_t(height_), stride_);
    ends_.assign(size_t(height_), 0);
    auto discard = [this] {
        resolve(false);
        ends_ = begins_;
        return false;
    };
    if (to_mask.type() > QTransform::TxShear) return discard();

    QPointF start, pen;
    bool open = false;
    auto close = [&] {
        if (open && pen != start) add_line(pen.x(), pen.y(), start.x(), start.y());
        open = false;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        QPointF p = to_mask.map(QPointF(e.x, e.y));
        if (!usable(p)) return discard();
        switch (e.type) {
        case QPainterPath::MoveToElement:
            close();
            start = pen = p;
            open = true;
            break;
        case QPainterPath::LineToElement:
            add_line(pen.x(), pen.y(), p.x(), p.y());
            pen = p;
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= path.elementCount()) break;
            QPointF c2 = to_mask.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
            QPointF end = to_mask.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
            if (!usable(c2) || !usable(end)) return discard();
            add_curve(pen, p, c2, end);
            pen = end;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break; // consumed with its curve
        }
    }
    close();
    resolve(path.fillRule() == Qt::WindingFill);
    return true;
}

// Splits the curve in halves until each is flat enough to be a line: its control points lie
// within a quarter pixel of its chord (the test and depth of Qt's outline mapper, so that both
// draw the same polygon).
void CoverageMask::add_curve(const QPointF& p0, const QPointF& p1, const QPointF& p2,
                             const QPointF& p3) {
    struct Piece {
        QPointF a, b, c, d;
        int depth;
    };
    Piece stack[max_curve_depth + 1];
    int top = 0;
    stack[0] = {p0, p1, p2, p3, max_curve_depth};
    while (top >= 0) {
        Piece& piece = stack[top];
        QPointF chord = piece.d - piece.a;
        double extent = std::abs(chord.x()) + std::abs(chord.y());
        double off;
        if (extent > 1) {
            auto cross = [&](const QPointF& p) {
                QPointF v = piece.a - p;
                return std::abs(chord.x() * v.y() - chord.y() * v.x());
            };
            off = cross(piece.b) + cross(piece.c);
        } else {
            QPointF u = piece.a - piece.b, v = piece.a - piece.c;
            off = std::abs(u.x()) + std::abs(u.y()) + std::abs(v.x()) + std::abs(v.y());
            extent = 1;
        }
        if (off < flatness * extent || piece.depth == 0) {
            add_line(piece.a.x(), piece.a.y(), piece.d.x(), piece.d.y());
            --top;
            continue;
        }
        // de Casteljau halves; the first half goes on top so that lines come in order.
        QPointF ab = (piece.a + piece.b) / 2, bc = (piece.b + piece.c) / 2;
        QPointF cd = (piece.c + piece.d) / 2, abc = (ab + bc) / 2, bcd = (bc + cd) / 2;
        QPointF middle = (abc + bcd) / 2;
        int depth = piece.depth - 1;
        Piece second{middle, bcd, cd, piece.d, depth};
        Piece first{piece.a, ab, abc, middle, depth};
        stack[top] = second;
        stack[++top] = first;
    }
}

// Cuts a line at the mask's left and right edges: what lies left of the mask still counts for
// the whole row, as the same line moved onto the left edge; what lies right of it moves onto
// the right edge, where it only ends the row's coverage.
void CoverageMask::add_line(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    double w = width_;
    double cuts[4] = {0, 0, 0, 1};
    int count = 1;
    for (double edge : {0.0, w}) {
        if ((x0 < edge) != (x1 < edge)) cuts[count++] = (edge - x0) / (x1 - x0);
    }
    cuts[count] = 1;
    if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    for (int i = 0; i < count; ++i) {
        double t0 = cuts[i], t1 = cuts[i + 1];
        if (t1 <= t0) continue;
        double ax = x0 + (x1 - x0) * t0, ay = y0 + (y1 - y0) * t0;
        double bx = x0 + (x1 - x0) * t1, by = y0 + (y1 - y0) * t1;
        if (i == count - 1) bx = x1, by = y1;
        double middle = (ax + bx) / 2;
        if (middle <= 0) ax = bx = 0;
        if (middle >= w) ax = bx = w;
        add_inside_line(std::clamp(ax, 0.0, w), ay, std::clamp(bx, 0.0, w), by);
    }
}

// Adds the signed area a line with 0 <= x <= width leaves in each cell of the rows it crosses;
// summed along a row, the areas give each pixel's coverage.
void CoverageMask::add_inside_line(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    double direction = 1;
    if (y0 > y1) {
        std::swap(x0, x1), std::swap(y0, y1);
        direction = -1;
    }
    double height = y1 - y0;
    int first_row = std::max(0, int(std::floor(y0)));
    int end_row = std::min(height_, int(std::ceil(y1)));
    double w = width_;
    for (int row = first_row; row < end_row; ++row) {
        double top = std::max(double(row), y0), bottom = std::min(double(row + 1), y1);
        double dy = bottom - top;
        if (dy <= 0) continue;
        double xa = std::clamp(x0 + (x1 - x0) * ((top - y0) / height), 0.0, w);
        double xb = std::clamp(x0 + (x1 - x0) * ((bottom - y0) / height), 0.0, w);
        float d = float(dy * direction);
        float* cells = areas_.data() + size_t(row) * size_t(stride_);
        double left = std::min(xa, xb), right = std::max(xa, xb);
        double left_floor = std::floor(left), right_ceil = std::ceil(right);
        int first = int(left_floor), last = int(right_ceil);
        begins_[size_t(row)] = std::min(begins_[size_t(row)], first);
        ends_[size_t(row)] = std::max(ends_[size_t(row)], std::max(last, first + 1) + 1);
        if (last <= first + 1) {
            // Within one column: the area right of the line's middle.
            float share = float((xa + xb) / 2 - left_floor);
            cells[first] += d - d * share;
            cells[first + 1] += d * share;
            continue;
        }
        // Across columns: a triangle in the first and last, equal slices in between.
        double step = 1 / (right - left);
        double left_part = left - left_floor;
        double first_area = 0.5 * step * (1 - left_part) * (1 - left_part);
        double right_part = right - right_ceil + 1;
        double last_area = 0.5 * step * right_part * right_part;
        cells[first] += float(d * first_area);
        if (last == first + 2) {
            cells[first + 1] += float(d * (1 - first_area - last_area));
        } else {
            double second = step * (1.5 - left_part);
            cells[first + 1] += float(d * (second - first_area));
            for (int x = first + 2; x < last - 1; ++x) cells[x] += float(d * step);
            double before_last = second + (last - first - 3) * step;
            cells[last - 1] += float(d * (1 - before_last - last_area));
        }
        cells[last] += float(d * last_area);
    }
}

// Sums each row's areas into coverage with the fill rule: non-zero caps the winding at one
// pixel, even-odd folds it so that an area covered twice is empty again. Past the last cell a
// row's lines reached, the sum of a closed path is zero again. The cells are cleared on the way.
void CoverageMask::resolve(bool winding) {
    // Locals: the coverage bytes written below could alias members for the compiler.
    const int width = width_;
    for (int y = 0; y < height_; ++y) {
        float* cells = areas_.data() + size_t(y) * size_t(stride_);
        uint8_t* out = coverage_.data() + size_t(y) * size_t(width);
        int begin = begins_[size_t(y)], end = ends_[size_t(y)];
        int inside = std::min(end, width);
        float sum = 0;
        for (int x = begin; x < inside; ++x) {
            sum += cells[x];
            cells[x] = 0;
            float v = std::abs(sum);
            if (v > 1) {
                if (winding) {
                    v = 1;
                } else {
                    v = std::fmod(v, 2.0f);
                    if (v > 1) v = 2 - v;
                }
            }
            out[x] = uint8_t(v * 255 + 0.5f);
        }
        for (int x = std::max(begin, inside); x < end; ++x) cells[x] = 0;
        begins_[size_t(y)] = std::min(begin, width);
        ends_[size_t(y)] = std::clamp(end, begins_[size_t(y)], width);
    }
}

} // namespace kelpo::player::render
