// The members of Application that act on the main window and its player window through the
// projector's services: the cursor, mouse capture, keyboard focus, the drag region and the
// About command.
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

// Application.cursor = value: "hide" (any case) steps the display count down; another text
// steps it up and makes the cursor or image file of that name (else the additional file of
// that name) the player window's cursor when it loads; null removes the custom cursor.
void set_cursor(Interp* interp, const Value* value);

// captureMouse and setFocus: the state as a boolean, and the writes.
Value mouse_captured();
void capture_mouse(Interp* interp, const Value* value);
Value has_focus();
void set_focus(Interp* interp, const Value* value);

// setDragRegion(x, y, w, h), setDragRegion(maskName), or setDragRegion() to clear.
void set_drag_region(const Value* args);

// Posts the About command (system command 32780) to the main window.
void post_about();

} // namespace kelpo::app
