// ICMP echo ("ping") for Inet.ping and Inet.isInetConnected. An ICMP datagram socket is used
// where the system allows one (net.ipv4.ping_group_range names the caller's group); where it is
// refused, a raw ICMP socket (which needs CAP_NET_RAW). When neither can be had, the ping fails
// with the event "socket error" and no reply.
//
// The two kinds report as the two methods scripts know: the datagram socket, like the system's
// ICMP helper, waits 5 seconds for each reply, says nothing before the first request and
// reports a request without a reply as "Destination host unreachable"; the raw socket announces
// the ping first, waits 1 second and reports "Request timed out".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kelpo::net {

// The event codes of onPinging.
enum PingCode : int {
    kPingTimedOut = 0,
    kPingUnreachable = 1,
    kPingError = 2,
    kPingBanner = 3,
    kPingReply = 4,
};

struct PingEvent {
    int code = 0;
    int64_t value = 0; // the round trip in milliseconds for a reply
    std::string text;
};

using PingListener = std::function<void(const PingEvent&)>;

// Sends `count` echo requests to `host` (a host name or dotted address), one after the other,
// and returns the number of replies; `stop_at_first_reply` ends it at the first one.
int64_t ping_host(const std::string& host, int64_t count, const PingListener& listener,
                  bool stop_at_first_reply = false);

} // namespace kelpo::net
