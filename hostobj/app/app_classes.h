// The application's host classes, by their registration step. Only the projector registers
// them: they need its window and player (app_services.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_app_classes(ClassRegistry& registry);

} // namespace kelpo::app
