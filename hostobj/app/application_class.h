// Application: the projector's application object for scripts: its settings sub-objects
// (Appearance, SizeAndPos, Interaction, Behaviour), the command line, interval timers, the
// trace file, the player's Base folder, the player window's cursor, capture, focus and drag
// region, file associations and the script event slots; with it the application-level global
// functions (application_functions.h). It keeps no instance data: its state belongs to the
// engine's class.
#pragma once

#include <optional>
#include <string>

#include "runtime/interp.h"

namespace kelpo::app {

void register_application_class(Interp* interp);

// Raises Application.onMovieLoaded, when it holds a function, with the movie's path; a failing
// call is reported to the loop's error sink.
void raise_movie_loaded(Interp* interp, const std::string& path);

// The movie a script chooses: Application.onGetMovie, when it holds a function, is called
// with a new empty object; when the call's result is true and the object then has a string
// property `value`, that string is the path. Nothing otherwise (no engine class, no handler,
// a failing call, which is reported to the loop's error sink).
std::optional<std::string> movie_chosen_by_script(Interp* interp);

} // namespace kelpo::app
