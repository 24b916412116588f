#include "hostobj/system/system_classes.h"

namespace kelpo {

void register_system_classes(ClassRegistry& registry) {
    (void)registry;
}

} // namespace kelpo
