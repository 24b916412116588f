/*
 * Builds the interface list for IPConfig in passes: interface_snapshot enumerates interfaces with
 * if_nameindex, reads each one's type from sysfs and sorts them by index, add_addresses then fills
 * hardware and IPv4 addresses from getifaddrs, and default_gateways parses the /proc/net/route
 * text into a gateway per interface. The later passes find interfaces by the name kept in
 * description, so that name must match the system's interface name.
 */
#include "hostobj/net/interface_snapshot.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sstream>

namespace kelpo::net {

namespace {

constexpr size_t kMaxDescription = 255;
constexpr unsigned kRouteGateway = 0x2; // RTF_GATEWAY

// Deleters so the lists from getifaddrs and if_nameindex are freed on every return path.
struct AddrsFree {
    void operator()(ifaddrs* a) const { freeifaddrs(a); }
};
struct NamesFree {
    void operator()(struct if_nameindex* n) const { if_freenameindex(n); }
};

// A missing or unreadable file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<uint32_t> hex32(std::string_view text) {
    uint32_t value = 0;
    // Base 16 with the whole text required: "0100A8C0" gives 0x0100A8C0, while "xyz" or an empty
    // text gives nothing.
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int sysfs_type(const std::string& name) {
    int arp = -1;
    // A missing or unreadable type file leaves a number that matches no ARPHRD case, so the type
    // is 1 (other).
    std::istringstream(read_file("/sys/class/net/" + name + "/type")) >> arp;
    return mib_interface_type(arp);
}

// The hardware and IPv4 addresses getifaddrs gives, onto the interfaces by name.
void add_addresses(std::vector<InterfaceInfo>& interfaces) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    std::unique_ptr<ifaddrs, AddrsFree> owner(list);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name) continue;
        // An address label ("eth0:1") belongs to its interface.
        std::string_view name = a->ifa_name;
        // Cut at the first colon: "eth0:1" gives "eth0", and a name without a colon is kept whole.
        name = name.substr(0, name.find(':'));
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](const InterfaceInfo& i) { return i.description == name; });
        // Addresses of interfaces if_nameindex did not list are dropped.
        if (it == interfaces.end()) continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // The length is capped at the size of sll_addr; a later AF_PACKET entry for the same
            // interface overwrites the address.
            size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            it->physical.assign(link->sll_addr, link->sll_addr + length);
        } else if (a->ifa_addr->sa_family == AF_INET &&
                   it->addresses.size() < kMaxInterfaceAddresses) {
            // Addresses past the second are skipped, in the order getifaddrs lists them.
            InterfaceAddress entry;
            entry.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            // Without a netmask the mask stays 0.
            if (a->ifa_netmask)
                entry.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
            it->addresses.push_back(entry);
        }
    }
}

} // namespace

int mib_interface_type(int arp_type) {
    switch (arp_type) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER: return 6;
    case ARPHRD_IEEE802_TR: return 9;
    case ARPHRD_FDDI: return 15;
    case ARPHRD_PPP: return 23;
    case ARPHRD_LOOPBACK: return 24;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP: return 28;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE: return 131; // tunnel
    default: return 1;            // other
    }
}

std::map<std::string, uint32_t> default_gateways(std::string_view proc_net_route) {
    std::map<std::string, uint32_t> gateways;
    std::istringstream lines{std::string(proc_net_route)};
    std::string line;
    // Each later line starts with name, destination, gateway, flags, refcnt, use, metric and mask;
    // further columns are left unread.
    std::getline(lines, line); // the column names
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        // Lines with fewer than eight columns are skipped.
        if (!(words >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        std::optional<uint32_t> dest = hex32(destination), via = hex32(gateway),
                                bits = hex32(flags), netmask = hex32(mask);
        // Any column that is not whole hex skips the line; a route counts only when destination
        // and mask are both 0 and the gateway flag is set, and emplace keeps the first such route
        // per interface.
        if (!dest || !via || !bits || !netmask) continue;
        // The kernel prints the addresses as the 32-bit words they are in memory, that is in
        // network byte order.
        if (*dest == 0 && *netmask == 0 && (*bits & kRouteGateway)) gateways.emplace(name, *via);
    }
    return gateways;
}

std::vector<InterfaceInfo> interface_snapshot() {
    std::vector<InterfaceInfo> interfaces;
    std::unique_ptr<struct if_nameindex, NamesFree> names(if_nameindex());
    if (!names) return interfaces;
    // The array ends with an entry of index 0, where the loop stops.
    for (const struct if_nameindex* n = names.get(); n->if_index != 0 && n->if_name; ++n) {
        InterfaceInfo info;
        info.index = n->if_index;
        info.description = std::string(n->if_name).substr(0, kMaxDescription);
        info.type = sysfs_type(n->if_name);
        interfaces.push_back(std::move(info));
    }
    // IPConfig methods take a position in this vector, so sorting makes position follow the
    // interface index.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const InterfaceInfo& a, const InterfaceInfo& b) { return a.index < b.index; });
    add_addresses(interfaces);
    std::map<std::string, uint32_t> gateways = default_gateways(read_file("/proc/net/route"));
    // Interfaces without a default route keep gateway empty.
    for (InterfaceInfo& info : interfaces)
        if (auto it = gateways.find(info.description); it != gateways.end())
            info.gateway = it->second;
    return interfaces;
}

} // namespace kelpo::net
