// Compiling a script source that a projector carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::packager {

// The compiled image of a .kps file, compiled as the projector's engine compiles (default
// options). On failure returns nothing with the compiler's diagnostics in `diagnostics`.
std::optional<std::vector<uint8_t>> compile_script_source(const std::filesystem::path& file,
                                                          std::string& diagnostics);

} // namespace kelpo::packager
