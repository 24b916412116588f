/*
 * Registers the system host classes with the class registry, each under its registration step.
 */
#include "hostobj/system/system_classes.h"

#include "hostobj/system/data_file.h"
#include "hostobj/system/drive_class.h"
#include "hostobj/system/file_class.h"
#include "hostobj/system/file_stream.h"
#include "hostobj/system/ini_class.h"
#include "hostobj/system/reg_key_class.h"
#include "hostobj/system/reg_value_class.h"
#include "hostobj/system/string_stream.h"

namespace kelpo {

// Each number is the registration step at which the registry runs the paired function. The numbers
// fix each class's place in the registry's order.
void register_system_classes(ClassRegistry& registry) {
    registry.set(3, register_file_class);
    registry.set(4, register_drive_class);
    registry.set(5, register_file_stream_class);
    registry.set(6, register_string_stream_class);
    registry.set(17, register_reg_key_class);
    registry.set(18, register_reg_value_class);
    registry.set(19, register_ini_class);
    registry.set(51, register_data_file_class);
}

} // namespace kelpo
