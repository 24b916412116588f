/*
 * Builds a reply's bytes and writes them at the start of the caller's shared-memory mapping.
 */
#include "projector/external_call.h"

#include "platform/shared_memory.h"

namespace kelpo::projector {

std::vector<uint8_t> external_reply_bytes(std::string_view text, size_t mapping_size) {
    if (mapping_size == 0) return {};
    // The 5 counts the NUL and 4 more bytes; a 9-byte text also needs a mapping of at least 10
    // bytes.
    bool fits = text.size() + 5 <= kExternalReplyLimit && text.size() + 1 <= mapping_size;
    if (!fits) return {0};
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

void send_external_reply(std::string_view mapping_name, std::string_view text) {
    auto mapping = platform::SharedMapping::open(mapping_name);
    if (mapping) mapping->store(0, external_reply_bytes(text, mapping->bytes().size()));
}

} // namespace kelpo::projector
