/*
 * Wraps a non-blocking TCP descriptor of either address family in calls that block the caller only
 * until a deadline. Each call computes its deadline from the timeout it is given and loops on the
 * system call. It retries after EINTR, and on EAGAIN or EINPROGRESS it waits through
 * platform::wait_ready before trying again. connect_one is the shared path for both connect
 * overloads, and name_of fills a SocketAddress for local_address and peer_address. SocketAddress
 * reads and writes its port and host through the sockaddr_in or sockaddr_in6 view its family
 * selects.
 */
#include "hostobj/net/timed_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace kelpo::net {

namespace {

using Clock = std::chrono::steady_clock;

platform::UniqueFd new_socket(int family) {
    // Every socket made here is non-blocking, which the EAGAIN and EINPROGRESS loops in this file
    // depend on, and is closed on exec.
    return platform::UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Connects a fresh socket to one address before the deadline.
platform::UniqueFd connect_one(const sockaddr* address, socklen_t length,
                               Clock::time_point deadline) {
    platform::UniqueFd fd = new_socket(address->sa_family);
    if (!fd.valid()) return fd;
    int rc;
    do rc = ::connect(fd.get(), address, length);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return fd;
    if (errno != EINPROGRESS || !platform::wait_ready(fd.get(), POLLOUT, deadline))
        return platform::UniqueFd();
    int error = 0;
    socklen_t size = sizeof error;
    // Writability alone does not mean success: a refused or failed connect also wakes the wait,
    // and SO_ERROR tells the cases apart.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0)
        return platform::UniqueFd();
    return fd;
}

std::optional<SocketAddress> name_of(int fd, bool peer) {
    SocketAddress a;
    a.length = sizeof a.storage;
    auto* raw = reinterpret_cast<sockaddr*>(&a.storage);
    int rc = peer ? getpeername(fd, raw, &a.length) : getsockname(fd, raw, &a.length);
    if (rc < 0) return std::nullopt;
    return a;
}

} // namespace

std::string SocketAddress::host() const {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        family() == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr)
            : &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr;
    return inet_ntop(family(), raw, text, sizeof text) ? text : "";
}

int SocketAddress::port() const {
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

void SocketAddress::set_port(int port) {
    auto network = htons(static_cast<uint16_t>(port));
    if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = network;
    else
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = network;
}

bool SocketAddress::same_host(const SocketAddress& other) const {
    if (family() != other.family()) return false;
    if (family() == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&other.storage)->sin6_addr,
                           sizeof(in6_addr)) == 0;
    return reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&other.storage)->sin_addr.s_addr;
}

std::optional<TimedSocket> TimedSocket::connect(const std::string& host, int port,
                                                Milliseconds timeout) {
    if (host.empty() || port < 1 || port > 65535) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as its decimal text, so AI_NUMERICSERV keeps the resolver from looking it
    // up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return std::nullopt;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    // One deadline covers every address: an address that times out leaves the next one only what
    // remains, and the loop stops once the deadline has passed.
    Clock::time_point deadline = Clock::now() + timeout;
    for (addrinfo* a = found; a; a = a->ai_next) {
        platform::UniqueFd fd = connect_one(a->ai_addr, a->ai_addrlen, deadline);
        if (fd.valid()) return TimedSocket(std::move(fd));
        if (Clock::now() >= deadline) break;
    }
    return std::nullopt;
}

std::optional<TimedSocket> TimedSocket::connect(const SocketAddress& to, Milliseconds timeout) {
    platform::UniqueFd fd = connect_one(reinterpret_cast<const sockaddr*>(&to.storage), to.length,
                                        Clock::now() + timeout);
    if (!fd.valid()) return std::nullopt;
    return TimedSocket(std::move(fd));
}

std::optional<TimedSocket> TimedSocket::listen_on(SocketAddress local) {
    // Any port in `local` is replaced by 0 so that the system picks a free one; local_address
    // afterwards reports which port it chose.
    local.set_port(0);
    platform::UniqueFd fd = new_socket(local.family());
    if (!fd.valid() ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local.storage), local.length) < 0 ||
        ::listen(fd.get(), 1) < 0)
        return std::nullopt;
    return TimedSocket(std::move(fd));
}

std::optional<TimedSocket> TimedSocket::accept(Milliseconds timeout, SocketAddress* peer) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        SocketAddress from;
        from.length = sizeof from.storage;
        // The accepted socket is made non-blocking too, so its reads and writes follow the same
        // wait-and-retry pattern.
        int fd = ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&from.storage), &from.length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer) *peer = from;
            return TimedSocket(platform::UniqueFd(fd));
        }
        // ECONNABORTED means a queued connection went away before it was taken; accepting again
        // waits for the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN || !platform::wait_ready(fd_.get(), POLLIN, deadline))
            return std::nullopt;
    }
}

long TimedSocket::read_some(char* buffer, size_t size, Milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        ssize_t n = ::recv(fd_.get(), buffer, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // Only EAGAIN leads to a wait; any other error, or a deadline that passes with nothing to
        // read, gives -1.
        if (errno != EAGAIN || !platform::wait_ready(fd_.get(), POLLIN, deadline)) return -1;
    }
}

bool TimedSocket::write_all(const char* data, size_t size, Milliseconds timeout) {
    while (size > 0) {
        ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Each wait gets a fresh timeout, so the limit applies to one stall, not the whole
            // write: a peer that keeps taking some bytes keeps the write going.
            if (!platform::wait_ready(fd_.get(), POLLOUT, Clock::now() + timeout)) return false;
        } else {
            // A send that returns 0, or fails with any other error, ends the write.
            return false;
        }
    }
    return true;
}

void TimedSocket::abort() {
    if (!fd_.valid()) return;
    // Linger switched on with a zero time makes the close that follows send a reset and drop any
    // unsent data.
    linger reset{1, 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close();
}

std::optional<SocketAddress> TimedSocket::local_address() const {
    return name_of(fd_.get(), false);
}

std::optional<SocketAddress> TimedSocket::peer_address() const {
    return name_of(fd_.get(), true);
}

} // namespace kelpo::net
