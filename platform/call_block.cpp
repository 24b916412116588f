/*
 * Serialises and parses the call request block. build_call_block appends each string with its NUL.
 * parse_call_block walks the same layout with a cursor that next_string advances past each NUL.
 */
#include "platform/call_block.h"

#include <algorithm>

namespace kelpo::platform {

namespace {

// Adds the text followed by its terminating NUL.
void append(std::vector<uint8_t>& block, const std::string& text) {
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
}

// The NUL-terminated string at `at`, moving `at` past its NUL; empty when there is no NUL.
std::optional<std::string> next_string(std::span<const uint8_t> block, size_t& at) {
    // An `at` equal to the block size gives an empty range and so nullopt.
    auto begin = block.begin() + static_cast<std::ptrdiff_t>(at);
    auto end = std::find(begin, block.end(), uint8_t{0});
    if (end == block.end()) return std::nullopt;
    at = static_cast<size_t>(end - block.begin()) + 1;
    return std::string(begin, end);
}

} // namespace

// For example, mapping "m", function "f" and arguments {"a", "", "b"} give "m\0f\0a\0b\0\0", with
// the empty argument dropped.
std::vector<uint8_t> build_call_block(const CallRequest& request) {
    std::vector<uint8_t> block;
    append(block, request.mapping);
    append(block, request.function);
    for (const std::string& argument : request.arguments) {
        if (!argument.empty()) append(block, argument);
    }
    // This extra NUL is the empty string that ends the argument list.
    block.push_back(0);
    return block;
}

std::optional<CallRequest> parse_call_block(std::span<const uint8_t> block) {
    size_t at = 0;
    CallRequest request;
    auto mapping = next_string(block, at);
    // The function name is read only when the mapping name ended with its NUL.
    auto function = mapping ? next_string(block, at) : std::nullopt;
    if (!function || function->empty()) return std::nullopt;
    request.mapping = std::move(*mapping);
    request.function = std::move(*function);
    // Reaching the block's end without the final empty string still yields a valid request.
    while (at < block.size()) {
        auto argument = next_string(block, at);
        if (!argument) return std::nullopt;
        if (argument->empty()) break;
        request.arguments.push_back(std::move(*argument));
    }
    return request;
}

} // namespace kelpo::platform
