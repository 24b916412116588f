// Arbitrary bytes as a compiled script: read, check, link and run in a fresh context. Any
// crash, leak or sanitizer report is a finding; refusals and runtime errors are not.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_context.h"
#include "runtime/builtins/registry.h"
#include "runtime/image.h"
#include "runtime/interp.h"
#include "runtime/loader.h"

namespace {

int count_steps(int, void* data) {
    // Bounds the collections a run may make (each is a full one here).
    return ++*static_cast<int*>(data) > 10 ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = kelpo::image_from_memory(data, size);
    if (!image) return 0;
    kelpo::ClassRegistry registry;
    kelpo::register_runtime_builtins(registry);
    int budget_spent = 0;
    kelpo::Interp* interp = kelpo::fuzz::new_context(registry, &budget_spent);
    if (!interp) return 0;
    int steps = 0;
    interp->gc_threshold = 0; // collect at every safepoint
    interp->debug_hook = count_steps;
    interp->debug_hook_data = &steps;
    kelpo::run_image(interp, image.get());
    budget_spent = 0;
    kelpo::run_image(interp, image.get()); // a second run reuses the loaded constants
    kelpo::interp_free(interp);
    return 0;
}
