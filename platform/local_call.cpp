/*
 * Sends a block to a local server named by an identity and returns the integer it answers, over a
 * Unix stream socket in a per-user folder. When a server of this process registered that socket
 * path from the calling thread, its handler runs directly instead. Otherwise the folder is
 * checked, then connect, the length prefix, the block and the eight-byte answer share one
 * deadline. direct_servers, guarded by direct_mutex, is the only state shared between calls.
 */
#include "platform/local_call.h"

#include "platform/descriptor.h"
#include "platform/local_call_wire.h"
#include "platform/safe_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kelpo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct DirectServer {
    // The registering thread; a call from any other thread goes through the socket.
    std::thread::id thread;
    DirectHandler handler;
};

std::mutex direct_mutex;
// Keyed by socket path; registering a path again replaces its entry.
std::map<std::string, DirectServer> direct_servers;

// The handler of a server of this process on this thread listening at `path`, if any.
DirectHandler direct_handler(const std::string& path) {
    std::lock_guard lock(direct_mutex);
    auto found = direct_servers.find(path);
    if (found == direct_servers.end() || found->second.thread != std::this_thread::get_id())
        return nullptr;
    return found->second.handler;
}

std::string environment_folder(const char* name) {
    const char* value = std::getenv(name);
    // Unset or relative values give an empty string, so the caller falls back to the next source.
    return value && value[0] == '/' ? value : "";
}

// Moves `size` bytes with `step` (a send or a receive of the bytes left after `done`),
// waiting for `events` within the deadline when the socket is not ready. False when the peer
// closed, a call failed or time ran out.
template <typename Step>
bool transfer_all(int fd, size_t size, short events, Clock::time_point deadline, Step step) {
    size_t done = 0;
    while (done < size) {
        ssize_t moved = step(done, size - done);
        if (moved > 0) {
            done += static_cast<size_t>(moved);
        } else if (moved < 0 && errno == EINTR) {
            continue;
        } else if (moved < 0 && errno == EAGAIN) {
            // The socket is non-blocking, so a full buffer gives EAGAIN and the loop waits for
            // readiness until the deadline.
            if (!wait_ready(fd, events, deadline)) return false;
        } else {
            // A zero return (the peer closed, for a receive) or any other error ends the transfer.
            return false;
        }
    }
    return true;
}

bool send_all(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
    return transfer_all(fd, size, POLLOUT, deadline, [&](size_t done, size_t left) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
        return send(fd, data + done, left, MSG_NOSIGNAL);
    });
}

bool receive_all(int fd, uint8_t* data, size_t size, Clock::time_point deadline) {
    return transfer_all(fd, size, POLLIN, deadline,
                        [&](size_t done, size_t left) { return recv(fd, data + done, left, 0); });
}

// Connects to `path` within the time left; a listener whose queue is full is tried again.
UniqueFd connect_socket(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return UniqueFd();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) return fd;
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        // Any other error, such as no socket at the path, fails at once; EAGAIN is retried with a
        // fresh socket every 2 ms until the deadline.
        if (errno != EAGAIN || Clock::now() >= deadline) return UniqueFd();
        usleep(2000);
    }
}

} // namespace

void register_direct_handler(const std::string& path, DirectHandler handler) {
    std::lock_guard lock(direct_mutex);
    direct_servers[path] = {std::this_thread::get_id(), std::move(handler)};
}

void unregister_direct_handler(const std::string& path) {
    std::lock_guard lock(direct_mutex);
    direct_servers.erase(path);
}

std::string local_call_directory() {
    std::string base = environment_folder("XDG_RUNTIME_DIR");
    if (base.empty()) base = environment_folder("TMPDIR");
    if (base.empty()) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    return base + "kelpo-" + std::to_string(getuid());
}

bool check_private_directory(const std::string& folder, bool create, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = folder + ": " + why;
        return false;
    };
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::strerror(errno));
    struct stat status;
    // lstat does not follow links, so a link to a directory fails as not a directory; the folder
    // must belong to the caller's uid with no group or other permission bits.
    if (lstat(folder.c_str(), &status) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) return fail("not a directory");
    if (status.st_uid != getuid()) return fail("owned by another user");
    if ((status.st_mode & 077) != 0) return fail("open to other users");
    return true;
}

std::string local_call_socket_path(std::string_view identity) {
    std::string folder = local_call_directory() + '/';
    constexpr size_t path_room = sizeof(sockaddr_un{}.sun_path) - 1;
    constexpr size_t suffix = 5; // ".sock"
    constexpr size_t shortest = 17 + 8;
    // room is what the path leaves for the name after the folder and ".sock"; with a 108-byte
    // sun_path and the 26-byte folder /run/user/1000/kelpo-1000/, it is 107 - 26 - 5 = 76.
    size_t room = folder.size() + shortest + suffix <= path_room
                      ? path_room - folder.size() - suffix
                      : shortest; // too long a folder: the path is refused when used
    return folder + safe_name(identity, room) + ".sock";
}

std::optional<int64_t> local_call(std::string_view identity, std::span<const uint8_t> block,
                                  std::chrono::milliseconds timeout) {
    if (block.size() > local_call_max_block) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    std::string path = local_call_socket_path(identity);
    // Looked up before the folder check, so calls on the server's own thread need no socket
    // folder; the handler runs after direct_mutex is released.
    if (DirectHandler handler = direct_handler(path)) return handler(block);
    // The folder is checked but not created here; one failing the checks fails the call before any
    // connect.
    if (!check_private_directory(local_call_directory(), false, nullptr)) return std::nullopt;
    UniqueFd fd = connect_socket(path, deadline);
    if (!fd.valid()) return std::nullopt;
    auto length = encode_length(static_cast<uint32_t>(block.size()));
    if (!send_all(fd.get(), length.data(), length.size(), deadline) ||
        !send_all(fd.get(), block.data(), block.size(), deadline))
        return std::nullopt;
    std::array<uint8_t, 8> answer;
    if (!receive_all(fd.get(), answer.data(), answer.size(), deadline)) return std::nullopt;
    return decode_answer(answer);
}

} // namespace kelpo::platform
