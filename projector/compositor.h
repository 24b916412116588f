// Whether a compositing manager blends the desktop's windows, so that a window's per-pixel
// alpha shows what lies behind it. On X11 a compositor owns the selection _NET_WM_CM_Sn of its
// screen; Wayland always composites; other platforms (offscreen, minimal) never do.
#pragma once

namespace kelpo::projector {

bool compositor_active();

} // namespace kelpo::projector
