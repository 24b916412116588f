/*
 * Builds ICMP echo requests and reads echo replies out of ICMP messages or whole IPv4 packets,
 * with all 16-bit fields in network byte order. echo_request fills the 8-byte header, copies the
 * data after it and checksums the whole message with internet_checksum. The readers check the size
 * and the type before reading the identifier and sequence, and the raw reader first skips the IP
 * header by its own length and takes the TTL from it.
 */
#include "hostobj/net/icmp_echo.h"

#include <algorithm>

namespace kelpo::net {

namespace {

constexpr size_t kIpMinHeader = 20;
constexpr size_t kIpTtlOffset = 8;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

uint16_t internet_checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += be16(&bytes[i]);
    if (i < bytes.size()) sum += uint32_t(bytes[i]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> echo_request(uint16_t id, uint16_t sequence, std::span<const uint8_t> data) {
    std::vector<uint8_t> out(kIcmpHeaderSize + data.size(), 0);
    out[0] = kIcmpEchoRequest;
    out[4] = static_cast<uint8_t>(id >> 8);
    out[5] = static_cast<uint8_t>(id);
    out[6] = static_cast<uint8_t>(sequence >> 8);
    out[7] = static_cast<uint8_t>(sequence);
    std::copy(data.begin(), data.end(), out.begin() + kIcmpHeaderSize);
    // The checksum bytes are still zero here, as the checksum must be computed over the message
    // with that field zeroed.
    uint16_t sum = internet_checksum(out);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return out;
}

std::optional<EchoReply> read_echo_reply(std::span<const uint8_t> message, size_t min_data) {
    if (message.size() < kIcmpHeaderSize + min_data) return std::nullopt;
    if (message[0] != kIcmpEchoReply || message[1] != 0) return std::nullopt;
    EchoReply reply;
    reply.id = be16(&message[4]);
    reply.sequence = be16(&message[6]);
    reply.data = message.subspan(kIcmpHeaderSize);
    return reply;
}

std::optional<EchoReply> read_raw_echo_reply(std::span<const uint8_t> packet, size_t min_data) {
    if (packet.size() < kIpMinHeader || packet[0] >> 4 != 4) return std::nullopt;
    // IHL counts 32-bit words: a first byte of 0x45 means a 20-byte header, and a value below 5 is
    // refused by the test below.
    size_t header = size_t(packet[0] & 0x0f) * 4;
    if (header < kIpMinHeader || header > packet.size()) return std::nullopt;
    std::optional<EchoReply> reply = read_echo_reply(packet.subspan(header), min_data);
    if (reply) reply->ttl = packet[kIpTtlOffset];
    return reply;
}

} // namespace kelpo::net
