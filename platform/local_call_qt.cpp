#include "platform/descriptor.h"
#include "platform/local_call.h"
#include "platform/local_call_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kelpo::platform {

namespace {

using namespace std::chrono_literals;

// A client that has not sent its whole request by then is dropped, so an idle connection
// cannot hold a descriptor for ever.
constexpr auto request_time_limit = 10s;
// Connections beyond this many at once are closed at once.
constexpr size_t max_connections = 64;

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Holds an exclusive lock on the socket folder while a server decides whether the socket
// there is stale, replaces it, or removes its own: two instances starting at once cannot
// both take the name.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.valid()) {
            while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }

  private:
    UniqueFd fd_;
};

// True when an instance listens at `address`: a connection is accepted or queued.
bool someone_listens(const sockaddr_un& address) {
    UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return false;
    int result = connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return result == 0 || errno == EAGAIN;
}

struct Connection {
    UniqueFd fd;
    EventLoop::Id read_watch = 0;
    EventLoop::Id timer = 0;
    std::vector<uint8_t> received;
};

class UnixLocalCallServer final : public LocalCallServer {
  public:
    UnixLocalCallServer(EventLoop& loop, Handler handler, std::string path)
        : loop_(loop), handler_(std::move(handler)), path_(std::move(path)),
          folder_(path_.substr(0, path_.rfind('/'))) {}

    ~UnixLocalCallServer() override {
        *alive_ = false;
        if (registered_) unregister_direct_handler(path_);
        if (listen_watch_) loop_.remove_watch(listen_watch_);
        if (resume_timer_) loop_.stop_timer(resume_timer_);
        for (auto& entry : connections_) forget_watches(*entry.second);
        connections_.clear();
        remove_socket_file();
    }

    // Binds and listens, replacing a stale socket; false with `error` set otherwise.
    bool start(std::string& error) {
        FolderLock lock(folder_);
        sockaddr_un address = socket_address(path_);
        listener_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener_.valid()) return fail(error, std::strerror(errno));
        const auto* raw = reinterpret_cast<const sockaddr*>(&address);
        if (bind(listener_.get(), raw, sizeof address) != 0) {
            if (errno != EADDRINUSE) return fail(error, std::strerror(errno));
            if (someone_listens(address))
                return fail(error, "another instance is already listening");
            if (unlink(path_.c_str()) != 0 && errno != ENOENT)
                return fail(error, std::strerror(errno));
            if (bind(listener_.get(), raw, sizeof address) != 0)
                return fail(error, std::strerror(errno));
        }
        struct stat status;
        if (stat(path_.c_str(), &status) == 0) {
            bound_device_ = status.st_dev;
            bound_inode_ = status.st_ino;
        }
        if (::listen(listener_.get(), 16) != 0) {
            std::string why = std::strerror(errno);
            unlink(path_.c_str());
            return fail(error, why);
        }
        watch_listener();
        register_direct_handler(path_, handler_);
        registered_ = true;
        return true;
    }

  private:
    bool fail(std::string& error, const std::string& why) {
        error = path_ + ": " + why;
        listener_ = UniqueFd();
        return false;
    }

    // Removes the socket file when it is still the one this server made (it might have been
    // deleted and taken by another instance meanwhile).
    void remove_socket_file() {
        if (!bound_inode_) return;
        FolderLock lock(folder_);
        struct stat status;
        if (stat(path_.c_str(), &status) == 0 && status.st_dev == bound_device_ &&
            status.st_ino == bound_inode_)
            unlink(path_.c_str());
    }

    void accept_all() {
        for (;;) {
            UniqueFd client(
                accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client.valid()) {
                if (connections_.size() < max_connections || drop_oldest_waiting())
                    add_connection(std::move(client));
                continue; // else closed at once: every connection is in a handler
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN) pause_accepting(); // out of descriptors, say
            return;
        }
    }

    // Makes room for a new client by closing the one that has waited longest for its request
    // to arrive: idle connections cannot shut callers out.
    bool drop_oldest_waiting() {
        for (auto& [id, connection] : connections_) {
            if (connection->read_watch) {
                drop(id, false);
                return true;
            }
        }
        return false;
    }

    // The listener stays readable while a connection waits that cannot be accepted; rather
    // than being woken for it on every pass, the server looks again a little later.
    void pause_accepting() {
        loop_.remove_watch(listen_watch_);
        listen_watch_ = 0;
        resume_timer_ = loop_.start_timer(100ms, false, [this] {
            resume_timer_ = 0;
            watch_listener();
        });
    }

    void watch_listener() {
        listen_watch_ =
            loop_.watch_fd(listener_.get(), EventLoop::Watch::Readable, [this] { accept_all(); });
    }

    void add_connection(UniqueFd client) {
        uint64_t id = next_connection_++;
        auto connection = std::make_unique<Connection>();
        connection->fd = std::move(client);
        connection->read_watch = loop_.watch_fd(connection->fd.get(), EventLoop::Watch::Readable,
                                                [this, id] { read_from(id); });
        connection->timer =
            loop_.start_timer(request_time_limit, false, [this, id] { drop(id, false); });
        connections_[id] = std::move(connection);
    }

    void forget_watches(Connection& connection) {
        if (connection.read_watch) loop_.remove_watch(connection.read_watch);
        if (connection.timer) loop_.stop_timer(connection.timer);
        connection.read_watch = connection.timer = 0;
    }

    void drop(uint64_t id, bool watches_gone) {
        auto found = connections_.find(id);
        if (found == connections_.end()) return;
        if (!watches_gone) forget_watches(*found->second);
        connections_.erase(found);
    }

    // Reads what has arrived; once the whole request is there, answers it.
    void read_from(uint64_t id) {
        auto found = connections_.find(id);
        if (found == connections_.end()) return;
        Connection& connection = *found->second;
        uint8_t chunk[16384];
        for (;;) {
            size_t wanted = bytes_wanted(connection.received);
            if (wanted == 0) break;
            ssize_t got = recv(connection.fd.get(), chunk, std::min(wanted, sizeof chunk), 0);
            if (got > 0) {
                connection.received.insert(connection.received.end(), chunk, chunk + got);
                if (connection.received.size() == 4 &&
                    decode_length(connection.received.data()) > local_call_max_block)
                    return drop(id, false); // refused: too big
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            return drop(id, false); // gone before the request was complete, or failed
        }
        answer(id, connection);
    }

    // How many more bytes the request needs: the length first, then the block.
    static size_t bytes_wanted(const std::vector<uint8_t>& received) {
        if (received.size() < 4) return 4 - received.size();
        return 4 + size_t{decode_length(received.data())} - received.size();
    }

    // Runs the handler on a request of its own: the handler may run a nested loop in which
    // other requests arrive and are answered, or in which this server goes away, so nothing
    // of the server is touched after it returns unless the server is still there.
    void answer(uint64_t id, Connection& connection) {
        forget_watches(connection);
        std::vector<uint8_t> block(connection.received.begin() + 4, connection.received.end());
        connection.received.clear();
        connection.received.shrink_to_fit();
        Handler handler = handler_;
        std::shared_ptr<bool> alive = alive_;
        int64_t result = handler(block);
        if (!*alive) return;
        auto found = connections_.find(id);
        if (found == connections_.end()) return;
        auto bytes = encode_answer(result);
        // The answer is the only thing this connection sends, into an empty buffer: it fits.
        ssize_t sent;
        do {
            sent = send(found->second->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        drop(id, true);
    }

    EventLoop& loop_;
    Handler handler_;
    std::string path_;
    std::string folder_;
    UniqueFd listener_;
    EventLoop::Id listen_watch_ = 0;
    EventLoop::Id resume_timer_ = 0;
    bool registered_ = false;
    dev_t bound_device_ = 0;
    ino_t bound_inode_ = 0;
    uint64_t next_connection_ = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<LocalCallServer> LocalCallServer::listen(std::string_view identity, EventLoop& loop,
                                                         Handler handler, std::string* error) {
    std::string why;
    std::string path = local_call_socket_path(identity);
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        why = path + ": path too long for a local socket";
    } else if (check_private_directory(local_call_directory(), true, &why)) {
        auto server = std::make_unique<UnixLocalCallServer>(loop, std::move(handler), path);
        if (server->start(why)) return server;
    }
    if (error) *error = why;
    return nullptr;
}

} // namespace kelpo::platform
