// Arbitrary text as a script: compile it (with a listing), check that every image the
// compiler makes passes the linker's checks, and run it under a work budget. A crash, a sanitizer
// report or a rejected image is a finding; compile errors and runtime errors are not. Without a
// listing the compiler generates functions while it parses; with one it builds the whole tree
// first: when the first byte asks for a listing, the source is compiled both ways, and different
// images or messages are a finding too.
//
// Run: fuzz_compile -dict=fuzz/compile/compile.dict CORPUS fuzz/compile/seeds
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/script_stream.h"
#include "fuzz/fuzz_context.h"
#include "runtime/builtins/registry.h"
#include "runtime/image.h"
#include "runtime/interp.h"
#include "runtime/linker.h"
#include "runtime/loader.h"

namespace {

int count_steps(int, void* data) {
    // Bounds the run: scripts that keep collecting stop at the fiftieth collection.
    return ++*static_cast<int*>(data) > 50 ? 1 : 0;
}

// Every function of a compiled image must pass the linker's checks.
void check_image(const kelpo::Image& image, std::string_view source) {
    kelpo::DecodedImage decoded;
    std::string error;
    bool ok = kelpo::decode_image(image, decoded, error);
    const auto& code = image.section(kelpo::SEC_CODE);
    for (size_t i = 0; ok && i < decoded.functions.size(); ++i) {
        const auto& f = decoded.functions[i];
        kelpo::FunctionShape shape;
        ok = kelpo::check_function(code.data() + f.offset, f.end - f.offset, decoded.constants,
                                   shape, error);
        if (!ok) error = std::string(f.name) + ": " + error;
    }
    if (ok) return;
    std::fprintf(stderr, "compiled image rejected: %s\nsource:\n%.*s\n", error.c_str(),
                 static_cast<int>(source.size()), source.data());
    std::abort();
}

// The image without the random upper bits of its section type words.
std::vector<uint8_t> without_random_bits(std::vector<uint8_t> image) {
    for (size_t entry = 0; entry < 4; ++entry)
        for (size_t i = 5; i < 8 && 12 * entry + i < image.size(); ++i) image[12 * entry + i] = 0;
    return image;
}

// Compiles the source again without a listing: the same image and messages must result.
void compare_without_listing(kelpo::Interp* interp, std::string_view text, uint32_t flags,
                             const std::optional<std::vector<uint8_t>>& listed) {
    std::string listed_messages = interp->message;
    kelpo::ScriptStream source = kelpo::ScriptStream::from_string(text);
    auto plain = kelpo::compile(interp, source, flags, nullptr, nullptr);
    bool same_images = plain.has_value() == listed.has_value() &&
                       (!plain || without_random_bits(*plain) == without_random_bits(*listed));
    if (same_images && listed_messages == interp->message) return;
    std::fprintf(stderr, "compiling with and without a listing differs\nwith: %s\nwithout: %s\n",
                 listed_messages.c_str(), interp->message);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kelpo::ClassRegistry registry;
    kelpo::register_runtime_builtins(registry);
    int budget_spent = 0;
    kelpo::Interp* interp = kelpo::fuzz::new_context(registry, &budget_spent);
    if (!interp) return 0;

    // The first byte picks the optional outputs.
    uint32_t flags = 0;
    if (size > 0 && (data[0] & 1)) flags |= kelpo::CF_LINE_TABLE;
    if (size > 0 && (data[0] & 2))
        flags |= kelpo::CF_WARN_SEMICOLON | kelpo::CF_WARN_LINE_TERMINATOR;
    if (size > 0 && (data[0] & 4)) flags |= kelpo::CF_REWIND_FOR_LISTING;
    kelpo::ScriptStream source = kelpo::ScriptStream::from_string(text);
    const char* listing = size > 0 && (data[0] & 8) ? "/dev/null" : nullptr;
    auto bytes = kelpo::compile(interp, source, flags, listing, nullptr);
    if (listing) compare_without_listing(interp, text, flags, bytes);
    if (bytes) {
        auto image = kelpo::image_from_memory(bytes->data(), bytes->size());
        if (!image) {
            std::fprintf(stderr, "compiled image unreadable\n");
            std::abort();
        }
        check_image(*image, text);
        int steps = 0;
        interp->gc_threshold = 0; // collect at every safepoint
        interp->debug_hook = count_steps;
        interp->debug_hook_data = &steps;
        kelpo::run_image(interp, image.get());
    }
    kelpo::interp_free(interp);
    return 0;
}
