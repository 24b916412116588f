#include "hostobj/net/net_classes.h"

#include "hostobj/net/socket_class.h"

namespace kelpo {

void register_net_classes(ClassRegistry& registry) {
    registry.set(37, register_socket_class);
}

} // namespace kelpo
