// Behaviour: the live view of the settings' context-menu and behaviour flags (auto play, start
// minimized, always on top, tray icon); each write is applied (settings_view.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_behaviour_class(Interp* interp);

} // namespace kelpo::app
