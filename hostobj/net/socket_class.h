// The Socket class: Windows Sockets for scripts, TCP and UDP over IPv4, with notifications
// (onAccept, onConnect, onReceive, onSend, onClose) delivered from the event loop and data
// carried in StringStreams.
#pragma once

namespace kelpo {

struct Interp;

void register_socket_class(Interp* interp);

} // namespace kelpo
