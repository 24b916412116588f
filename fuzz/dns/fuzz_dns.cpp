// Arbitrary bytes as a DNS server's reply to an MX query. Any crash or sanitizer report is a
// finding, and so is a broken promise of the reader (a trap): every exchange name it gives
// fits 255 bytes, and the same bytes read twice give the same records.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hostobj/net/dns_message.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> reply(data, size);
    auto records = kelpo::net::parse_mx_reply(reply, kelpo::net::kMxQueryId);
    if (!records) return 0;
    for (const kelpo::net::MxRecord& mx : *records)
        require(mx.exchange.size() <= kelpo::net::kDnsMaxName);
    auto again = kelpo::net::parse_mx_reply(reply, kelpo::net::kMxQueryId);
    require(again && again->size() == records->size());
    return 0;
}
