/*
 * Collects the IPv4 nameserver addresses from the text of a resolv.conf file, and reads the
 * system's file for them.
 */
#include "hostobj/net/dns_servers.h"

#include <arpa/inet.h>
#include <fstream>
#include <sstream>

namespace kelpo::net {

std::vector<std::string> dns_servers_in(std::string_view resolv_conf) {
    std::vector<std::string> servers;
    std::istringstream lines{std::string(resolv_conf)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        // Lines without a second word or whose first word is not "nameserver" are skipped, comment
        // lines among them.
        if (!(words >> keyword >> address) || keyword != "nameserver") continue;
        in_addr parsed{};
        char dotted[INET_ADDRSTRLEN] = {};
        // Parsing and printing again keeps only valid IPv4 addresses in dotted form; an entry like
        // "::1" is dropped.
        if (inet_pton(AF_INET, address.c_str(), &parsed) == 1 &&
            inet_ntop(AF_INET, &parsed, dotted, sizeof dotted))
            servers.emplace_back(dotted);
    }
    return servers;
}

std::vector<std::string> configured_dns_servers() {
    std::ifstream file("/etc/resolv.conf");
    // A file that cannot be opened gives no servers rather than an error.
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return dns_servers_in(text.str());
}

} // namespace kelpo::net
