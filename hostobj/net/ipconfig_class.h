// The IPConfig class: a snapshot of the network interfaces (interface_snapshot.h) that
// Inet.getIPConfig makes. `new IPConfig()` gives an object without a snapshot, on which the
// methods are not handled.
#pragma once

#include "runtime/value.h"

namespace kelpo {

struct Interp;

void register_ipconfig_class(Interp* interp);

// A new IPConfig object with a fresh snapshot in *out; null when the class is not registered
// (or its global was replaced).
void make_ip_config(Interp* interp, Value* out);

} // namespace kelpo
