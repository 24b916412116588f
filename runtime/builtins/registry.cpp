/*
 * Maps registration step numbers to the register functions for the runtime's Math, Array, Boolean,
 * Number and Object classes.
 */
#include "runtime/builtins/registry.h"

#include "runtime/builtins/builtin_classes.h"

namespace kelpo {

void register_runtime_builtins(ClassRegistry& registry) {
    registry.set(7, register_math_class);
    registry.set(9, register_array_class);
    registry.set(10, register_boolean_class);
    registry.set(12, register_number_class);
    registry.set(14, register_object_class);
}

} // namespace kelpo
