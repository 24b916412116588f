// Steps through a sequence of SWF tags (the movie body or a sprite's), each a record header
// (10-bit code, 6-bit length, or 0x3F and a 32-bit length) and its body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelpo::player {

struct Tag {
    uint16_t code = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Calls `visit` for each tag up to the End tag or the end of the data; `visit` returns false to
// stop. A tag whose declared length runs past the data ends the walk there: what came before it
// stays usable. Returns false when the walk ended at such a cut-off tag.
bool walk_tags(const uint8_t* data, size_t size, const std::function<bool(const Tag&)>& visit);

} // namespace kelpo::player
