/*
 * Puts the registrars of the FlashPlayer, MovieClip and Application host classes into a registry,
 * each keyed by its own step number.
 */
#include "hostobj/app/app_classes.h"

#include "hostobj/app/application_class.h"
#include "hostobj/app/flash_player_class.h"
#include "hostobj/app/movie_clip_class.h"

namespace kelpo::app {

void register_app_classes(ClassRegistry& registry) {
    registry.set(27, register_flash_player_class); // before MovieClip, whose views it makes
    registry.set(28, register_movie_clip_class);
    registry.set(39, register_application_class);
}

} // namespace kelpo::app
