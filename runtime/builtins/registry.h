// The runtime's own built-in classes, by their registration step.
#pragma once

#include "runtime/interp.h"

namespace kelpo {

// Fills the steps of the classes the runtime implements (Object, Boolean, Number, Math, ...).
void register_runtime_builtins(ClassRegistry& registry);

} // namespace kelpo
