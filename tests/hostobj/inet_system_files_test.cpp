// What Inet reads from the system's files: DNS servers from resolv.conf, default gateways from
// /proc/net/route, and the interface types of the hardware types.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if_arp.h>

#include "hostobj/net/dns_servers.h"
#include "hostobj/net/http_response_head.h"
#include "hostobj/net/interface_snapshot.h"

namespace kelpo::net {
namespace {

TEST(DnsServers, TakesTheIpv4NameserversInOrderWithDuplicates) {
    const char* conf = "# comment\n"
                       "search example.com\n"
                       "nameserver 192.0.2.1\n"
                       "nameserver   192.0.2.2  # trailing\n"
                       "nameserver 2001:db8::1\n"
                       "nameserver\n"
                       ";nameserver 192.0.2.9\n"
                       "nameservers 192.0.2.8\n"
                       "nameserver 192.0.2.1\n";
    EXPECT_EQ(dns_servers_in(conf),
              (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.1"}));
}

TEST(InterfaceSnapshot, DefaultGatewaysComeFromDefaultRoutesThroughAGateway) {
    const char* route =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n" // no gateway
        "eth2\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth2\t00000000\t0201A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "broken\tzz\n";
    std::map<std::string, uint32_t> got = default_gateways(route);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got["eth0"], inet_addr("192.0.2.1"));
    EXPECT_EQ(got["eth2"], inet_addr("192.168.1.1"));
}

TEST(InterfaceSnapshot, HardwareTypesMapOntoTheInterfaceTypeNumbers) {
    EXPECT_EQ(mib_interface_type(ARPHRD_ETHER), 6);
    EXPECT_EQ(mib_interface_type(ARPHRD_LOOPBACK), 24);
    EXPECT_EQ(mib_interface_type(ARPHRD_PPP), 23);
    EXPECT_EQ(mib_interface_type(ARPHRD_NONE), 131);
    EXPECT_EQ(mib_interface_type(-1), 1);
}

TEST(HttpResponseHead, KeepsTheLastResponseAndReadsItsFields) {
    HttpResponseHead head;
    for (const char* line :
         {"HTTP/1.1 301 Moved\r\n", "Location: /b\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
          "content-length: 5000000000\r\n", "X-Twice: first\r\n", "X-Twice: second\r\n",
          "X-Folded: a\r\n", "  b\r\n", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "\r\n"})
        head.add_line(line);
    EXPECT_EQ(head.status(), 200);
    EXPECT_FALSE(head.field("Location"));
    EXPECT_EQ(head.content_length(), 5000000000); // past 32 bits
    EXPECT_EQ(head.field("x-twice"), "first");
    EXPECT_EQ(head.field("X-Folded"), "a b");
    EXPECT_EQ(head.last_modified_ms(), 784111777000.0);
    HttpResponseHead bad;
    for (const char* line : {"HTTP/1.0 2x0 Odd\r\n", "Content-Length: 12ab\r\n"})
        bad.add_line(line);
    EXPECT_FALSE(bad.status());
    EXPECT_FALSE(bad.content_length());
}

} // namespace
} // namespace kelpo::net
