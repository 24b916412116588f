// The MX look-up scripts ask for (Inet.mxfind): one query over TCP to the DNS server they
// name, read back whole and parsed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "hostobj/net/dns_message.h"

namespace kelpo::net {

// The mail exchangers of `domain` as `server` answers; empty on any failure (the name cannot be
// asked for, the server cannot be reached, a step takes longer than `step_limit`, the reply is
// cut short or malformed). `server` is a host name or dotted address, with an optional ":port"
// (53 otherwise).
std::vector<MxRecord> lookup_mx(const std::string& domain, const std::string& server,
                                std::chrono::milliseconds step_limit = std::chrono::seconds(10));

} // namespace kelpo::net
