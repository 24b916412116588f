/*
 * Turns the bytes of a SWF file into an uncompressed movie and reads its fixed header.
 * uncompress_movie checks the signature and declared length, inflates a compressed body no further
 * than that length, then reads the frame rectangle, rate and count to find where the tags start.
 * read_movie_info also finds the first SetBackgroundColor by walking the tags, and looks for a
 * movie appended to a projector. It and read_movie_info_file give nullopt where uncompress_movie
 * would throw MovieError.
 */
#include "player/swf_header.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "player/bit_reader.h"
#include "player/inflate.h"
#include "player/tag_walker.h"

namespace kelpo::player {
namespace {

bool has_signature(const uint8_t* data, size_t size) {
    // Eight bytes are needed for the signature, version and declared length; 'F' marks a plain
    // body and 'C' a compressed one.
    return size >= 8 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S';
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void read_fixed_header(SwfHeader& header, const std::vector<uint8_t>& bytes) {
    // The frame rectangle starts right after the 8-byte file header, as a 5-bit field width
    // followed by four signed values of that width.
    BitReader reader(bytes.data() + 8, bytes.size() - 8);
    int bits = int(reader.ubits(5));
    header.x_min = reader.sbits(bits);
    header.x_max = reader.sbits(bits);
    header.y_min = reader.sbits(bits);
    header.y_max = reader.sbits(bits);
    reader.align();
    // The rate is 8.8 fixed point, so a raw 6144 gives 24 frames a second.
    header.frame_rate = reader.u16() / 256.0;
    header.frame_count = reader.u16();
    if (reader.overrun()) throw MovieError("the movie header is incomplete");
    // With a field width of 15 the rectangle takes 65 bits, which align to 9 bytes; adding rate
    // and count gives 13, so the tags start at 21.
    header.tags_offset = 8 + reader.position();
}

} // namespace

UncompressedMovie uncompress_movie(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 'Z' && data[1] == 'W' && data[2] == 'S')
        throw MovieError("LZMA-compressed movies are not supported");
    if (!has_signature(data, size)) throw MovieError("not a SWF movie");
    UncompressedMovie movie;
    SwfHeader& header = movie.header;
    header.compressed = data[0] == 'C';
    header.version = data[3];
    header.file_length = le32(data + 4);
    // The smallest possible movie holds the 8-byte header, a one-byte rectangle, and the rate and
    // frame count.
    if (header.file_length < 8 + 1 + 4) throw MovieError("the declared movie length is too small");
    if (header.file_length > max_movie_length)
        throw MovieError("the declared movie length is too large");
    if (header.compressed) {
        movie.bytes.assign(data, data + 8);
        // A stream that ends early leaves a shorter movie; one that would grow past the
        // declared length is cut there.
        Inflated inflated = inflate_at_most(data + 8, size - 8, header.file_length - 8);
        // A damaged stream that still yielded bytes is kept, so a partly corrupt movie plays as
        // far as it inflated.
        if (inflated.damaged && inflated.bytes.empty())
            throw MovieError("the compressed movie data is corrupt");
        std::vector<uint8_t> body = std::move(inflated.bytes);
        movie.bytes.insert(movie.bytes.end(), body.begin(), body.end());
    } else {
        // A plain movie longer than its declared length keeps only the declared part; a shorter
        // one plays as far as it goes.
        movie.bytes.assign(data, data + std::min<size_t>(size, header.file_length));
    }
    read_fixed_header(header, movie.bytes);
    return movie;
}

std::optional<MovieInfo> read_movie_info(const uint8_t* data, size_t size) {
    // Data that does not start like a movie is read as a projector: its last 4 bytes give the
    // length of the movie that ends just before them. The recursion happens only when that slice
    // starts with a signature, so it cannot loop.
    if (!has_signature(data, size) && size >= 12) {
        uint32_t length = le32(data + size - 4);
        if (length >= 8 && length <= size - 4 && has_signature(data + size - 4 - length, length))
            return read_movie_info(data + size - 4 - length, length);
        return std::nullopt;
    }
    try {
        UncompressedMovie movie = uncompress_movie(data, size);
        MovieInfo info{movie.header, -1};
        walk_tags(movie.bytes.data() + movie.header.tags_offset,
                  movie.bytes.size() - movie.header.tags_offset, [&](const Tag& tag) {
                      // Tag 9 is SetBackgroundColor. Its first three bytes are packed as RGB, and
                      // returning false ends the walk at the first one.
                      if (tag.code != 9) return true;
                      if (tag.size >= 3)
                          info.background = tag.data[0] << 16 | tag.data[1] << 8 | tag.data[2];
                      return false;
                  });
        return info;
    } catch (const MovieError&) {
        return std::nullopt;
    }
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MovieError("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // bad() tells a read failure apart from the normal end of the file.
    if (in.bad()) throw MovieError("cannot read " + path);
    return bytes;
}

std::optional<MovieInfo> read_movie_info_file(const std::string& path) {
    try {
        std::vector<uint8_t> bytes = read_file_bytes(path);
        return read_movie_info(bytes.data(), bytes.size());
    } catch (const MovieError&) {
        return std::nullopt;
    }
}

} // namespace kelpo::player
