/*
 * Implements the IPConfig class, which shows an interface snapshot to scripts by position: ifNum
 * is a read-only count, and each other method takes an interface position and returns text or an
 * array of dotted addresses. Instances made by make_ip_config carry a snapshot taken at that
 * moment; one built with new IPConfig() has none, so invoke and property decline every name on it.
 */
#include "hostobj/net/ipconfig_class.h"

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostobj/net/interface_snapshot.h"
#include "runtime/array.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

using net::InterfaceInfo;

constexpr const char* kClassName = "IPConfig";

// IF_NUM must stay first: ipconfig_invoke declines it and anything below it with name <= IF_NUM,
// leaving ifNum to ipconfig_property.
enum Name { IF_NUM, IF_TYPE, IF_IP, IF_IP_MASK, IF_DEFAULT_GATEWAY, IF_MAC, IF_DESC };

struct IpConfigData {
    std::optional<std::vector<InterfaceInfo>> interfaces; // none for `new IPConfig()`
};

// Expects the address in network byte order, as the snapshot stores it.
std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{address};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Tunnel (131) and any other number not listed give an empty string.
const char* type_name(int type) {
    switch (type) {
    case 1: return "other";
    case 6: return "ethernet";
    case 9: return "token ring";
    case 15: return "fddi";
    case 23: return "ppp";
    case 24: return "loopback";
    case 28: return "slip";
    default: return "";
    }
}

std::string mac_text(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        std::array<char, 4> hex{};
        // Upper-case hex pairs joined with '-': bytes 0x00 0x1a 0x2b give "00-1A-2B", and no
        // hardware address gives an empty string.
        std::snprintf(hex.data(), hex.size(), "%02X", b);
        if (!text.empty()) text += '-';
        text += hex.data();
    }
    return text;
}

void text_value(Interp* interp, Value* out, std::string_view text) {
    make_string_ansi(interp, out, text);
}

// ifIP and ifIPMask: the addresses (or masks) as dotted strings.
void address_array(Interp* interp, const InterfaceInfo& info, bool masks, Value* out) {
    array_new(interp, out, 0);
    for (const net::InterfaceAddress& a : info.addresses) {
        Value item;
        text_value(interp, &item, dotted(masks ? a.mask : a.address));
        array_append(interp, out, item);
    }
}

void interface_method(Interp* interp, int name, const InterfaceInfo& info, Value* out) {
    switch (name) {
    case IF_TYPE: text_value(interp, out, type_name(info.type)); return;
    case IF_IP:
    case IF_IP_MASK: address_array(interp, info, name == IF_IP_MASK, out); return;
    case IF_DEFAULT_GATEWAY:
        text_value(interp, out, info.gateway ? dotted(*info.gateway) : std::string());
        return;
    case IF_MAC: text_value(interp, out, mac_text(info.physical)); return;
    case IF_DESC: text_value(interp, out, info.description); return;
    default: return;
    }
}

void make_instance(Interp* interp, NativeClass* cls, std::unique_ptr<IpConfigData> data,
                   Value* out) {
    // The native value owns the data from here; ipconfig_dispose deletes it.
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

void ipconfig_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_instance(interp, cls, std::make_unique<IpConfigData>(), out);
}

int ipconfig_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                    Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        text_value(interp, out, "[object IPConfig]");
        return 1;
    }
    int name = name_table_index(cls, sym);
    auto* data = static_cast<IpConfigData*>(self);
    // Returning 0 leaves the name unhandled for ifNum and lower indexes, for a null self and for
    // an instance with no snapshot.
    if (name <= IF_NUM || !data || !data->interfaces) return 0;
    *out = make_null();
    // An argument that is missing, not an integer, negative or past the end gives null: with 3
    // interfaces, index 3 gives null.
    const Value* index = arg_at(args, 1);
    const std::vector<InterfaceInfo>& interfaces = *data->interfaces;
    if (!index || index->tag != TAG_INTEGER || index->i < 0 ||
        static_cast<uint64_t>(index->i) >= interfaces.size())
        return 1;
    interface_method(interp, name, interfaces[static_cast<size_t>(index->i)], out);
    return 1;
}

int ipconfig_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    auto* data = static_cast<IpConfigData*>(self);
    if (name_table_index(cls, sym) != IF_NUM || !data || !data->interfaces) return 0;
    // A put is accepted and discarded, so ifNum cannot be changed.
    if (!put) *io = make_int(static_cast<int64_t>(data->interfaces->size())); // read-only
    return 1;
}

void ipconfig_dispose(Interp*, NativeClass*, void* data) {
    std::unique_ptr<IpConfigData> owner(static_cast<IpConfigData*>(data));
}

} // namespace

void register_ipconfig_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    // These names must stay in the order of the Name enum.
    set_name_table(interp, cls,
                   {"ifNum", "ifType", "ifIP", "ifIPMask", "ifDefaultGateway", "ifMac", "ifDesc"});
    cls->construct = ipconfig_construct;
    cls->invoke = ipconfig_invoke;
    cls->property = ipconfig_property;
    cls->dispose = ipconfig_dispose;
    register_global_class(interp, kClassName, cls);
}

void make_ip_config(Interp* interp, Value* out) {
    *out = make_null();
    NativeClass* cls = global_class(interp, kClassName);
    // Builds an instance only when the global IPConfig is still this class; otherwise out stays
    // null.
    if (!cls || cls->invoke != ipconfig_invoke) return;
    auto data = std::make_unique<IpConfigData>();
    // The snapshot is taken once, here; later changes to the interfaces are not seen by this
    // instance.
    data->interfaces = net::interface_snapshot();
    make_instance(interp, cls, std::move(data), out);
}

} // namespace kelpo
