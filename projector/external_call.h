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

struct ExternalCallRequest {
    std::string mapping;
    std::string function;
    std::vector<std::string> arguments;
};

// Results of the call other than a length.
inline constexpr int64_t kExternalCallNoEngine = 0;
inline constexpr int64_t kExternalCallBadRequest = -1;
// A reply is written only when the text, its NUL and 4 more bytes fit in this many bytes.
inline constexpr size_t kExternalReplyLimit = 65536;

// Nothing when the block is empty, a string runs past its end, or the function name is
// empty. The list of strings ends at the empty string or at the block's end.
std::optional<ExternalCallRequest> parse_external_call(std::span<const uint8_t> block);

// Writes the reply into `mapping`: the text with its NUL when it fits both the limit and the
// mapping, else a single NUL (nothing at all into an empty mapping).
void write_external_reply(std::span<uint8_t> mapping, std::string_view text);

// Opens the caller's mapping by name and writes the reply; a mapping that cannot be opened is
// skipped.
void send_external_reply(std::string_view mapping_name, std::string_view text);

} // namespace kelpo::projector
