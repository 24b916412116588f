#include "hostobj/system/system_classes.h"

#include "hostobj/system/ini_class.h"
#include "hostobj/system/reg_key_class.h"
#include "hostobj/system/reg_value_class.h"

namespace kelpo {

void register_system_classes(ClassRegistry& registry) {
    registry.set(17, register_reg_key_class);
    registry.set(18, register_reg_value_class);
    registry.set(19, register_ini_class);
}

} // namespace kelpo
