// The network's host classes, by their registration step.
#pragma once

#include "runtime/interp.h"

namespace kelpo {

// Fills the steps of the network classes (they need the host's event loop, HostServices::loop).
void register_net_classes(ClassRegistry& registry);

} // namespace kelpo
