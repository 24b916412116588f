// RegKey: an open key of the registry store (platform/registry_store.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo {

void register_reg_key_class(Interp* interp);

} // namespace kelpo
