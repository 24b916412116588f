/*
 * Splits a tag sequence into Tags that point into the caller's buffer without copying, ending at
 * the End tag, when visit asks, or at a truncated header or body.
 */
#include "player/tag_walker.h"

#include "player/bit_reader.h"

namespace kelpo::player {

bool walk_tags(const uint8_t* data, size_t size, const std::function<bool(const Tag&)>& visit) {
    BitReader reader(data, size);
    while (reader.remaining() >= 2) {
        uint16_t word = reader.u16();
        Tag tag;
        tag.code = uint16_t(word >> 6);
        // For example, the word 0x0243 gives code 9 and length 3.
        size_t length = word & 0x3F;
        if (length == 0x3F) length = reader.u32();
        if (reader.overrun() || length > reader.remaining()) return false;
        tag.data = reader.here();
        tag.size = length;
        reader.skip(length);
        if (tag.code == 0) return true;
        if (!visit(tag)) return true;
    }
    return true;
}

} // namespace kelpo::player
