// The request block of a call from another program: the name of the shared mapping for the
// reply, the name of the script function, then its arguments, each NUL-terminated, and an
// empty string at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelpo::platform {

struct CallRequest {
    std::string mapping;
    std::string function;
    std::vector<std::string> arguments;
};

// An empty argument cannot be carried (the empty string ends the list): it is left out.
std::vector<uint8_t> build_call_block(const CallRequest& request);

// The request in `block`; empty for a malformed one: an empty block, a mapping or function
// name without its NUL, or an empty function name. The arguments run up to the empty string
// or to the end of the block (a sender may leave the final empty string out); an argument
// without its NUL makes the block malformed too, as nothing is read past its end.
std::optional<CallRequest> parse_call_block(std::span<const uint8_t> block);

} // namespace kelpo::platform
