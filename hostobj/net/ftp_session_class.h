// The FTP session class `_InetFtp_` (what Inet.openFtp makes): directory listing and
// navigation, file information, renaming and deleting, binary downloads and uploads with
// percentage progress events (onDownload, onUpload), on our own FTP client (ftp_client.h).
// Every call blocks until it is done; the progress events are called from inside it.
#pragma once

#include "runtime/value.h"

namespace kelpo {

struct Interp;

void register_ftp_session_class(Interp* interp);

// Inet.openFtp(host, port, user, password, passive, proxy, proxyUser, proxyPassword): a new
// session object, as `new _InetFtp_(...)` makes with the same arguments (an argument block,
// count first); null without a host string, or when `_InetFtp_` is not registered.
void open_ftp_session(Interp* interp, Value* out, Value* args);

} // namespace kelpo
