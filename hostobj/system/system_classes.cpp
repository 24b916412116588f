#include "hostobj/system/system_classes.h"

#include "hostobj/system/drive_class.h"
#include "hostobj/system/file_class.h"

namespace kelpo {

void register_system_classes(ClassRegistry& registry) {
    registry.set(3, register_file_class);
    registry.set(4, register_drive_class);
}

} // namespace kelpo
