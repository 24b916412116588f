/*
 * Reads a file's movie header to get the natural size. A file that itself starts with a movie
 * signature is read directly from memory. Otherwise its tail is checked for a carried movie, which
 * is written to a copy in the temp directory, read from that copy and then removed. If the file
 * cannot be read, or holds neither form, the result has no info.
 */
#include "projector/movie_header.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kelpo::projector {
namespace {

bool starts_as_movie(const uint8_t* p) {
    // Either first letter, 'F' or 'C', is accepted before "WS".
    return (p[0] == 'F' || p[0] == 'C') && p[1] == 'W' && p[2] == 'S';
}

std::string error_text(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

} // namespace

MovieHeaderResult read_movie_header(const std::filesystem::path& path,
                                    const std::filesystem::path& temp_dir) {
    MovieHeaderResult result;
    std::vector<uint8_t> bytes;
    try {
        bytes = player::read_file_bytes(path.string());
    } catch (const player::MovieError&) {
        return result;
    }
    if (bytes.size() >= 3 && starts_as_movie(bytes.data())) {
        result.info = player::read_movie_info(bytes.data(), bytes.size());
        return result;
    }
    if (bytes.size() < 8) return result;
    const uint8_t* tail = bytes.data() + bytes.size() - 4;
    // The last 4 bytes, least significant first, give the length of the carried movie.
    uint64_t length = uint64_t(tail[0]) | uint64_t(tail[1]) << 8 | uint64_t(tail[2]) << 16 |
                      uint64_t(tail[3]) << 24;
    // Example: a 1000-byte file with a length of 200 passes (208 <= 1000), and its movie starts at
    // 1000 - 8 - 200 = 792.
    if (length < 8 || length + 8 > bytes.size()) return result;
    const uint8_t* movie = bytes.data() + (bytes.size() - 8 - length);
    if (!starts_as_movie(movie)) return result;

    std::filesystem::path copy = temp_dir / (path.stem().string() + ".swf");
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(movie), std::streamsize(length));
        out.close();
        if (!out) {
            // A failed write with no errno set is reported as an I/O error, and the partial copy
            // is removed.
            result.file_error = error_text(copy, errno ? errno : EIO);
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            return result;
        }
    }
    result.info = player::read_movie_info_file(copy.string());
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    return result;
}

} // namespace kelpo::projector
