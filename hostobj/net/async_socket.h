// A non-blocking IPv4 socket whose readiness arrives as Windows Sockets notifications (read,
// write, accept, connect, close) from the event loop's descriptor watches. It keeps the
// notification rules scripts rely on: read and accept are reported once and again only after
// the script received or accepted; write once the socket can first send, then again only after
// a send would have blocked; connect once when the connection is made or fails; close once
// when the peer ends the connection. Errors are Windows Sockets numbers (wsa_error.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/loop_service.h"

namespace kelpo::net {

// Notification bits, as scripts select them.
enum SocketEvent : int {
    kFdRead = 1,
    kFdWrite = 2,
    kFdOob = 4,
    kFdAccept = 8,
    kFdConnect = 16,
    kFdClose = 32,
    kFdAll = 63,
};
constexpr int kSockStream = 1, kSockDgram = 2;

struct Endpoint {
    std::string address; // dotted form
    int port = 0;
};

// The result of an operation: the value, or -1 with the Windows Sockets error in `error`.
struct IoResult {
    long value = -1;
    int error = 0;
};

class AsyncSocket {
  public:
    // Called with one notification bit and its error (0 for success). The handler may close
    // the socket, but must not destroy it.
    using Handler = std::function<void(int event, int error)>;

    AsyncSocket(platform::LoopService& service, Handler handler);
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int events() const { return events_; }

    // Each returns 0 or a Windows Sockets error.
    int create(int port, int type, int events, const std::optional<std::string>& address);
    int bind(int port, const std::optional<std::string>& address);
    int listen(int backlog);
    // 0 when connected at once, else the error; a connection under way gives WSAEWOULDBLOCK
    // and reports its end through the connect notification.
    int connect(const std::string& host, int port);
    int select(int events);
    int shutdown(int how);
    void close();

    // A connection waiting on a listening socket, as an open descriptor; -1 with the error.
    IoResult accept();
    // Takes over a descriptor that accept() gave, connected, with these notifications.
    void adopt(int fd, int events);

    IoResult send(const char* data, size_t size, int flags);
    IoResult send_to(const char* data, size_t size, int flags, const std::string& host, int port);
    // Received bytes go to `out` (at most `size`); `from` gets the sender when given. A
    // datagram longer than `size` gives its first `size` bytes and WSAEMSGSIZE.
    IoResult receive(std::string& out, size_t size, int flags, Endpoint* from = nullptr);

    // The peer's address (or the local one); nothing with the error.
    std::optional<Endpoint> peer_name(int& error) const { return end_name(true, error); }
    std::optional<Endpoint> sock_name(int& error) const { return end_name(false, error); }
    // Socket options and control calls with their Windows numbers.
    IoResult get_option(int option, int level) const;
    int set_option(int option, int value, int level);
    IoResult control(long command, long argument);

  private:
    enum class State { Closed, Open, Listening, Connecting, Connected };

    std::optional<Endpoint> end_name(bool peer, int& error) const;
    void update_watches();
    void on_readable();
    void on_writable();
    void fire(int event, int error);
    int sock_type() const;

    platform::LoopService& service_;
    Handler handler_;
    int fd_ = -1;
    State state_ = State::Closed;
    int events_ = 0;
    bool stream_ = true;
    bool read_armed_ = true;   // read/accept may be reported
    bool write_armed_ = false; // a write notification is due once the socket can send
    bool close_seen_ = false;  // the peer's end was reported
    platform::EventLoop::Id read_watch_ = 0, write_watch_ = 0;
    platform::LoopHold hold_;
};

// Resolves an IPv4 host name or dotted address ("" and "0.0.0.0": any); 0 or the error.
int resolve_ipv4(const std::string& host, int type, bool passive, uint32_t& address);

} // namespace kelpo::net
