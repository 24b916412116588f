// SizeAndPos: the live view of the settings' size mode, position and custom size and place;
// a write places the window again (settings_view.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_size_and_pos_class(Interp* interp);

} // namespace kelpo::app
