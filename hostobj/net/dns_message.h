// DNS messages for the MX look-up: the query we send and a reader for the reply that trusts
// nothing in it. Every read is bounded by the message: a reply that is cut short, a name longer
// than 255 bytes, a compression pointer outside the message or one that does not point back
// before itself (the only way a loop can be made) makes the whole reply malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::net {

// The identifier every MX query carries.
constexpr uint16_t kMxQueryId = 0x4b50;
constexpr uint16_t kDnsTypeMx = 15;
constexpr uint16_t kDnsClassIn = 1;
// The longest name on the wire (RFC 1035 2.3.4), and so the longest text of one.
constexpr size_t kDnsMaxName = 255;

struct MxRecord {
    uint16_t preference = 0;
    std::string exchange; // labels joined with '.', at most 255 characters
};

// The query for the MX records of `domain` (recursion desired, one question, class IN); nothing
// when the domain cannot be written as a name: an empty label ("a..b"), a label over 63 bytes
// or a name over 255 bytes. One trailing dot is allowed; "" and "." ask for the root.
std::optional<std::vector<uint8_t>> build_mx_query(std::string_view domain, uint16_t id);

// The MX answers of a reply, in the order they came; nothing when the reply is malformed or is
// not the answer to query `id`. Answers of other types or classes (a CNAME ahead of the MX
// records, say) are passed over by their length.
std::optional<std::vector<MxRecord>> parse_mx_reply(std::span<const uint8_t> message, uint16_t id);

} // namespace kelpo::net
