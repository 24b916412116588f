// Window styles (WS_*, WS_EX_*) onto Qt window flags and back.
#pragma once

#include <QWidget>
#include <cstdint>

namespace kelpo::projector::win {

struct WindowStyle {
    uint32_t style = 0;
    uint32_t ex_style = 0;
};

// The Qt flags of a window with these styles. A child style gives Qt::Widget; a top-level
// window without caption, border or frame is frameless.
Qt::WindowFlags window_flags_from_style(WindowStyle s);

// Whether a window of these styles lets the user resize it (WS_THICKFRAME).
inline bool style_resizable(WindowStyle s) {
    return (s.style & 0x00040000) != 0;
}

// The styles a Qt window shows: its flags and its state (visible, disabled, minimized,
// maximized). The inverse of window_flags_from_style for the styles it maps.
WindowStyle style_of_widget(const QWidget& widget);
WindowStyle style_from_flags(Qt::WindowFlags flags);

} // namespace kelpo::projector::win
