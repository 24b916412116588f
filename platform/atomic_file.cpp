#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/descriptor.h"
#include "platform/file_system.h"
#include "platform/temp_files.h"

namespace kelpo::platform {

namespace {

// The umask as /proc reports it; nothing where it does not (kernels before 4.7).
std::optional<mode_t> reported_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return std::nullopt;
}

// How much of a file's name its temporary replacement carries, so that the temporary name
// stays within the system's limit for one name.
constexpr size_t kTempNameStem = 64;

} // namespace

int read_whole_file(const std::string& path, std::string& content, uint64_t limit) {
    content.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit)
        content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            content.clear();
            return error;
        }
        if (n == 0) return 0;
        if (uint64_t(n) > limit - content.size()) {
            content.clear();
            return EFBIG;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

mode_t new_file_mode(mode_t requested) {
    std::optional<mode_t> mask = reported_umask();
    if (!mask) {
        // Reading the umask sets it for a moment, for every thread: only a fallback.
        mask = ::umask(0);
        ::umask(*mask);
    }
    return requested & ~*mask;
}

FileReplacement::FileReplacement(const std::string& path, Link link) : target_(path) {
    struct stat st {};
    if (link == Link::Follow && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (!real) {
            error_ = errno;
            return;
        }
        target_ = real.get();
    }
    bool there = (link == Link::Follow ? ::stat(target_.c_str(), &st)
                                       : ::lstat(target_.c_str(), &st)) == 0 &&
                 !S_ISLNK(st.st_mode);
    mode_ = there ? (st.st_mode & 07777) : new_file_mode();
    std::string name = name_of(target_).substr(0, kTempNameStem);
    fd_ = create_temp_file(containing_folder(target_), "." + name + ".", temp_);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
    }
}

FileReplacement::~FileReplacement() {
    int saved = errno; // a failure the caller is reporting stays in errno
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    errno = saved;
}

int FileReplacement::commit(bool durable) {
    if (fd_ < 0) return error_ ? error_ : EBADF;
    int error = 0;
    if (durable && ::fsync(fd_) != 0) error = errno;
    if (::close(std::exchange(fd_, -1)) != 0 && !error) error = errno;
    if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error) ::unlink(temp_.c_str());
    temp_.clear();
    // The folder is not synced: after a power loss the rename may be undone, which leaves the
    // old file whole, and it would double the cost of every write.
    return error;
}

int replace_file_atomically(const std::string& path, std::string_view content) {
    FileReplacement file(path, FileReplacement::Link::Follow);
    if (file.error()) return file.error();
    if (!write_all(file.fd(), content.data(), content.size()) ||
        ::fchmod(file.fd(), file.current_mode()) != 0)
        return errno;
    return file.commit(true);
}

std::string containing_folder(const std::string& path) {
    std::string folder = parent_of(path);
    return folder.empty() ? "." : folder;
}

} // namespace kelpo::platform
