// ICMP echo messages (RFC 792): the request we send and a reader for what comes back. A reply
// is read only as far as it really goes: from a raw socket the IP header's own length says
// where the ICMP message starts, and a reply too short for the data we sent is not taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelpo::net {

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr size_t kIcmpHeaderSize = 8;

// The Internet checksum (RFC 1071): the one's complement of the one's-complement sum of the
// 16-bit words, an odd last byte padded with zero.
uint16_t internet_checksum(std::span<const uint8_t> bytes);

// An echo request with its checksum; identifier and sequence in network order.
std::vector<uint8_t> echo_request(uint16_t id, uint16_t sequence, std::span<const uint8_t> data);

struct EchoReply {
    uint16_t id = 0;
    uint16_t sequence = 0;
    int ttl = -1; // from the IP header, when there was one
    std::span<const uint8_t> data;
};

// The echo reply in an ICMP message (what a datagram ICMP socket receives); nothing for other
// types and for a message shorter than the ICMP header plus `min_data` bytes.
std::optional<EchoReply> read_echo_reply(std::span<const uint8_t> message, size_t min_data);

// The same for an IPv4 packet (what a raw socket receives): the IP header must be whole and its
// length (IHL) within the packet.
std::optional<EchoReply> read_raw_echo_reply(std::span<const uint8_t> packet, size_t min_data);

} // namespace kelpo::net
