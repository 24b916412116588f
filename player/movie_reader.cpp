/*
 * Turns the uncompressed tag stream of a movie into a Movie: a dictionary of character definitions
 * by id, the exported names, and a timeline of labelled frames for the root and for each sprite.
 * read_movie uncompresses the bytes, then MovieReader walks the root tags. A DefineSprite
 * definition makes the reader recurse into the sprite's own tags, with a nesting count limiting
 * how deep it goes. Frame tags keep pointers into the movie's byte buffer, so that buffer must
 * outlive the timelines.
 */
#include "player/movie.h"

#include <algorithm>

#include "player/bit_reader.h"

namespace kelpo::player {
namespace {

// Sprites inside sprites are not valid SWF; a little nesting is tolerated, more is refused.
constexpr int max_sprite_nesting = 4;

// Tag codes whose body begins with a 16-bit character id and is stored in the dictionary; any code
// not listed here is never stored.
bool is_definition(uint16_t code) {
    switch (code) {
    case 2:
    case 6:
    case 7:
    case 10:
    case 11:
    case 14:
    case 20:
    case 21:
    case 22:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 39:
    case 46:
    case 48:
    case 60:
    case 75:
    case 83:
    case 84:
    case 90: return true;
    default: return false;
    }
}

// Tags kept in a frame's list, to be run when that frame is shown; all other tags are either
// consumed while reading or dropped.
bool is_control(uint16_t code) {
    switch (code) {
    case tag::PlaceObject:
    case tag::PlaceObject2:
    case tag::PlaceObject3:
    case tag::RemoveObject:
    case tag::RemoveObject2:
    case tag::DoAction:
    case tag::DoInitAction:
    case tag::SetBackgroundColor:
    case 15: // StartSound
        return true;
    default: return false;
    }
}

class MovieReader {
  public:
    explicit MovieReader(Movie& movie) : movie_(movie) {}

    // Each ShowFrame closes the pending frame, so frame n (counted from 1) is frames[n-1].
    // Example: PlaceObject2, FrameLabel "a", ShowFrame, DoAction, ShowFrame gives two frames: the
    // first is labelled a and holds one tag, the second holds the DoAction.
    void read_timeline(const uint8_t* data, size_t size, Timeline& timeline, int nesting) {
        Frame pending;
        walk_tags(data, size, [&](const Tag& t) {
            if (t.code == tag::ShowFrame) {
                timeline.frames.push_back(std::move(pending));
                pending = Frame{};
            } else if (t.code == tag::FrameLabel) {
                BitReader reader(t.data, t.size);
                std::string label = reader.cstring();
                // A label cut off by the end of its tag is dropped rather than stored in part.
                if (!reader.overrun()) pending.label = label;
            } else if (is_control(t.code)) {
                pending.tags.push_back(t);
            } else if (t.code == tag::ExportAssets) {
                read_exports(t);
            } else if (t.code == tag::JpegTables) {
                movie_.dictionary->jpeg_tables.assign(t.data, t.data + t.size);
            }
            // Definitions are stored whatever the chain above did with the tag.
            if (is_definition(t.code)) define(t, nesting);
            // Only the first background colour sets the movie's; every SetBackgroundColor also
            // stays in its frame as a control tag.
            if (t.code == tag::SetBackgroundColor && t.size >= 3 && !movie_.has_background) {
                movie_.background = Rgba{t.data[0], t.data[1], t.data[2], 255};
                movie_.has_background = true;
            }
            return true;
        });
        // Control tags after the last ShowFrame still belong to a frame of their own.
        if (!pending.tags.empty()) timeline.frames.push_back(std::move(pending));
    }

  private:
    void define(const Tag& t, int nesting) {
        if (t.size < 2) return;
        // The id is little-endian: bytes 0x05 0x01 give 0x0105, which is 261.
        uint16_t id = uint16_t(t.data[0] | t.data[1] << 8);
        auto& table = movie_.dictionary->by_id;
        // The table grows to the largest id seen, and gaps stay null. A later tag with the same id
        // replaces the earlier definition.
        if (table.size() <= id) table.resize(size_t(id) + 1);
        auto definition = std::make_shared<Definition>();
        definition->tag_code = t.code;
        definition->body.assign(t.data, t.data + t.size);
        table[id] = std::move(definition);
        if (t.code == tag::DefineSprite) {
            // Throwing here ends the whole read_movie call.
            if (nesting >= max_sprite_nesting) throw MovieError("sprites nested too deeply");
            Timeline& sprite = movie_.sprites[id];
            // Resetting the entry makes a redefined sprite id start with an empty timeline instead
            // of adding to its old frames.
            sprite = Timeline{};
            BitReader reader(t.data, t.size);
            // Skips the sprite id, which was read above; the frame count follows it.
            reader.u16();
            sprite.declared_frames = reader.u16();
            // A sprite body too short for its header keeps an empty timeline.
            if (reader.overrun()) return;
            read_timeline(reader.here(), reader.remaining(), sprite, nesting + 1);
        }
    }

    // Names are stored lowercased, so lookups must lowercase too, and a later export of the same
    // name overrides the earlier one. A truncated entry ends the loop without being stored.
    void read_exports(const Tag& t) {
        BitReader reader(t.data, t.size);
        int count = reader.u16();
        for (int i = 0; i < count && !reader.overrun(); ++i) {
            uint16_t id = reader.u16();
            std::string name = reader.cstring();
            if (!reader.overrun()) movie_.exports[lower_ascii(name)] = id;
        }
    }

    Movie& movie_;
};

} // namespace

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Returns the 1-based number of the first frame with a matching label, compared without ASCII
// case, or 0 when none matches. Empty labels never match, even when an empty label is asked for.
int Timeline::frame_of_label(const std::string& label) const {
    std::string wanted = lower_ascii(label);
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].label.empty() && lower_ascii(frames[i].label) == wanted) return int(i) + 1;
    return 0;
}

// Tags start at header.tags_offset in the uncompressed bytes and run to the end of the buffer.
std::shared_ptr<Movie> read_movie(const uint8_t* data, size_t size, std::string url) {
    auto movie = std::make_shared<Movie>();
    UncompressedMovie raw = uncompress_movie(data, size);
    movie->header = raw.header;
    movie->bytes = std::move(raw.bytes);
    movie->url = std::move(url);
    movie->dictionary->swf_version = movie->header.version;
    movie->root.declared_frames = movie->header.frame_count;
    MovieReader reader(*movie);
    size_t start = movie->header.tags_offset;
    reader.read_timeline(movie->bytes.data() + start, movie->bytes.size() - start, movie->root, 0);
    return movie;
}

std::shared_ptr<Movie> read_movie_file(const std::string& path) {
    std::vector<uint8_t> bytes = read_file_bytes(path);
    return read_movie(bytes.data(), bytes.size(), path);
}

} // namespace kelpo::player
