// The context the fuzz targets run their inputs in.
#pragma once

#include <cstdint>

#include "runtime/builtins/registry.h"
#include "runtime/interp.h"

namespace kelpo::fuzz {

// A small stack, and a small heap limit: inputs that build huge texts or arrays end with
// "Out of memory" at once instead of spending a minute under the sanitizers reaching the
// default gigabyte.
inline Interp* new_context(ClassRegistry& registry) {
    Interp* interp = interp_new(512, nullptr, 0, &registry);
    if (interp) interp->heap_limit = uint64_t(64) << 20;
    return interp;
}

} // namespace kelpo::fuzz
