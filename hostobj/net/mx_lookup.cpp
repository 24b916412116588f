/*
 * Sends one MX query to a DNS server over TCP and returns the parsed mail exchangers. The query is
 * built and the server is split into host and port before a TimedConnection, limited per step,
 * connects. It then sends the framed query, reads the two-byte length and reads exactly that many
 * reply bytes; any failed step returns an empty list.
 */
#include "hostobj/net/mx_lookup.h"

#include <array>
#include <cstdint>

#include "hostobj/net/timed_connection.h"

namespace kelpo::net {

constexpr uint16_t kDnsPort = 53;

std::vector<MxRecord> lookup_mx(const std::string& domain, const std::string& server,
                                std::chrono::milliseconds step_limit) {
    std::optional<std::vector<uint8_t>> query = build_mx_query(domain, kMxQueryId);
    std::string host;
    uint16_t port = 0;
    if (!query || !split_host_port(server, kDnsPort, host, port)) return {};
    TimedConnection connection(step_limit);
    if (!connection.connect(host, port)) return {};
    // Over TCP each message goes with its length in two bytes ahead of it (RFC 1035 4.2.2).
    std::vector<uint8_t> framed{static_cast<uint8_t>(query->size() >> 8),
                                static_cast<uint8_t>(query->size())};
    framed.insert(framed.end(), query->begin(), query->end());
    std::array<uint8_t, 2> length{};
    if (!connection.send_all(framed.data(), framed.size()) ||
        !connection.receive_exact(length.data(), length.size()))
        return {};
    // The length is big-endian: bytes 0x01 0x2C give 1*256+44 = 300 reply bytes. A zero length
    // ends with no records.
    std::vector<uint8_t> reply(size_t(length[0]) << 8 | length[1]);
    if (reply.empty() || !connection.receive_exact(reply.data(), reply.size())) return {};
    return parse_mx_reply(reply, kMxQueryId).value_or(std::vector<MxRecord>{});
}

} // namespace kelpo::net
