// The compiler's built-in classes (Function; String, RegExp, Date and the global functions
// as they are built), by registration step.
#pragma once

#include "runtime/interp.h"

namespace kelpo {

void register_compiler_builtins(ClassRegistry& registry);

} // namespace kelpo
