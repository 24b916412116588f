#include "platform/script_path.h"

#include <algorithm>

namespace kelpo::platform {

std::string native_path(std::string_view script_path) {
    std::string path(script_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace kelpo::platform
