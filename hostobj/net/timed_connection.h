// A blocking TCP connection over IPv4 for the protocol clients that block their caller: every
// step (connecting, each send and each receive) has a time limit, and a step that runs out of
// time fails like an error does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/descriptor.h"

namespace kelpo::net {

class TimedConnection {
  public:
    explicit TimedConnection(std::chrono::milliseconds step_limit) : limit_(step_limit) {}

    // Connects to a host name or dotted address; false when it cannot be resolved, refuses or
    // does not answer in time.
    bool connect(const std::string& host, uint16_t port);
    // Sends every byte.
    bool send_all(const void* data, size_t size);
    // Receives exactly `size` bytes, however the peer splits them; false when the peer closes
    // first.
    bool receive_exact(void* out, size_t size);
    void close() { fd_ = platform::UniqueFd(); }

  private:
    // Waits until the socket can read (or write); false when the limit passes first.
    bool wait(short events) const;
    bool transfer(void* data, size_t size, bool sending);

    std::chrono::milliseconds limit_;
    platform::UniqueFd fd_;
};

// Splits "host" or "host:port" (a port of 1 to 65535 in decimal); false for a bad port or an
// empty host.
bool split_host_port(const std::string& text, uint16_t default_port, std::string& host,
                     uint16_t& port);

} // namespace kelpo::net
