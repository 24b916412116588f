// Interaction: the live view of the settings' mouse-button and key routing, exit keys, the
// exit hot key and the interaction flags (settings_view.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_interaction_class(Interp* interp);

} // namespace kelpo::app
