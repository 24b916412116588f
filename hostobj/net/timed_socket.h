// A TCP socket for protocol clients that block: every call waits at most the time it is
// given, so a silent peer turns into a failure instead of a hang. IPv4 and IPv6. Writes never
// raise SIGPIPE.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/socket.h>

#include "platform/descriptor.h"

namespace kelpo::net {

using Milliseconds = std::chrono::milliseconds;

// A socket address of either family.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    std::string host() const; // numeric form
    int port() const;
    void set_port(int port);
    // Same family and host, ports aside.
    bool same_host(const SocketAddress& other) const;
};

class TimedSocket {
  public:
    TimedSocket() = default;

    // Connects to a host name or address, trying each address the resolver gives until one
    // answers; the whole attempt takes at most `timeout`. Nothing when none could be reached.
    static std::optional<TimedSocket> connect(const std::string& host, int port,
                                              Milliseconds timeout);
    static std::optional<TimedSocket> connect(const SocketAddress& to, Milliseconds timeout);
    // A socket listening on `local` (port 0: any free port) for one connection.
    static std::optional<TimedSocket> listen_on(SocketAddress local);

    bool valid() const { return fd_.valid(); }
    void close() { fd_ = platform::UniqueFd(); }
    // Closes with a reset instead of an orderly end, so that the peer sees the connection
    // broken off rather than complete.
    void abort();

    // A connection to this listening socket; nothing when none came within the timeout.
    std::optional<TimedSocket> accept(Milliseconds timeout, SocketAddress* peer = nullptr);
    // Bytes read (at most `size`), 0 when the peer has ended the connection, -1 on an error or
    // when nothing arrived within the timeout.
    long read_some(char* buffer, size_t size, Milliseconds timeout);
    // Sends everything; false on an error or when the socket took nothing for `timeout`.
    bool write_all(const char* data, size_t size, Milliseconds timeout);

    std::optional<SocketAddress> local_address() const;
    std::optional<SocketAddress> peer_address() const;

  private:
    explicit TimedSocket(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    platform::UniqueFd fd_;
};

} // namespace kelpo::net
