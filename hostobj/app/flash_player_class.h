// FlashPlayer: the main window's player for scripts: its properties, playback and timeline
// methods, the movie's variables (single values, arrays, objects), the bound variables that
// mirror chosen movie variables as script values, movie-to-window coordinates and the header
// of any movie file. The player is the one the application's services name (app_services.h);
// without one, the player's methods return undefined and its properties are not handled.
#pragma once

#include <memory>

#include "hostobj/app/movie_state.h"
#include "runtime/interp.h"

namespace kelpo::app {

void register_flash_player_class(Interp* interp);

// The state of the engine's FlashPlayer class, or null when it is not registered.
std::shared_ptr<MovieScriptState> flash_player_state(Interp* interp);

} // namespace kelpo::app
