// The movie list (resource VANTOR/ML): a flags word, a count and the entries.
//
//   flags  i32   0x1 pick one movie at random at start-up; 0x2 entries carry their bytes
//   count  i32
//   entry        extract mode: i32 kind, fixed text name, i32 length L, bytes(L)
//                reference mode: i32 kind, fixed text name
//
// Kind 1 is a movie, kind 2 a plug-in. In extract mode the bytes go to the private temp
// directory + name, plug-ins into its "Plug_Ins" subdirectory (any other kind like a movie).
// In reference mode movies resolve to the executable's directory + name and other kinds are
// skipped.
#pragma once

#include "projector/pack/pack_error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelpo::pack {

inline constexpr int32_t kMovieListRandom = 0x1;
inline constexpr int32_t kMovieListExtract = 0x2;
inline constexpr int32_t kMovieKind = 1;
inline constexpr int32_t kPlugInKind = 2;
inline constexpr char kPlugInDirectory[] = "Plug_Ins";

struct MovieEntry {
    std::string path;
    int32_t kind = kMovieKind;

    bool operator==(const MovieEntry&) const = default;
};

struct MovieList {
    int32_t flags = 0;
    std::vector<MovieEntry> entries;

    // The paths of the kind-1 entries, in list order.
    std::vector<std::string> movies() const;
};

// Reads the list, writing the files of an extract-mode list into `temp_dir`. An entry with an
// unsafe name or a file that cannot be written is reported and skipped. Throws PackError when
// the payload is truncated or malformed.
MovieList read_movie_list(std::span<const uint8_t> payload, const std::filesystem::path& temp_dir,
                          const std::filesystem::path& exe_dir, const Reporter& reporter);

struct MovieListItem {
    int32_t kind = kMovieKind;
    std::string name;
    std::vector<uint8_t> bytes; // written in extract mode only
};

// Serialises a list; the mode is flag 0x2. Throws PackError for an unsafe name or a file too
// large for the i32 length.
std::vector<uint8_t> write_movie_list(int32_t flags, const std::vector<MovieListItem>& items);

} // namespace kelpo::pack
