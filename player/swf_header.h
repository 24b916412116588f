// The fixed header at the start of every SWF movie, and the small header reader that looks at
// a movie file without playing it (natural size, rate, frame count, background colour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelpo::player {

// A movie that cannot be read: the message says why.
class MovieError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SwfHeader {
    bool compressed = false;
    int version = 0;
    uint32_t file_length = 0;                           // as declared, header included
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0; // twips
    double frame_rate = 0;                              // frames a second (8.8 fixed point)
    int frame_count = 0;
    size_t tags_offset = 0; // where the first tag starts in the uncompressed movie

    int width_pixels() const { return (x_max - x_min) / 20; }
    int height_pixels() const { return (y_max - y_min) / 20; }
};

// Movies larger than this (declared, uncompressed) are refused rather than inflated.
inline constexpr uint32_t max_movie_length = 256u * 1024 * 1024;

// The movie uncompressed (the 8-byte file header followed by the body, as in a plain movie)
// together with its header. Throws MovieError for anything that is not a readable movie.
struct UncompressedMovie {
    SwfHeader header;
    std::vector<uint8_t> bytes;
};
UncompressedMovie uncompress_movie(const uint8_t* data, size_t size);

// What a caller outside the player wants to know about a movie file.
struct MovieInfo {
    SwfHeader header;
    int32_t background = -1; // 0xRRGGBB of the first SetBackgroundColor, -1 when none
};

// Reads the header of a movie in memory. A stand-alone projector that carries a movie at its
// end (the movie, then its length as 4 little-endian bytes) is accepted too.
std::optional<MovieInfo> read_movie_info(const uint8_t* data, size_t size);
std::optional<MovieInfo> read_movie_info_file(const std::string& path);

// The whole content of a file; MovieError when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);

} // namespace kelpo::player
