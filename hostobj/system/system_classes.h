// The system's host classes, by their registration step.
#pragma once

#include "runtime/interp.h"

namespace kelpo {

// Fills the steps of the system classes that need no projector window.
void register_system_classes(ClassRegistry& registry);

} // namespace kelpo
