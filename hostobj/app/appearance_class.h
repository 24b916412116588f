// Appearance: the live view of the settings' window shape, border style and icons, scale mode
// and caption, and the window icon; each write is applied to the window (settings_view.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_appearance_class(Interp* interp);

} // namespace kelpo::app
