// The Inet class: HTTP downloads and header queries, ping, the MX look-up, the DNS server list
// and the interface snapshot (IPConfig). The methods work on the `Inet` global as on instances;
// only an instance (`new Inet()`) has the onPinging and onGetUrl handlers that report progress
// from inside the calls, which block until they finish.
#pragma once

namespace kelpo {

struct Interp;

void register_inet_class(Interp* interp);

} // namespace kelpo
