/*
 * Picks the temporary folder from the environment and makes exclusive temporary files there,
 * either kept under a name or unlinked at once.
 */
#include "platform/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace kelpo::platform {

std::string temp_folder() {
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string folder(value);
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            return folder;
        }
    }
    return "/tmp";
}

int create_temp_file(const std::string& folder, std::string_view prefix, std::string& path) {
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name.append(prefix);
    name += "XXXXXX";
    // mkstemp rewrites the six X's in place, so it needs a writable, NUL-ended copy. `path` is set
    // only on success.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd >= 0) path.assign(buffer.data());
    return fd;
}

UniqueFile open_anonymous_temp_file(std::string_view prefix) {
    std::string path;
    int fd = create_temp_file(temp_folder(), prefix, path);
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        // The errno from fdopen is kept across close, and the null file is returned.
        int error = errno;
        close(fd);
        errno = error;
    }
    return UniqueFile(file);
}

} // namespace kelpo::platform
