/*
 * Inflates a zlib stream in chunks of at most 1 MiB, growing the output only by what each call
 * produced. It stops at the limit, at the stream's end, when the input runs out, or on an error.
 */
#include "player/inflate.h"

#include <algorithm>
#include <zlib.h>

namespace kelpo::player {

Inflated inflate_at_most(const uint8_t* data, size_t size, size_t limit) {
    Inflated result;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        result.damaged = true;
        return result;
    }
    std::vector<uint8_t>& out = result.bytes;
    stream.next_in = const_cast<Bytef*>(data);
    // zlib's input count is 32 bits, so input beyond UINT32_MAX is never read.
    stream.avail_in = uInt(std::min<size_t>(size, UINT32_MAX));
    int status = Z_OK;
    while (status == Z_OK && out.size() < limit) {
        size_t before = out.size();
        size_t chunk = std::min<size_t>(limit - before, 1u << 20);
        out.resize(before + chunk);
        stream.next_out = out.data() + before;
        stream.avail_out = uInt(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        // Trims the part of the chunk that inflate left unused.
        out.resize(before + chunk - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break; // the data ran out
    }
    inflateEnd(&stream);
    // Z_BUF_ERROR counts as a short stream rather than damage.
    result.damaged = status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR;
    return result;
}

} // namespace kelpo::player
