/*
 * Compiles a .kps source with a fresh script engine and the engine's own compile flags, returning
 * the image. The compiler's text goes back through diagnostics.
 */
#include "tools/kelpo-pack/script_source.h"

#include "compiler/compile.h"
#include "compiler/engine.h"

namespace kelpo::packager {

std::optional<std::vector<uint8_t>> compile_script_source(const std::filesystem::path& file,
                                                          std::string& diagnostics) {
    auto engine = Engine::create();
    if (!engine) {
        diagnostics = "the script engine could not be created";
        return std::nullopt;
    }
    Interp* interp = engine->interp();
    auto image = compile_file(interp, file.string(), engine->compile_flags());
    // Filled on success too; the long diagnostics are preferred, and the short message is used
    // when they are empty.
    diagnostics =
        interp->long_diagnostics.empty() ? std::string(interp->message) : interp->long_diagnostics;
    return image;
}

} // namespace kelpo::packager
