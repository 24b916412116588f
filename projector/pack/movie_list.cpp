/*
 * Serialises the movie list and, when reading, turns it into resolved paths. The reader checks the
 * entry count against the bytes left and consumes each entry whole. It then either resolves a
 * movie name against the executable's directory or writes the carried bytes into the temp
 * directory. Any entry whose name is unsafe or whose file cannot be written is reported and
 * skipped. The writer refuses unsafe names and oversized data.
 */
#include "projector/pack/movie_list.h"

#include "projector/pack/file_io.h"
#include "projector/pack/safe_path.h"
#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"

#include <limits>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

// The smallest entry: kind and an absent name.
constexpr size_t kMinEntryBytes = 8;

} // namespace

std::vector<std::string> MovieList::movies() const {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e.kind == kMovieKind) out.push_back(e.path);
    }
    return out;
}

MovieList read_movie_list(std::span<const uint8_t> payload, const fs::path& temp_dir,
                          const fs::path& exe_dir, const Reporter& reporter) {
    SerialReader in(payload);
    MovieList list;
    list.flags = in.i32();
    int32_t count = in.i32();
    // Each entry takes at least kMinEntryBytes, so with 100 bytes left at most 12 entries can fit;
    // a larger or negative count is refused before the loop.
    if (count < 0 || static_cast<size_t>(count) > in.remaining() / kMinEntryBytes) {
        throw PackError("Bad movie list: " + std::to_string(count) + " entries in " +
                        std::to_string(in.remaining()) + " bytes");
    }
    const bool extract = (list.flags & kMovieListExtract) != 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind = in.i32();
        std::string name = in.fixed_text();
        std::span<const uint8_t> bytes;
        // The bytes are read before the name is checked, so skipping an entry still leaves the
        // reader at the next one.
        if (extract) bytes = in.bytes_i32(in.i32());

        auto relative = safe_relative_path(name);
        if (!relative) {
            report(reporter, "Skipped a movie-list entry with an unsafe name " + quoted_name(name));
            continue;
        }
        if (!extract) {
            if (kind == kMovieKind) list.entries.push_back({(exe_dir / *relative).string(), kind});
            continue;
        }
        fs::path target =
            kind == kPlugInKind ? temp_dir / kPlugInDirectory / *relative : temp_dir / *relative;
        try {
            write_file(target, bytes);
        } catch (const PackError& e) {
            report(reporter, e.what());
            continue;
        }
        list.entries.push_back({target.string(), kind});
    }
    return list;
}

std::vector<uint8_t> write_movie_list(int32_t flags, const std::vector<MovieListItem>& items) {
    SerialWriter out;
    out.i32(flags);
    if (items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw PackError("Too many movie-list entries");
    }
    out.i32(static_cast<int32_t>(items.size()));
    const bool extract = (flags & kMovieListExtract) != 0;
    for (const auto& item : items) {
        // A name the reader would skip as unsafe, or one that cut_fixed_text would alter, is
        // refused here rather than written.
        if (!safe_relative_path(item.name) || cut_fixed_text(item.name) != item.name) {
            throw PackError("Unsuitable movie-list name " + quoted_name(item.name));
        }
        out.i32(item.kind);
        out.fixed_text(item.name);
        if (!extract) continue;
        if (item.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw PackError("Movie-list file too large: " + item.name);
        }
        out.i32(static_cast<int32_t>(item.bytes.size()));
        out.bytes(item.bytes);
    }
    // Every throw comes before take(), so a refused list yields no payload at all.
    return out.take();
}

} // namespace kelpo::pack
