#include "hostobj/system/stream_zlib.h"

#include <algorithm>
#include <zlib.h>

namespace kelpo {

namespace {

constexpr size_t kBlock = 4096;

// A z_stream ended by the matching End call when it goes away.
template <bool Deflating> struct ZStream {
    z_stream z{};
    bool ready = false;
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    explicit ZStream(int level = 0) {
        if constexpr (Deflating)
            ready = deflateInit(&z, level) == Z_OK;
        else
            ready = inflateInit(&z) == Z_OK;
    }
    ~ZStream() {
        if (!ready) return;
        if constexpr (Deflating)
            deflateEnd(&z);
        else
            inflateEnd(&z);
    }
    // Runs one step with the input left and a fresh output block; appends what it produced.
    // Returns zlib's code, or Z_MEM_ERROR once `out` would pass `limit`.
    int step(std::string& out, int flush, uint64_t limit) {
        char block[kBlock];
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = kBlock;
        int rc = Deflating ? deflate(&z, flush) : inflate(&z, flush);
        size_t produced = kBlock - z.avail_out;
        if (produced > limit - std::min<uint64_t>(out.size(), limit)) return Z_MEM_ERROR;
        out.append(block, produced);
        return rc;
    }
};

// Hands the input to zlib in pieces zlib's 32-bit counters can hold.
void feed(z_stream& z, std::string_view& rest) {
    if (z.avail_in != 0 || rest.empty()) return;
    size_t n = std::min<size_t>(rest.size(), 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    z.avail_in = static_cast<uInt>(n);
    rest.remove_prefix(n);
}

} // namespace

std::optional<std::string> zlib_compress(std::string_view data, int level, uint64_t limit) {
    ZStream<true> d(level);
    if (!d.ready) return std::nullopt;
    std::string out;
    for (;;) {
        feed(d.z, data);
        int flush = data.empty() ? Z_FINISH : Z_NO_FLUSH;
        int rc = d.step(out, flush, limit);
        if (rc == Z_STREAM_END) return out;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    }
}

std::optional<std::string> zlib_uncompress(std::string_view data, uint64_t limit) {
    ZStream<false> i;
    if (!i.ready) return std::nullopt;
    std::string out;
    for (;;) {
        feed(i.z, data);
        uInt before = i.z.avail_in;
        int rc = i.step(out, Z_NO_FLUSH, limit);
        if (rc == Z_STREAM_END) return out;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        // No input left and nothing more to come out: the stream ended early.
        if (data.empty() && i.z.avail_in == 0 && i.z.avail_out != 0) return std::nullopt;
        if (rc == Z_BUF_ERROR && before == i.z.avail_in && data.empty()) return std::nullopt;
    }
}

uint32_t zlib_crc32(std::string_view data) {
    uLong crc = crc32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<uint32_t>(crc);
}

} // namespace kelpo
