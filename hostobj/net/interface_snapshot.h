// A snapshot of the network interfaces for IPConfig, in the terms of the MIB-II interface table
// scripts know: every interface of the system (by index), its type number, its name as the
// description, its hardware address, its first two IPv4 addresses with their masks and its
// default gateway. Read from if_nameindex, getifaddrs, /sys/class/net/NAME/type and
// /proc/net/route.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::net {

struct InterfaceAddress {
    uint32_t address = 0; // network byte order
    uint32_t mask = 0;
};

struct InterfaceInfo {
    unsigned index = 0;
    int type = 1; // MIB-II ifType: 6 ethernet, 24 loopback, 23 ppp, ...
    std::string description;
    std::vector<uint8_t> physical;
    std::vector<InterfaceAddress> addresses; // at most two
    std::optional<uint32_t> gateway;         // network byte order
};

constexpr size_t kMaxInterfaceAddresses = 2;

std::vector<InterfaceInfo> interface_snapshot();

// The MIB-II type number of a Linux hardware type (ARPHRD_*).
int mib_interface_type(int arp_type);

// The default gateway of each interface in the text of /proc/net/route (the first default
// route of an interface that goes through a gateway).
std::map<std::string, uint32_t> default_gateways(std::string_view proc_net_route);

} // namespace kelpo::net
