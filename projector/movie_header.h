// The header of a movie file as the frame reads it for the natural size: a movie, or a
// stand-alone projector that carries one at its end (its last 4 bytes give the length L, and
// the movie is the L bytes that start L + 8 bytes before the end). A carried movie is copied
// into the private temp directory, read there and deleted.
#pragma once

#include "player/swf_header.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelpo::projector {

struct MovieHeaderResult {
    std::optional<player::MovieInfo> info; // nothing: no readable header
    std::string file_error;                // the copy of a carried movie failed: why
};

MovieHeaderResult read_movie_header(const std::filesystem::path& path,
                                    const std::filesystem::path& temp_dir);

} // namespace kelpo::projector
