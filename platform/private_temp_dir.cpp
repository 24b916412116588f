#include "platform/private_temp_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/temp_files.h"

namespace kelpo::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 16;

void fill_random(uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "No random source");
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
}

bool remove_below(int parent, const char* name);

// Empties the directory open as `fd` (which the DIR takes over). The names are read first so
// that removing them does not disturb the listing.
bool remove_contents(int fd) {
    UniqueDir dir(::fdopendir(fd));
    if (!dir) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    std::vector<std::string> names = entry_names(dir.get());
    bool ok = true;
    int error = 0;
    for (const std::string& name : names) {
        if (!remove_below(::dirfd(dir.get()), name.c_str())) {
            ok = false;
            error = errno;
        }
    }
    errno = error;
    return ok;
}

// Removes the entry `name` of the directory `parent`: anything but a directory is unlinked
// (a link to a directory included); a directory is opened without following links, emptied
// and removed.
bool remove_below(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    int unlink_error = errno;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder after all: the unlink's own error is the one to report.
        if (errno == ENOTDIR || errno == ELOOP) errno = unlink_error;
        return false;
    }
    bool emptied = remove_contents(fd);
    int error = errno;
    if (::unlinkat(parent, name, AT_REMOVEDIR) == 0) return true;
    if (!emptied) errno = error;
    return false;
}

} // namespace

std::string random_guid() {
    uint8_t b[16];
    fill_random(b, sizeof b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

bool remove_tree(const std::string& path) {
    return remove_below(AT_FDCWD, path.c_str());
}

PrivateTempDir PrivateTempDir::create() {
    return create_in(temp_folder());
}

PrivateTempDir PrivateTempDir::create_in(const fs::path& base) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path path = base / random_guid();
        // mkdir fails when the name exists, so the directory is always a fresh one of ours;
        // chmod makes the mode independent of the umask.
        if (::mkdir(path.c_str(), 0700) == 0) {
            ::chmod(path.c_str(), 0700);
            return PrivateTempDir(path);
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot create the temporary directory in " + base.string());
        }
    }
    throw std::system_error(EEXIST, std::generic_category(),
                            "Cannot create the temporary directory in " + base.string());
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir() {
    remove();
}

void PrivateTempDir::remove() {
    if (path_.empty()) return;
    remove_tree(path_.string());
    path_.clear();
}

} // namespace kelpo::platform
