// Bounded zlib inflation for the movie's compressed parts (the body of a compressed movie,
// bitmap pixels and alpha planes): output grows only as data arrives, so a short stream that
// declares a huge size costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelpo::player {

struct Inflated {
    std::vector<uint8_t> bytes; // what inflated, at most the limit
    bool damaged = false;       // the stream is corrupt (what came before it is kept)
};

// Inflates the zlib stream `data` into at most `limit` bytes. A stream that ends early or
// would pass the limit leaves what was produced up to there.
Inflated inflate_at_most(const uint8_t* data, size_t size, size_t limit);

} // namespace kelpo::player
