#include "runtime/builtins/registry.h"

namespace kelpo {

void register_runtime_builtins(ClassRegistry& registry) { (void)registry; }

} // namespace kelpo
