// A movie as read from its file: header, dictionary of characters, and the control tags of the
// root timeline and of every sprite, frame by frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/render_list.h"
#include "player/swf_header.h"
#include "player/tag_walker.h"

namespace kelpo::player {

namespace tag {
enum : uint16_t {
    End = 0,
    ShowFrame = 1,
    PlaceObject = 4,
    RemoveObject = 5,
    JpegTables = 8,
    SetBackgroundColor = 9,
    DoAction = 12,
    DefineButton = 7,
    DefineButton2 = 34,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineEditText = 37,
    DefineSprite = 39,
    FrameLabel = 43,
    ExportAssets = 56,
    DoInitAction = 59,
    PlaceObject3 = 70,
};
}

// The control tags between two ShowFrame tags. Tag data points into Movie::bytes.
struct Frame {
    std::vector<Tag> tags;
    std::string label;
};

struct Timeline {
    std::vector<Frame> frames;
    int declared_frames = 0;

    int frame_count() const { return int(frames.size()); }
    int frame_of_label(const std::string& label) const; // 1-based, 0 when none (no case)
};

struct Movie {
    SwfHeader header;
    std::vector<uint8_t> bytes; // the whole movie uncompressed; tags point into it
    std::shared_ptr<Dictionary> dictionary = std::make_shared<Dictionary>();
    Timeline root;
    std::map<uint16_t, Timeline> sprites;
    std::map<std::string, uint16_t> exports; // export name (lower case) -> character id
    std::string url;
    Rgba background{255, 255, 255, 255};
    bool has_background = false;

    const Timeline* sprite(uint16_t id) const {
        auto found = sprites.find(id);
        return found == sprites.end() ? nullptr : &found->second;
    }
};

// Reads a movie from memory (plain or compressed). Throws MovieError when it is not a movie.
std::shared_ptr<Movie> read_movie(const uint8_t* data, size_t size, std::string url = {});
std::shared_ptr<Movie> read_movie_file(const std::string& path);

std::string lower_ascii(std::string text);

} // namespace kelpo::player
