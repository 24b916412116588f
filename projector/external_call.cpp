#include "projector/external_call.h"

#include "platform/shared_memory.h"

#include <algorithm>
#include <cstring>

namespace kelpo::projector {

std::optional<ExternalCallRequest> parse_external_call(std::span<const uint8_t> block) {
    if (block.empty()) return std::nullopt;
    std::vector<std::string> strings;
    size_t at = 0;
    while (at < block.size()) {
        auto begin = block.begin() + std::ptrdiff_t(at);
        auto nul = std::find(begin, block.end(), uint8_t(0));
        if (nul == block.end()) return std::nullopt; // unterminated
        if (nul == begin) break;                     // the closing empty string
        strings.emplace_back(begin, nul);
        at = size_t(nul - block.begin()) + 1;
    }
    if (strings.size() < 2) {
        // An empty function name: the mapping name alone, or nothing at all.
        return std::nullopt;
    }
    ExternalCallRequest request;
    request.mapping = std::move(strings[0]);
    request.function = std::move(strings[1]);
    request.arguments.assign(std::make_move_iterator(strings.begin() + 2),
                             std::make_move_iterator(strings.end()));
    return request;
}

void write_external_reply(std::span<uint8_t> mapping, std::string_view text) {
    if (mapping.empty()) return;
    bool fits = text.size() + 5 <= kExternalReplyLimit && text.size() + 1 <= mapping.size();
    if (!fits) {
        mapping[0] = 0;
        return;
    }
    std::memcpy(mapping.data(), text.data(), text.size());
    mapping[text.size()] = 0;
}

void send_external_reply(std::string_view mapping_name, std::string_view text) {
    auto mapping = platform::SharedMapping::open(mapping_name);
    if (mapping) write_external_reply(mapping->bytes(), text);
}

} // namespace kelpo::projector
