// The context the fuzz targets run their inputs in.
#pragma once

#include <cstdint>

#include "runtime/builtins/registry.h"
#include "runtime/interp.h"

namespace kelpo::fuzz {

// Stops a run after a bounded amount of work: loops and recursion of any shape end with
// "Script stopped" after some thousand backward jumps and calls.
inline const char* stop_after_budget(Interp*, void* data) {
    return ++*static_cast<int*>(data) > 20 ? "fuzz budget spent" : nullptr;
}

// A small stack, a small heap limit and a small work budget: inputs that build huge texts or
// arrays end with "Out of memory" at once instead of spending a minute under the sanitizers
// reaching the default gigabyte, and endless code stops soon. `budget_spent` counts the
// budget's rounds; reset it before each run.
inline Interp* new_context(ClassRegistry& registry, int* budget_spent) {
    Interp* interp = interp_new(512, nullptr, 0, &registry);
    if (!interp) return nullptr;
    interp->heap_limit = uint64_t(64) << 20;
    interp->budget_interval = 1000;
    interp->interrupt_hook = stop_after_budget;
    interp->interrupt_data = budget_spent;
    return interp;
}

} // namespace kelpo::fuzz
