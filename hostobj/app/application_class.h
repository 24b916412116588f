// Application: the projector's application object for scripts: the command line, interval
// timers, the trace file, the player's Base folder and the script event slots; with it the
// application-level global functions (getAppDir, getExeName, getMovies, readProfile,
// writeProfile). It keeps no instance data: its state belongs to the engine's class.
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_application_class(Interp* interp);

} // namespace kelpo::app
