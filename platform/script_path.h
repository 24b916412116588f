// Paths that scripts hand to host objects: written with `\` or `/` as separators, in the
// engine's lossless UTF-8 host text once converted from a script string.
#pragma once

#include <string>
#include <string_view>

namespace kelpo::platform {

// The POSIX path for a path text from a script: every `\` becomes `/`.
std::string native_path(std::string_view script_path);

} // namespace kelpo::platform
