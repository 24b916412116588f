// File descriptors and directory streams: owners that close them when they go, a write that
// finishes, and a directory's entry names.
#pragma once

#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelpo::platform {

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now; false when close reports an error (a write that failed late, for one).
    bool close() { return ::close(release()) == 0; }

  private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_;
};

// Waits until `fd` is ready for the poll `events` or the deadline passes; false on a timeout
// or a poll failure other than an interruption.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Writes all `size` bytes, going on after short writes and interruptions. False with errno
// set on failure.
bool write_all(int fd, const void* data, size_t size);

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The names of the entries left in a directory stream, "." and ".." left out, in the order
// the system gives them.
std::vector<std::string> entry_names(DIR* dir);

} // namespace kelpo::platform
