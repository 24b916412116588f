// What both ends of a local call share: the per-user socket folder and the framing. A request
// is a 4-byte little-endian length and that many bytes (at most max_block); the answer is an
// 8-byte little-endian signed number. One request per connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kelpo::platform {

constexpr size_t local_call_max_block = 1 << 20;

// The per-user folder the sockets live in: kelpo-<uid> in $XDG_RUNTIME_DIR, else in $TMPDIR,
// else in /tmp.
std::string local_call_directory();

// True when `folder` is a directory (not a link) of this user that nobody else may enter or
// change; with `create`, a missing one is made with mode 0700 first. On false, `error` (when
// given) says why.
bool check_private_directory(const std::string& folder, bool create, std::string* error);

// Servers of this process, by socket path. A call made on the thread a server of this process
// runs on cannot go through the socket (that thread would wait for itself), so it goes to the
// server's handler directly, as a message sent to a window of one's own thread is handled at
// once. The server registers a handler that is safe to call while it exists.
using DirectHandler = std::function<int64_t(std::span<const uint8_t>)>;
void register_direct_handler(const std::string& path, DirectHandler handler);
void unregister_direct_handler(const std::string& path);

inline std::array<uint8_t, 8> encode_answer(int64_t answer) {
    std::array<uint8_t, 8> bytes;
    auto value = static_cast<uint64_t>(answer);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

inline int64_t decode_answer(const std::array<uint8_t, 8>& bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size(); ++i) value |= uint64_t{bytes[i]} << (8 * i);
    return static_cast<int64_t>(value);
}

inline std::array<uint8_t, 4> encode_length(uint32_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

inline uint32_t decode_length(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

} // namespace kelpo::platform
