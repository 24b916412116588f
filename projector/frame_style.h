// The frame's window styles from the border settings: which WS_* and WS_EX_* bits the border
// style and the border icons remove and add, and the Qt window flags the result stands for.
// Scripts read the style numbers, so they are computed bit for bit.
#pragma once

#include "projector/window/window_style.h"

#include <QWidget>
#include <cstdint>

namespace kelpo::projector {

namespace border_style {
inline constexpr int32_t kNone = 0x1, kSingle = 0x10, kResizable = 0x100, kSmallCaption = 0x1000,
                         kHideTaskbarButton = 0x10000;
}
namespace border_icons {
inline constexpr int32_t kMaximize = 0x1, kMinimize = 0x10, kSystemMenu = 0x100, kHelp = 0x1000;
}

// Bits taken away from, then added to, the current styles.
struct StyleMasks {
    win::WindowStyle remove;
    win::WindowStyle add;
};

StyleMasks frame_style_masks(int32_t border_style, int32_t border_icons);

// The styles after the masks: (current & ~remove) | add.
win::WindowStyle apply_style_masks(win::WindowStyle current, const StyleMasks& masks);

// The styles the frame has when it is created: an overlapped window with a taskbar button.
win::WindowStyle initial_frame_style();

// The Qt flags of a frame with these styles. A frame without WS_EX_APPWINDOW gets no taskbar
// entry: Qt has no flag of its own for that, so it becomes a tool window, which window
// managers leave off the taskbar. `on_top` adds the stays-on-top hint.
Qt::WindowFlags frame_window_flags(win::WindowStyle style, bool on_top);

} // namespace kelpo::projector
