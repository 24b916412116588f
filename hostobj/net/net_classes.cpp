#include "hostobj/net/net_classes.h"

#include "hostobj/net/ftp_session_class.h"
#include "hostobj/net/inet_class.h"
#include "hostobj/net/ipconfig_class.h"
#include "hostobj/net/socket_class.h"

namespace kelpo {

namespace {

// Step 34: Inet, and the FTP session class whose objects Inet.openFtp makes.
void register_inet_step(Interp* interp) {
    register_inet_class(interp);
    register_ftp_session_class(interp);
}

} // namespace

void register_net_classes(ClassRegistry& registry) {
    registry.set(34, register_inet_step);
    registry.set(35, register_ipconfig_class);
    registry.set(37, register_socket_class);
}

} // namespace kelpo
