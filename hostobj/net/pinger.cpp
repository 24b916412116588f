/*
 * Pings an IPv4 host with ICMP echo requests, one at a time, and reports each outcome to a
 * listener as a PingEvent. ping_host resolves the name, opens a datagram or raw ICMP socket and
 * hands it to a Pinger. Pinger's echo sends one request, then polls until a matching reply arrives
 * or the deadline passes. receive reads one packet with its sender and TTL, or the socket's
 * pending error. ours drops packets that are not the awaited reply, and report_reply formats the
 * text in the style of the socket's kind.
 */
#include "hostobj/net/pinger.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "hostobj/net/async_socket.h"
#include "hostobj/net/icmp_echo.h"
#include "platform/descriptor.h"

namespace kelpo::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// This is the count reported as "bytes=". The raw request carries kTickBytes ahead of it, 36 data
// bytes in all.
constexpr size_t kDataBytes = 32; // the data bytes scripts are told of
constexpr size_t kTickBytes = 4;  // the raw method's request carries its sending time first
constexpr milliseconds kDatagramWait{5000};
constexpr milliseconds kRawWait{1000};

struct IcmpSocket {
    platform::UniqueFd fd;
    bool raw = false;
};

// These errors mean this kind of socket is not permitted or not supported, so the raw socket is
// tried next; any other error ends the attempt.
bool refused(int err) {
    return err == EACCES || err == EPERM || err == EPROTONOSUPPORT || err == ESOCKTNOSUPPORT ||
           err == EAFNOSUPPORT;
}

// A datagram ICMP socket, else a raw one; nothing when both are refused.
std::optional<IcmpSocket> open_icmp_socket() {
    IcmpSocket s;
    s.fd = platform::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (s.fd.valid()) {
        // IP_RECVTTL makes recvmsg pass each packet's TTL as an IP_TTL control message, which
        // receive copies into Arrival::ttl. If this call fails, the TTL only stays at -1.
        int on = 1;
        ::setsockopt(s.fd.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        return s;
    }
    if (!refused(errno)) return std::nullopt;
    s.fd = platform::UniqueFd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!s.fd.valid()) return std::nullopt;
    s.raw = true;
    return s;
}

std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    // The value goes into s_addr as it stands, the same form echo puts into sin_addr.
    in_addr a{address};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// printf-style text, cut to at most 511 characters; snprintf always ends it with a zero byte.
template <typename... Args> std::string format(const char* pattern, Args... args) {
    std::array<char, 512> text{};
    std::snprintf(text.data(), text.size(), pattern, args...);
    return text.data();
}

// What arrived on the socket: a packet with its sender and, from a datagram socket, the TTL
// the system passed along; or the error the system reported for an earlier request.
struct Arrival {
    std::vector<uint8_t> bytes;
    uint32_t from = 0;
    int ttl = -1;
    int error = 0;
};

std::optional<Arrival> receive(int fd, milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // A negative wait (a deadline already past) becomes 0, so poll returns at once.
    int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (ready <= 0) return std::nullopt; // timed out (EINTR counts as a wait that ended)
    Arrival a;
    a.bytes.resize(1024);
    sockaddr_in from{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    iovec io{a.bytes.data(), a.bytes.size()};
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control.data();
    m.msg_controllen = control.size();
    // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking. EAGAIN and EINTR give an
    // arrival with no bytes and no error.
    ssize_t n = ::recvmsg(fd, &m, MSG_DONTWAIT);
    if (n < 0) {
        a.error = errno == EAGAIN || errno == EINTR ? 0 : errno;
        a.bytes.clear();
        return a;
    }
    a.bytes.resize(static_cast<size_t>(n));
    a.from = from.sin_addr.s_addr;
    // Looks for the IP_TTL control message. A raw socket never asked for one, so its TTL stays -1
    // here and report_reply takes it from the reply instead.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL &&
            c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(&a.ttl, CMSG_DATA(c), sizeof(int));
    return a;
}

class Pinger {
  public:
    Pinger(IcmpSocket socket, uint32_t target, const PingListener& listener)
        : socket_(std::move(socket)), target_(target), listener_(listener),
          id_(static_cast<uint16_t>(::getpid())) {}

    // One request and its reply; true when the reply came.
    bool echo(uint16_t sequence) {
        std::vector<uint8_t> request = echo_request(id_, sequence, request_data());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = target_;
        Clock::time_point sent = Clock::now();
        if (::sendto(socket_.fd.get(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            emit(kPingUnreachable, 0, "Destination host unreachable");
            return false;
        }
        // The deadline runs from the send: 1 s for raw, 5 s for datagram. Each pass waits only
        // what is left, so packets that are not ours do not extend it.
        Clock::time_point deadline = sent + (socket_.raw ? kRawWait : kDatagramWait);
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            std::optional<Arrival> a = receive(socket_.fd.get(), left);
            if (!a) break;
            if (a->error) { // an ICMP error for this request (the datagram socket's only)
                emit(kPingUnreachable, 0, "Destination host unreachable");
                return false;
            }
            std::optional<EchoReply> reply = ours(*a, sequence);
            if (!reply) continue;
            auto rtt = std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count();
            report_reply(*a, *reply, rtt);
            return true;
        }
        // An exhausted wait is reported per method: timed out with value 1000 for raw, unreachable
        // with 0 for datagram.
        if (socket_.raw)
            emit(kPingTimedOut, 1000, "Request timed out");
        else
            emit(kPingUnreachable, 0, "Destination host unreachable");
        return false;
    }

    bool raw() const { return socket_.raw; }
    void emit(int code, int64_t value, std::string text) const {
        if (listener_) listener_(PingEvent{code, value, std::move(text)});
    }

  private:
    // The datagram method sends 32 bytes of 0xAA; the raw one its sending time and 32, 33 …
    // 63.
    std::vector<uint8_t> request_data() const {
        std::vector<uint8_t> data;
        if (socket_.raw) {
            auto tick = static_cast<uint32_t>(
                std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
            // The tick goes low byte first: 0x01020304 becomes 04 03 02 01.
            for (size_t i = 0; i < kTickBytes; ++i) data.push_back(uint8_t(tick >> (8 * i)));
            for (uint8_t b = 32; b < 32 + kDataBytes; ++b) data.push_back(b);
        } else {
            data.assign(kDataBytes, 0xaa);
        }
        return data;
    }

    // The reply to this request, if that is what arrived. A datagram socket receives only
    // replies to its own identifier (the system sets it); a raw socket sees every ICMP
    // message of the host, and our own requests on loopback.
    std::optional<EchoReply> ours(const Arrival& a, uint16_t sequence) const {
        std::optional<EchoReply> reply = socket_.raw
                                             ? read_raw_echo_reply(a.bytes, kTickBytes + kDataBytes)
                                             : read_echo_reply(a.bytes, kDataBytes);
        // Replies to an earlier sequence (late arrivals) are skipped, as are raw packets whose
        // identifier differs from ours.
        if (!reply || reply->sequence != sequence || (socket_.raw && reply->id != id_))
            return std::nullopt;
        return reply;
    }

    void report_reply(const Arrival& a, const EchoReply& reply, int64_t rtt) const {
        // A raw socket's TTL comes from the parsed reply; a datagram socket's comes from the
        // control message, or is -1 if none came.
        int ttl = socket_.raw ? reply.ttl : a.ttl;
        // The network-order address is read byte by byte in memory order, so o[0] is the first
        // number of the dotted text.
        const auto* o = reinterpret_cast<const uint8_t*>(&a.from);
        std::string text = socket_.raw
                               ? format("Reply from %s: bytes=%d time=%dms TTL=%d icmp_seq=%u",
                                        dotted(a.from).c_str(), int(kDataBytes), int(rtt), ttl,
                                        unsigned(reply.sequence))
                               : format("Reply from %d.%d.%d.%d: bytes=%d time=%dms TTL=%d", o[0],
                                        o[1], o[2], o[3], int(kDataBytes), int(rtt), ttl);
        emit(kPingReply, rtt, std::move(text));
    }

    IcmpSocket socket_;
    uint32_t target_;
    // Held by reference, so the listener must outlive the Pinger; both live within ping_host.
    const PingListener& listener_;
    uint16_t id_;
};

} // namespace

int64_t ping_host(const std::string& host, int64_t count, const PingListener& listener,
                  bool stop_at_first_reply) {
    uint32_t target = 0;
    // An empty name or a failed resolution ends with one kPingError event and 0 replies.
    if (host.empty() || resolve_ipv4(host, kSockDgram, false, target) != 0) {
        if (listener) listener(PingEvent{kPingError, 0, "Unkown host " + host});
        return 0;
    }
    std::optional<IcmpSocket> socket = open_icmp_socket();
    if (!socket) {
        if (listener) listener(PingEvent{kPingError, 0, "socket error"});
        return 0;
    }
    Pinger pinger(std::move(*socket), target, listener);
    if (pinger.raw())
        pinger.emit(kPingBanner, 0,
                    format("Pinging %s [%s]: with %d bytes of data:\n\n", host.c_str(),
                           dotted(target).c_str(), int(kDataBytes)));
    int64_t replies = 0;
    // The sequence is i cut to 16 bits, so request 65536 goes out as sequence 0 again.
    for (int64_t i = 0; i < count; ++i) {
        if (pinger.echo(static_cast<uint16_t>(i))) ++replies;
        // With stop_at_first_reply, no request is sent after the first success; failures before it
        // still use up count.
        if (replies && stop_at_first_reply) break;
    }
    return replies;
}

} // namespace kelpo::net
