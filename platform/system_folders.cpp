/*
 * Finds the user's home and XDG data folder from the environment and builds the program's windows
 * and system folders under them, making those folders on every call.
 */
#include "platform/system_folders.h"

#include <cstdlib>
#include <sys/stat.h>

namespace kelpo::platform {

namespace {

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

void make_folders(const std::string& path) {
    // The search starts at index 1 to skip the root '/'. For "/a/b", mkdir gets "/a", then at npos
    // the whole "/a/b". Errors such as a folder that already exists are ignored.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
        if (at == std::string::npos) break;
    }
}

std::string home_folder() {
    std::string home = env_or_empty("HOME");
    return home.empty() ? "/" : home;
}

std::string xdg_data_home() {
    std::string base = env_or_empty("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/') {
        base = home_folder();
        // Avoids "//" when the home is "/", which gives "/.local/share".
        if (base.back() != '/') base += '/';
        base += ".local/share";
    }
    return base;
}

std::string data_folder() {
    return xdg_data_home() + "/kelpo";
}

std::string windows_folder() {
    std::string folder = data_folder() + "/windows";
    make_folders(folder);
    return folder;
}

std::string system_folder() {
    std::string folder = data_folder() + "/windows/system";
    make_folders(folder);
    return folder;
}

} // namespace kelpo::platform
