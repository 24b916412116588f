// Application: the projector's application object for scripts: the command line, interval
// timers, the trace file, the player's Base folder and the script event slots; with it the
// application-level global functions (getAppDir, getExeName, getMovies, readProfile,
// writeProfile). It keeps no instance data: its state belongs to the engine's class.
#pragma once

#include <optional>
#include <string>

#include "runtime/interp.h"

namespace kelpo::app {

void register_application_class(Interp* interp);

// The movie a script chooses: Application.onGetMovie, when it holds a function, is called
// with a new empty object; when the call's result is true and the object then has a string
// property `value`, that string is the path. Nothing otherwise (no engine class, no handler,
// a failing call, which is reported to the loop's error sink).
std::optional<std::string> movie_chosen_by_script(Interp* interp);

} // namespace kelpo::app
