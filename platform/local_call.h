// Calls from other programs into a running projector instance: a local (Unix-domain) socket per
// instance, named from the instance's profile identity. A request is one data block; the
// answer is one 64-bit number (the callee writes longer replies into shared memory the caller
// names in the block).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace kelpo::platform {

// Where the instance with `identity` listens (any text; made safe for a file name): a socket
// in the folder kelpo-<uid> of $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp). The folder must be
// this user's own, mode 0700 and not a link; the server makes it, and neither end uses one
// that is not.
std::string local_call_socket_path(std::string_view identity);

class LocalCallServer {
  public:
    using Handler = std::function<int64_t(std::span<const uint8_t> block)>;
    // Listens through `loop`, calling `handler` on the loop's thread for each request. A stale
    // socket left by an instance that died is replaced; when a live instance already listens
    // the result is empty and `error` says why.
    //
    // Requests are read through fd watches without blocking the loop, from up to 64
    // clients at once (beyond that, the one that has waited longest for its request to arrive
    // is closed). The block passed to the handler is valid during the
    // call only. The handler may run a nested loop: further requests are answered meanwhile, and
    // the server may even be destroyed (the pending answers are then dropped). A request larger
    // than 1 MiB, or one not complete within 10 seconds, is dropped with its connection.
    static std::unique_ptr<LocalCallServer> listen(std::string_view identity, EventLoop& loop,
                                                   Handler handler, std::string* error = nullptr);
    virtual ~LocalCallServer() = default; // stops listening and removes the socket file
};

// Sends `block` to the instance with `identity` and waits up to `timeout` for its answer.
// Empty when no instance listens, the block is larger than 1 MiB, or the exchange fails. Needs
// no event loop (and no Qt): it blocks the calling thread. A call to a server of this process
// made on that server's own thread goes to its handler directly (the thread could not serve
// the socket while it waits).
std::optional<int64_t> local_call(std::string_view identity, std::span<const uint8_t> block,
                                  std::chrono::milliseconds timeout);

} // namespace kelpo::platform
