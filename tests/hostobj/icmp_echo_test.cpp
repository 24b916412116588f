// ICMP echo messages: the checksum, and replies read only as far as they go.
#include "hostobj/net/icmp_echo.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelpo::net {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(IcmpEcho, ChecksumFollowsRfc1071) {
    // The example of RFC 1071 section 3: the sum of these words is ddf2, so the checksum 220d.
    EXPECT_EQ(internet_checksum(Bytes{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0x220d);
    EXPECT_EQ(internet_checksum(Bytes{0xff}), 0x00ff); // an odd byte is padded with zero
    Bytes request = echo_request(0x1234, 7, Bytes(32, 0xaa));
    ASSERT_EQ(request.size(), 40u);
    EXPECT_EQ(internet_checksum(request), 0); // a message with its checksum sums to zero
}

// A reply as a raw socket gets it: an IPv4 header of `ihl` words, TTL 64, then the ICMP part.
Bytes raw_packet(uint8_t ihl, const Bytes& icmp) {
    Bytes packet(size_t(ihl) * 4, 0);
    packet[0] = uint8_t(0x40 | ihl);
    packet[8] = 64;
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

Bytes reply_to(uint16_t id, uint16_t seq, size_t data) {
    Bytes icmp = echo_request(id, seq, Bytes(data, 1));
    icmp[0] = kIcmpEchoReply;
    return icmp;
}

TEST(IcmpEcho, RawReplyStartsWhereTheIpHeaderLengthSays) {
    for (uint8_t ihl : {5, 6, 15}) { // 20 bytes, and with 4 or 40 bytes of options
        std::optional<EchoReply> r = read_raw_echo_reply(raw_packet(ihl, reply_to(9, 3, 36)), 36);
        ASSERT_TRUE(r) << int(ihl);
        EXPECT_EQ(r->id, 9);
        EXPECT_EQ(r->sequence, 3);
        EXPECT_EQ(r->ttl, 64);
        EXPECT_EQ(r->data.size(), 36u);
    }
}

TEST(IcmpEcho, ShortOrForeignPacketsAreNotReplies) {
    Bytes bad_ihl = raw_packet(5, reply_to(9, 3, 36));
    bad_ihl[0] = 0x44; // a header length of 16 bytes
    Bytes past_end = raw_packet(5, Bytes(4, 0));
    past_end[0] = 0x4f; // 60 bytes of header in a 24-byte packet
    Bytes ipv6 = raw_packet(5, reply_to(9, 3, 36));
    ipv6[0] = 0x65;
    Bytes request = raw_packet(5, echo_request(9, 3, Bytes(36, 1)));
    struct Case {
        const char* what;
        Bytes packet;
    } const cases[] = {
        {"empty", {}},
        {"IP header cut short", Bytes(19, 0x45)},
        {"header length under 20", bad_ihl},
        {"header length past the packet", past_end},
        {"not IPv4", ipv6},
        {"ICMP header cut short", raw_packet(5, Bytes{0, 0, 0, 0})},
        {"echo data cut short", raw_packet(5, reply_to(9, 3, 35))},
        {"our own request", request},
    };
    for (const Case& c : cases) EXPECT_FALSE(read_raw_echo_reply(c.packet, 36)) << c.what;
    EXPECT_FALSE(read_echo_reply(reply_to(9, 3, 31), 32));
    EXPECT_TRUE(read_echo_reply(reply_to(9, 3, 32), 32));
}

} // namespace
} // namespace kelpo::net
