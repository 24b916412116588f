// The DNS servers the system is configured with, as Inet.getDNS reports them: the IPv4
// "nameserver" entries of /etc/resolv.conf in their order, duplicates kept. IPv6 servers are
// left out: scripts get dotted addresses, and the MX look-up speaks IPv4.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpo::net {

// The servers named in the text of a resolv.conf file.
std::vector<std::string> dns_servers_in(std::string_view resolv_conf);

// The servers of the system's /etc/resolv.conf; empty when it cannot be read.
std::vector<std::string> configured_dns_servers();

} // namespace kelpo::net
