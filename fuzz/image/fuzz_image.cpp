// Arbitrary bytes as a compiled script: read, check, link and run in a fresh context. Any
// crash, leak or sanitizer report is a finding; refusals and runtime errors are not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_context.h"
#include "runtime/builtins/registry.h"
#include "runtime/image.h"
#include "runtime/interp.h"
#include "runtime/linker.h"
#include "runtime/loader.h"
#include "runtime/opcodes.h"

namespace {

int count_steps(int, void* data) {
    // Bounds the run: scripts with endless loops stop at the tenth collection.
    return ++*static_cast<int*>(data) > 10 ? 1 : 0;
}

// True when some branch could go backwards: such code may loop forever without passing a
// safepoint, so it is only checked, not run.
bool may_loop(const std::vector<uint8_t>& code) {
    for (size_t p = 0; p + 5 <= code.size(); ++p)
        if (kelpo::is_opcode(code[p]) &&
            kelpo::opcode_info(code[p]).operand == kelpo::Operand::Branch && (code[p + 1] & 0x80))
            return true;
    return false;
}

void check_only(const kelpo::Image& image) {
    kelpo::DecodedImage decoded;
    std::string error;
    if (!kelpo::decode_image(image, decoded, error)) return;
    const auto& code = image.section(kelpo::SEC_CODE);
    for (const auto& f : decoded.functions) {
        kelpo::FunctionShape shape;
        kelpo::check_function(code.data() + f.offset, f.end - f.offset, decoded.constants, shape,
                              error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = kelpo::image_from_memory(data, size);
    if (!image) return 0;
    if (may_loop(image->section(kelpo::SEC_CODE))) {
        check_only(*image);
        return 0;
    }
    kelpo::ClassRegistry registry;
    kelpo::register_runtime_builtins(registry);
    kelpo::Interp* interp = kelpo::fuzz::new_context(registry);
    if (!interp) return 0;
    int steps = 0;
    interp->gc_threshold = 0; // collect at every safepoint
    interp->debug_hook = count_steps;
    interp->debug_hook_data = &steps;
    kelpo::run_image(interp, image.get());
    kelpo::run_image(interp, image.get()); // a second run reuses the loaded constants
    kelpo::interp_free(interp);
    return 0;
}
