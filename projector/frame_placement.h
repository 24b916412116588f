// Where the frame goes: its outer rectangle for each size mode and position setting against
// the screen it is on, and the keep-ratio correction at the end of a user resize. Pure rules
// on rectangles; the frame applies them.
#pragma once

#include "projector/pack/settings_record.h"

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

namespace kelpo::projector {

namespace size_mode {
inline constexpr int32_t kMovie = 0, kFullScreen = 1, kMaximized = 2, kCustom = 3, kPercent = 4;
}

// The screen the window is on: its whole geometry and the part panels leave free.
struct ScreenArea {
    QRect geometry;
    QRect work_area;
};

struct PlacementInput {
    QRect current;  // the outer window rectangle now
    QMargins frame; // decoration around the client area (0 when not yet known)
    QSize natural;  // the movie's natural size; empty when unknown
    ScreenArea screen;
    QSize minimum{0, 0};               // the outer size the frame may take, at least ...
    QSize maximum{16777215, 16777215}; // ... and at most
};

// How the window is shown after it is placed.
enum class ShowAs { Normal, FullScreen, Maximized, Unchanged };

struct Placement {
    QRect outer; // the outer rectangle to move to (the restore rectangle when maximized)
    ShowAs show = ShowAs::Normal;
};

Placement compute_placement(const pack::SettingsRecord& settings, const PlacementInput& in);

// The outer rectangle after a user move or resize that went from `start` to `end`, keeping
// client width / height = ratio: an unchanged width follows the height, otherwise the height
// follows the width. The top-left corner stays. `end` unchanged when ratio is not positive.
QRect keep_ratio_rect(const QRect& start, const QRect& end, const QMargins& frame, double ratio);

} // namespace kelpo::projector
