/*
 * Turns the border settings into Windows style bit masks and the frame's styles into Qt window
 * flags. frame_style_masks yields the bits to strip and to add, apply_style_masks combines them
 * with the current styles, and frame_window_flags maps the result to Qt flags, making a window
 * without a taskbar button a tool window.
 */
#include "projector/frame_style.h"

#include "projector/window/win_constants.h"

namespace kelpo::projector {

using namespace win;

StyleMasks frame_style_masks(int32_t border_style, int32_t border_icons) {
    StyleMasks m;
    // The bits the settings control are stripped first, so the result depends only on these
    // settings, not on earlier ones.
    m.remove.style =
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    m.remove.ex_style = WS_EX_APPWINDOW | WS_EX_CONTEXTHELP | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
    // The none bit wins over single and resizable: 0x101 gives a popup with no caption or thick
    // frame.
    bool popup = (border_style & border_style::kNone) != 0;
    if (popup) {
        m.add.style |= WS_POPUP;
        m.remove.ex_style |= WS_EX_CLIENTEDGE;
        // A popup shows no maximize or help buttons, so those icon bits are dropped before they
        // are read below.
        border_icons &= ~(border_icons::kMaximize | border_icons::kHelp);
    } else if (border_style & border_style::kSingle) {
        m.add.style |= WS_CAPTION;
    } else if (border_style & border_style::kResizable) {
        m.add.style |= WS_CAPTION | WS_THICKFRAME;
    }
    if ((border_style & border_style::kSmallCaption) && !popup) m.add.ex_style |= WS_EX_TOOLWINDOW;
    if (border_icons & border_icons::kMaximize) m.add.style |= WS_MAXIMIZEBOX;
    if (border_icons & border_icons::kMinimize) m.add.style |= WS_MINIMIZEBOX;
    if (border_icons & border_icons::kSystemMenu) m.add.style |= WS_SYSMENU;
    if (border_icons & border_icons::kHelp) m.add.ex_style |= WS_EX_CONTEXTHELP;
    // A taskbar button is the default; only the hide bit leaves WS_EX_APPWINDOW off.
    if (!(border_style & border_style::kHideTaskbarButton)) m.add.ex_style |= WS_EX_APPWINDOW;
    return m;
}

WindowStyle apply_style_masks(WindowStyle current, const StyleMasks& masks) {
    return {(current.style & ~masks.remove.style) | masks.add.style,
            (current.ex_style & ~masks.remove.ex_style) | masks.add.ex_style};
}

WindowStyle initial_frame_style() {
    return {WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW};
}

Qt::WindowFlags frame_window_flags(WindowStyle style, bool on_top) {
    if (!(style.ex_style & WS_EX_APPWINDOW)) style.ex_style |= WS_EX_TOOLWINDOW;
    if (on_top) style.ex_style |= WS_EX_TOPMOST;
    return window_flags_from_style(style);
}

} // namespace kelpo::projector
