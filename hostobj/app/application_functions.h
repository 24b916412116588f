// The application-level global functions registered with Application: getAppDir, getExeName,
// getMovies, readProfile, writeProfile, getMainWnd, setWindowless, processMsg,
// getAdditionalFile and invoke.
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

void register_application_functions(Interp* interp);

} // namespace kelpo::app
