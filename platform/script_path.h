// Paths that scripts hand to host objects: written with `\` or `/` as separators, perhaps
// beginning with a drive letter (drives.h), in the engine's lossless UTF-8 host text once
// converted from a script string.
#pragma once

#include <string>
#include <string_view>

namespace kelpo::platform {

// The POSIX path for a path text from a script: every `\` becomes `/`, and a leading drive
// letter with its colon ("D:" followed by a separator or nothing) becomes the drive's mount
// point when that drive exists ("C:" is "/").
std::string native_path(std::string_view script_path);

// True when the system can take `path` whole: shorter than PATH_MAX bytes and no component
// longer than NAME_MAX bytes. Callers refuse a path that does not fit rather than cut it.
bool path_fits(std::string_view path);

// The path of the running executable (read from /proc/self/exe); empty when it cannot be read.
std::string executable_path();

} // namespace kelpo::platform
