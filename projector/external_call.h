// The call other programs make into a running projector: a data block of NUL-terminated
// strings (the name of a shared-memory mapping the caller made, the name of a global script
// function, its string arguments, then an empty string), answered with the length of the
// result text, which goes into the caller's mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::projector {

// Results of the call other than a length.
inline constexpr int64_t kExternalCallNoEngine = 0;
inline constexpr int64_t kExternalCallBadRequest = -1;
// A reply is written only when the text, its NUL and 4 more bytes fit in this many bytes.
inline constexpr size_t kExternalReplyLimit = 65536;

// (The block itself is read by platform/call_block.h.)

// The bytes a reply puts at the start of a mapping of `mapping_size` bytes: the text with its
// NUL when it fits both the limit and the mapping, else a single NUL (nothing at all for an
// empty mapping).
std::vector<uint8_t> external_reply_bytes(std::string_view text, size_t mapping_size);

// Opens the caller's mapping by name and writes the reply through its descriptor (the caller
// may shrink its mapping meanwhile); a mapping that cannot be opened is skipped.
void send_external_reply(std::string_view mapping_name, std::string_view text);

} // namespace kelpo::projector
