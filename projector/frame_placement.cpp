/*
 * Turns the size mode and position setting into the frame's outer rectangle and how it is shown,
 * and corrects a user resize to a client aspect ratio. compute_placement sizes the window, clamps
 * it between minimum and maximum, then places it against the work area; a position value outside 0
 * to 10 keeps the current rectangle whole.
 */
#include "projector/frame_placement.h"

#include <algorithm>

namespace kelpo::projector {

namespace {

QSize window_size(const pack::SettingsRecord& s, const PlacementInput& in) {
    QSize area = in.screen.work_area.size();
    switch (s.window_size) {
    case size_mode::kMovie:
    case size_mode::kMaximized:
        // An unknown movie size keeps the current outer size; otherwise the natural client size
        // grows by the decoration.
        if (in.natural.width() <= 0 || in.natural.height() <= 0) return in.current.size();
        return in.natural.grownBy(in.frame);
    case size_mode::kCustom: return {std::max(0, int(s.width)), std::max(0, int(s.height))};
    case size_mode::kPercent: {
        // The height field, read as unsigned 16 bits, is the percentage for both extents: 50 on a
        // 1920x1040 work area gives 960x520.
        int p = uint16_t(s.height);
        return {area.width() * p / 100, area.height() * p / 100};
    }
    default: return {0, 0};
    }
}

// Top-left corner by the position setting; nothing for a value that keeps the current place.
std::optional<QPoint> position(const pack::SettingsRecord& s, QSize size, const QRect& area) {
    int dx = area.width() - size.width(), dy = area.height() - size.height();
    if (s.pos >= 0 && s.pos <= 8) {
        // Positions 0 to 8 form a 3x3 grid: pos 5 is column 2, row 1, so x = left + dx and y = top
        // + dy / 2.
        int column = s.pos % 3, row = s.pos / 3;
        return area.topLeft() + QPoint(dx * column / 2, dy * row / 2);
    }
    // Position 9 takes x and y as absolute coordinates; position 10 takes them as percentages of
    // the work area.
    if (s.pos == 9) return QPoint(uint16_t(s.x), uint16_t(s.y));
    if (s.pos == 10)
        return area.topLeft() + QPoint(area.width() * s.x / 100, area.height() * s.y / 100);
    return std::nullopt;
}

} // namespace

Placement compute_placement(const pack::SettingsRecord& s, const PlacementInput& in) {
    // boundedTo comes after expandedTo, so a maximum below the minimum wins.
    QSize size = window_size(s, in).expandedTo(in.minimum).boundedTo(in.maximum);
    std::optional<QPoint> at = position(s, size, in.screen.work_area);
    QRect outer = at ? QRect(*at, size) : in.current;
    switch (s.window_size) {
    case size_mode::kMovie:
    case size_mode::kCustom:
    case size_mode::kPercent: return {outer, ShowAs::Normal};
    case size_mode::kFullScreen: return {in.screen.geometry, ShowAs::FullScreen};
    case size_mode::kMaximized: return {outer, ShowAs::Maximized};
    default: return {in.current, ShowAs::Unchanged};
    }
}

// A client extent from a ratio, kept within what a window can be (a ratio from a 1-pixel-high
// movie must not overflow).
static int client_extent(double value) {
    return int(std::clamp(value, 1.0, 32767.0));
}

QRect keep_ratio_rect(const QRect& start, const QRect& end, const QMargins& frame, double ratio) {
    // The negated test also sends a NaN ratio back unchanged.
    if (!(ratio > 0)) return end;
    int border_w = frame.left() + frame.right(), border_h = frame.top() + frame.bottom();
    // A kept width means the height was dragged, so the width follows: outer height 330, vertical
    // border 30 and ratio 4/3 give client width 400.
    QRect result = end;
    if (end.width() == start.width())
        result.setWidth(border_w + client_extent((end.height() - border_h) * ratio));
    else
        result.setHeight(border_h + client_extent((end.width() - border_w) / ratio));
    return result;
}

} // namespace kelpo::projector
