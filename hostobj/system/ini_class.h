// INI: an INI file read and written through the INI engine (platform/ini_file.h).
#pragma once

#include "runtime/interp.h"

namespace kelpo {

void register_ini_class(Interp* interp);

} // namespace kelpo
