/*
 * Keeps one IPv4 TCP connection on a non-blocking descriptor and turns each point where it would
 * block into a poll bounded by limit_. connect starts the connect, waits for writability and reads
 * SO_ERROR for the outcome. send_all and receive_exact both run transfer, which loops until every
 * byte has moved. Each wait gets the full limit anew, so the limit bounds one stalled step, not a
 * whole call.
 */
#include "hostobj/net/timed_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "hostobj/net/async_socket.h"

namespace kelpo::net {

bool TimedConnection::wait(short events) const {
    pollfd p{fd_.get(), events, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(limit_.count()));
        if (n > 0) return true; // an error or hang-up shows in the call that follows
        if (n == 0 || errno != EINTR) return false;
    }
}

bool TimedConnection::connect(const std::string& host, uint16_t port) {
    uint32_t address = 0;
    if (host.empty() || resolve_ipv4(host, kSockStream, false, address) != 0) return false;
    // Assigning replaces, and so closes, any descriptor left from an earlier connect.
    fd_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    // A pending connect finishes when the socket turns writable; SO_ERROR then tells success from
    // refusal.
    if (errno != EINPROGRESS || !wait(POLLOUT)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool TimedConnection::send_all(const void* data, size_t size) {
    return transfer(const_cast<void*>(data), size, true);
}

bool TimedConnection::receive_exact(void* out, size_t size) {
    return transfer(out, size, false);
}

// Sends or receives all `size` bytes, waiting (each time within the limit) where the socket
// would block.
bool TimedConnection::transfer(void* data, size_t size, bool sending) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n =
            sending ? ::send(fd_.get(), p, size, MSG_NOSIGNAL) : ::recv(fd_.get(), p, size, 0);
        if (n == 0 && !sending) return false; // closed before the end
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait(sending ? POLLOUT : POLLIN))
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool split_host_port(const std::string& text, uint16_t default_port, std::string& host,
                     uint16_t& port) {
    // The last colon splits, so "host:8080" gives host "host" and port 8080; without a colon,
    // substr keeps the whole text and the port stays at the default.
    size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = default_port;
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        // Allowing at most five digits means stoul cannot overflow; the range check below then
        // rejects values such as 0 or 70000.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long value = std::stoul(digits);
        if (value < 1 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    return !host.empty();
}

} // namespace kelpo::net
