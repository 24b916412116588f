/*
 * Binds each of the compiler's built-in registration functions to a numbered registration step in
 * the class registry.
 */
#include "compiler/builtins/registry.h"

#include "compiler/builtins/date_class.h"
#include "compiler/builtins/function_class.h"
#include "compiler/builtins/global_functions.h"
#include "compiler/builtins/regexp_class.h"
#include "compiler/builtins/string_class.h"
#include "compiler/builtins/uri_functions.h"

namespace kelpo {

void register_compiler_builtins(ClassRegistry& registry) {
    registry.set(1, register_global_functions);
    registry.set(2, register_date_class);
    // Step 8 is the step register_regexp_class's header gives for defining RegExp.
    registry.set(8, register_regexp_class);
    registry.set(11, register_function_class);
    registry.set(13, register_string_class);
    registry.set(29, register_uri_functions);
}

} // namespace kelpo
