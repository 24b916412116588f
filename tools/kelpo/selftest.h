#pragma once

namespace kelpo::tool {

// Creates a context with every class the engine has, exercises values, symbols and the
// collector, and prints what it found. Returns the process exit status.
int run_selftest();

} // namespace kelpo::tool
