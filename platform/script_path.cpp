/*
 * Maps script paths written in Windows form to local paths, checks a path against the system's
 * length limits, and reads this program's own path.
 */
#include "platform/script_path.h"

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>

#include "platform/drives.h"

namespace kelpo::platform {

std::string native_path(std::string_view script_path) {
    std::string path(script_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Only "X:" alone or "X:/..." counts as a drive; "X:foo" is left as it is.
    if (path.size() >= 2 && path[1] == ':' && (path.size() == 2 || path[2] == '/')) {
        if (std::optional<Drive> drive = find_drive(path[0])) {
            std::string rest = path.substr(2);
            std::string root = drive->mount_point;
            // Avoids a double slash: "C:/tmp" on a drive mounted at "/" gives "/tmp", and "C:"
            // alone gives "/".
            if (root == "/" && !rest.empty()) root.clear();
            return root + rest;
        }
    }
    return path;
}

bool path_fits(std::string_view path) {
    if (path.size() >= PATH_MAX) return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

std::string executable_path() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut short, so the buffer doubles and
        // readlink runs again.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace kelpo::platform
