/*
 * Wraps a non-blocking IPv4 descriptor whose readiness reaches a script handler as notification
 * bits. Every public operation first checks that the socket is open and returns Windows Sockets
 * error numbers, turning errno into them through last_error. Each change of state or arming sets
 * state_, read_armed_, write_armed_ or close_seen_ and then calls update_watches, which adds or
 * drops the event loop's read and write watches to match. The loop calls on_readable or
 * on_writable, which disarm and then fire the handler, so a notification comes again only after
 * receive, accept or a blocked send arms it. Options and control calls go through tables that turn
 * Windows numbers into local ones.
 */
#include "hostobj/net/async_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hostobj/net/wsa_error.h"

namespace kelpo::net {

namespace {

using platform::EventLoop;

// Windows level and command numbers as scripts pass them; they are matched here and in control()
// and never handed to the system.
constexpr int kWinSolSocket = 0xffff;
constexpr int kWinIpProtoTcp = 6;
constexpr long kWinFionread = 0x4004667f;
constexpr long kWinFionbio = static_cast<long>(0x8004667eu);
constexpr long kWinSiocatmark = 0x40047307;
// The flags send and receive take: out-of-band, peek, do not route (the same bits here).
constexpr int kMessageFlags = MSG_OOB | MSG_PEEK | MSG_DONTROUTE;

// Pairs a Windows level and option with the local level and option that getsockopt and setsockopt
// take.
struct OptionName {
    int win_level, win_option, level, option;
};

// The options that are 4-byte integers on both systems.
constexpr OptionName kOptions[] = {
    {kWinSolSocket, 0x0001, SOL_SOCKET, SO_DEBUG},
    {kWinSolSocket, 0x0002, SOL_SOCKET, SO_ACCEPTCONN},
    {kWinSolSocket, 0x0004, SOL_SOCKET, SO_REUSEADDR},
    {kWinSolSocket, 0x0008, SOL_SOCKET, SO_KEEPALIVE},
    {kWinSolSocket, 0x0010, SOL_SOCKET, SO_DONTROUTE},
    {kWinSolSocket, 0x0020, SOL_SOCKET, SO_BROADCAST},
    {kWinSolSocket, 0x0100, SOL_SOCKET, SO_OOBINLINE},
    {kWinSolSocket, 0x1001, SOL_SOCKET, SO_SNDBUF},
    {kWinSolSocket, 0x1002, SOL_SOCKET, SO_RCVBUF},
    {kWinSolSocket, 0x1004, SOL_SOCKET, SO_RCVLOWAT},
    {kWinSolSocket, 0x1007, SOL_SOCKET, SO_ERROR},
    {kWinSolSocket, 0x1008, SOL_SOCKET, SO_TYPE},
    {kWinIpProtoTcp, 0x0001, IPPROTO_TCP, TCP_NODELAY},
};

// Linear search of kOptions; for example level kWinSolSocket with option 0x0004 gives
// SOL_SOCKET/SO_REUSEADDR, and any pair not in the table gives nullptr, which callers turn into
// WSAENOPROTOOPT.
const OptionName* find_option(int level, int option) {
    for (const OptionName& o : kOptions)
        if (o.win_level == level && o.win_option == option) return &o;
    return nullptr;
}

// Must run straight after the failing system call, before anything else can change errno.
int last_error() {
    return wsa_error_from_errno(errno);
}

// The address stays in network byte order as resolve_ipv4 produced it; only the port is converted,
// so port 80 is stored as htons(80).
sockaddr_in make_address(uint32_t address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Turns the stored address back into dotted text and the port back into host order, so htons(8080)
// reads as 8080.
Endpoint endpoint_of(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return {text, ntohs(a.sin_port)};
}

// Port 0 passes, which lets bind take a port chosen by the system.
bool valid_port(int port) {
    return port >= 0 && port <= 65535;
}

} // namespace

// Fills `address` in network byte order and returns 0, or returns a Windows Sockets error
// translated from the resolver's code.
int resolve_ipv4(const std::string& host, int type, bool passive, uint32_t& address) {
    if (host.empty()) {
        address = htonl(INADDR_ANY);
        return 0;
    }
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        address = dotted.s_addr;
        return 0;
    }
    // Only IPv4 is asked for; the socket type and AI_PASSIVE, used for bind, shape the lookup.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = type == kSockDgram ? SOCK_DGRAM : SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return wsa_error_from_resolver(rc);
    // Only the first result is used; the list is freed once the address has been copied out.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

AsyncSocket::AsyncSocket(platform::LoopService& service, Handler handler)
    : service_(service), handler_(std::move(handler)) {}

// Closing removes the loop watches, whose callbacks capture `this`, before the object goes away.
AsyncSocket::~AsyncSocket() {
    close();
}

int AsyncSocket::sock_type() const {
    return stream_ ? kSockStream : kSockDgram;
}

// Creates the descriptor, resets every flag for a fresh socket and binds it; a stream socket stays
// silent until it listens or connects, since update_watches reports nothing for a stream in
// State::Open.
int AsyncSocket::create(int port, int type, int events, const std::optional<std::string>& address) {
    if (is_open()) return kWsaEInval;
    if (type != kSockStream && type != kSockDgram) return 10044; // WSAESOCKTNOSUPPORT
    int fd = ::socket(
        AF_INET, (type == kSockStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
        0);
    if (fd < 0) return last_error();
    fd_ = fd;
    stream_ = type == kSockStream;
    state_ = State::Open;
    events_ = events & kFdAll;
    read_armed_ = true;
    write_armed_ = !stream_; // a datagram socket can send at once
    close_seen_ = false;
    hold_ = platform::LoopHold(&service_);
    // Bind always runs, so with port 0 and no address the socket gets any address and a
    // system-chosen port; a failure undoes everything through close().
    int error = bind(port, address);
    if (error) {
        close();
        return error;
    }
    update_watches();
    return 0;
}

// Anything held before is closed first; the new descriptor counts as connected with both
// directions armed, so a first write notification follows as soon as it can send.
void AsyncSocket::adopt(int fd, int events) {
    close();
    fd_ = fd;
    stream_ = true;
    state_ = State::Connected;
    events_ = events & kFdAll;
    read_armed_ = true;
    write_armed_ = true;
    close_seen_ = false;
    hold_ = platform::LoopHold(&service_);
    update_watches();
}

int AsyncSocket::bind(int port, const std::optional<std::string>& address) {
    if (!is_open()) return kWsaENotSock;
    if (!valid_port(port)) return kWsaEInval;
    uint32_t ip = 0;
    if (int error = resolve_ipv4(address.value_or(""), sock_type(), true, ip)) return error;
    sockaddr_in a = make_address(ip, port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return last_error();
    return 0;
}

int AsyncSocket::listen(int backlog) {
    if (!is_open()) return kWsaENotSock;
    if (!stream_) return kWsaEOpNotSupp;
    if (::listen(fd_, backlog) != 0) return last_error();
    state_ = State::Listening;
    read_armed_ = true;
    update_watches();
    return 0;
}

// A datagram connect only fixes the default peer and gives no notification; a stream connect that
// finished or is under way moves to Connecting, whose write watch reports the result through
// on_writable.
int AsyncSocket::connect(const std::string& host, int port) {
    if (!is_open()) return kWsaENotSock;
    if (!valid_port(port) || host.empty()) return kWsaEInval;
    uint32_t ip = 0;
    if (int error = resolve_ipv4(host, sock_type(), false, ip)) return error;
    sockaddr_in a = make_address(ip, port);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int error = rc == 0 ? 0 : last_error();
    if (!stream_) {
        if (error == 0) state_ = State::Connected;
        return error;
    }
    // Made at once or under way: the connect notification tells the script either way.
    if (rc == 0 || errno == EINPROGRESS) {
        state_ = State::Connecting;
        update_watches();
    }
    return error;
}

int AsyncSocket::select(int events) {
    if (!is_open()) return kWsaENotSock;
    events_ = events & kFdAll;
    update_watches();
    return 0;
}

int AsyncSocket::shutdown(int how) {
    if (!is_open()) return kWsaENotSock;
    // Maps how 0, 1 and 2 to SHUT_RD, SHUT_WR and SHUT_RDWR; the range check below runs before the
    // table is indexed.
    static constexpr int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    if (how < 0 || how > 2) return kWsaEInval;
    if (::shutdown(fd_, kHow[how]) != 0) return last_error();
    return 0;
}

void AsyncSocket::close() {
    // Watches are removed before the descriptor is closed so that no watch outlives the descriptor
    // it names; every step checks first, so calling close twice does nothing more.
    if (read_watch_) service_.loop().remove_watch(std::exchange(read_watch_, 0));
    if (write_watch_) service_.loop().remove_watch(std::exchange(write_watch_, 0));
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    state_ = State::Closed;
    hold_.reset();
}

// Read is re-armed whether or not accept4 succeeded, so a connection still waiting is reported
// again.
IoResult AsyncSocket::accept() {
    if (!is_open()) return {-1, kWsaENotSock};
    if (state_ != State::Listening) return {-1, kWsaEInval};
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    int error = fd < 0 ? last_error() : 0;
    read_armed_ = true; // the next waiting connection is reported again
    update_watches();
    return {fd, error};
}

IoResult AsyncSocket::send(const char* data, size_t size, int flags) {
    if (!is_open()) return {-1, kWsaENotSock};
    if (flags & ~kMessageFlags) return {-1, kWsaEOpNotSupp};
    // MSG_NOSIGNAL keeps a send on a broken connection from raising SIGPIPE; MSG_DONTWAIT keeps
    // the call from blocking.
    ssize_t n = ::send(fd_, data, size, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return {n, 0};
    int error = last_error();
    if (error == kWsaEWouldBlock) {
        write_armed_ = true; // tell the script when it can send again
        update_watches();
    }
    return {-1, error};
}

IoResult AsyncSocket::send_to(const char* data, size_t size, int flags, const std::string& host,
                              int port) {
    if (!is_open()) return {-1, kWsaENotSock};
    if (flags & ~kMessageFlags) return {-1, kWsaEOpNotSupp};
    if (!valid_port(port) || host.empty()) return {-1, kWsaEInval};
    uint32_t ip = 0;
    if (int error = resolve_ipv4(host, sock_type(), false, ip)) return {-1, error};
    sockaddr_in a = make_address(ip, port);
    ssize_t n = ::sendto(fd_, data, size, flags | MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (n >= 0) return {n, 0};
    int error = last_error();
    if (error == kWsaEWouldBlock) {
        write_armed_ = true;
        update_watches();
    }
    return {-1, error};
}

IoResult AsyncSocket::receive(std::string& out, size_t size, int flags, Endpoint* from) {
    if (!is_open()) return {-1, kWsaENotSock};
    if (flags & ~kMessageFlags) return {-1, kWsaEOpNotSupp};
    out.resize(size);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // For a datagram MSG_TRUNC makes recvfrom return the datagram's full length, so a 700-byte
    // datagram read with size 512 gives n = 700 while `out` holds the first 512 bytes.
    int sys_flags = flags | MSG_DONTWAIT | (stream_ ? 0 : MSG_TRUNC);
    ssize_t n =
        ::recvfrom(fd_, out.data(), size, sys_flags, reinterpret_cast<sockaddr*>(&a), &length);
    int error = n < 0 ? last_error() : 0;
    read_armed_ = true; // more data, or the peer's end, is reported again
    update_watches();
    // A stream socket's sender is its peer, since recvfrom fills no address for a connected
    // stream.
    if (from && n >= 0) *from = stream_ ? peer_name(error).value_or(Endpoint{}) : endpoint_of(a);
    if (n < 0) {
        out.clear();
        return {-1, error};
    }
    if (static_cast<size_t>(n) > size) { // a datagram cut short: its first bytes, and the error
        return {-1, kWsaEMsgSize};
    }
    out.resize(static_cast<size_t>(n));
    return {n, 0};
}

std::optional<Endpoint> AsyncSocket::end_name(bool peer, int& error) const {
    if (!is_open()) {
        error = kWsaENotSock;
        return std::nullopt;
    }
    sockaddr_in a{};
    socklen_t length = sizeof a;
    auto* address = reinterpret_cast<sockaddr*>(&a);
    if ((peer ? ::getpeername(fd_, address, &length) : ::getsockname(fd_, address, &length)) != 0) {
        error = last_error();
        return std::nullopt;
    }
    return endpoint_of(a);
}

IoResult AsyncSocket::get_option(int option, int level) const {
    if (!is_open()) return {-1, kWsaENotSock};
    const OptionName* name = find_option(level, option);
    if (!name) return {-1, kWsaENoProtoOpt};
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd_, name->level, name->option, &value, &length) != 0)
        return {-1, last_error()};
    // SO_ERROR holds an errno value, so it is translated like any other error before the script
    // sees it.
    if (name->option == SO_ERROR && name->level == SOL_SOCKET) value = wsa_error_from_errno(value);
    return {value, 0};
}

int AsyncSocket::set_option(int option, int value, int level) {
    if (!is_open()) return kWsaENotSock;
    const OptionName* name = find_option(level, option);
    if (!name) return kWsaENoProtoOpt;
    if (::setsockopt(fd_, name->level, name->option, &value, sizeof value) != 0)
        return last_error();
    return 0;
}

IoResult AsyncSocket::control(long command, long argument) {
    // Failures give back the argument unchanged together with the error.
    if (!is_open()) return {argument, kWsaENotSock};
    int value = 0;
    if (command == kWinFionread) {
        // FIONREAD gives the bytes waiting to be read; SIOCATMARK tells whether the read position
        // is at the out-of-band mark.
        if (::ioctl(fd_, FIONREAD, &value) != 0) return {argument, last_error()};
        return {value, 0};
    }
    if (command == kWinSiocatmark) {
        if (::ioctl(fd_, SIOCATMARK, &value) != 0) return {argument, last_error()};
        return {value, 0};
    }
    // Notifications need a non-blocking socket: only asking for one is accepted.
    if (command == kWinFionbio) return {argument, argument ? 0 : kWsaEInval};
    return {argument, kWsaEInval};
}

// Works out which watches the current state needs and creates or removes loop watches to match;
// calling it again without a change does nothing, so each method calls it after touching the
// flags.
void AsyncSocket::update_watches() {
    bool want_read = false, want_write = false;
    switch (state_) {
    // A listening socket watches for readiness only while accept is selected and not yet reported.
    case State::Listening: want_read = read_armed_ && (events_ & kFdAccept); break;
    // While connecting, writability is always watched, because that is how the connection's result
    // shows.
    case State::Connecting: want_write = true; break;
    case State::Open:
    case State::Connected:
        if (stream_ && state_ == State::Open) break; // nothing to report before a connection
        // Reading stops once the peer's end was seen, so the close notification comes only once.
        want_read = read_armed_ && !close_seen_ && (events_ & (kFdRead | kFdClose));
        want_write = write_armed_ && (events_ & kFdWrite);
        break;
    case State::Closed: break;
    }
    EventLoop& loop = service_.loop();
    if (want_read && !read_watch_)
        read_watch_ = loop.watch_fd(fd_, EventLoop::Watch::Readable, [this] { on_readable(); });
    else if (!want_read && read_watch_)
        loop.remove_watch(std::exchange(read_watch_, 0));
    if (want_write && !write_watch_)
        write_watch_ = loop.watch_fd(fd_, EventLoop::Watch::Writable, [this] { on_writable(); });
    else if (!want_write && write_watch_)
        loop.remove_watch(std::exchange(write_watch_, 0));
}

// Each branch disarms and updates the watches before firing, so the handler's own calls can re-arm
// without being undone afterwards.
void AsyncSocket::on_readable() {
    if (state_ == State::Listening) {
        read_armed_ = false;
        update_watches();
        fire(kFdAccept, 0);
        return;
    }
    if (!stream_) {
        read_armed_ = false;
        update_watches();
        fire(kFdRead, 0);
        return;
    }
    // Data waiting, or the peer's end (nothing to read) or a reset.
    char probe;
    // Peeking one byte tells data (n > 0) from the peer's orderly end (n == 0) or a reset (n < 0)
    // without consuming anything.
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        read_armed_ = false;
        update_watches();
        if (events_ & kFdRead) fire(kFdRead, 0);
        return;
    }
    int error = n == 0 ? 0 : last_error();
    // A wakeup with nothing to read keeps the watch and reports nothing.
    if (error == kWsaEWouldBlock) return;
    close_seen_ = true;
    update_watches();
    if (events_ & kFdClose) fire(kFdClose, error);
}

void AsyncSocket::on_writable() {
    if (state_ == State::Connecting) {
        int err = 0;
        socklen_t length = sizeof err;
        // SO_ERROR gives the pending connect result; if it cannot be read, errno from getsockopt
        // stands in as the error.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err) {
            state_ = State::Open; // a failed connection leaves the socket unconnected
        } else {
            state_ = State::Connected;
            // Arming write here makes a write notification follow the connect notification once
            // the socket can send.
            write_armed_ = true;
        }
        update_watches();
        if (events_ & kFdConnect) fire(kFdConnect, wsa_error_from_errno(err));
        return;
    }
    write_armed_ = false;
    update_watches();
    fire(kFdWrite, 0);
}

// Passes one event bit and its Windows error to the handler; nothing happens when no handler was
// given.
void AsyncSocket::fire(int event, int error) {
    // A copy: the handler may end this socket's script object, and with it this socket.
    Handler handler = handler_;
    if (handler) handler(event, error);
}

} // namespace kelpo::net
