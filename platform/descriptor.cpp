/*
 * Helpers over raw descriptors: waiting for readiness up to a deadline, writing a buffer
 * completely, and listing a directory's entry names.
 */
#include "platform/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace kelpo::platform {

bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounding up turns a sub-millisecond remainder, such as 0.4 ms, into a 1 ms poll instead
        // of a zero timeout that would spin.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        // The timeout is capped at 2^30 ms so it fits poll's int argument.
        int ready = poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (ready > 0) return true;
        // After an interruption the loop recomputes the time left and polls again.
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, p, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write advances past the bytes taken and retries with the rest.
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::vector<std::string> entry_names(DIR* dir) {
    std::vector<std::string> names;
    // readdir's null ends the list both at the end of the stream and on an error.
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    return names;
}

} // namespace kelpo::platform
