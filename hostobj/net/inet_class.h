// The Inet class: HTTP downloads and header queries, ping, the MX look-up, the DNS server list
// and the interface snapshot (IPConfig). The methods work on the `Inet` global as on instances;
// only an instance (`new Inet()`) has the onPinging and onGetUrl handlers that report progress
// from inside the calls, which block until they finish.
#pragma once

namespace kelpo {

struct Interp;

// The global class that Inet.openFtp constructs with its own arguments: the FTP session class
// registers under this name (null from openFtp until it does).
constexpr const char* kInetFtpClassName = "_InetFtp_";

void register_inet_class(Interp* interp);

} // namespace kelpo
