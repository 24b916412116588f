// The records of the display-list tags: PlaceObject (1-3), RemoveObject (1-2), and the
// placement transforms inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/bit_reader.h"
#include "player/render_list.h"
#include "player/tag_walker.h"

namespace kelpo::player {

// Actions a placement attaches to a clip for its events (onClipEvent blocks).
struct ClipAction {
    uint32_t events = 0; // bit 0 load, 1 enterFrame, 2 unload, ...
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
namespace clip_event {
enum : uint32_t {
    Load = 0x1,
    EnterFrame = 0x2,
    Unload = 0x4,
    Initialize = 0x200,
    Construct = 0x40000
};
}

struct PlaceRecord {
    bool move = false; // modifies what is at the depth already
    int depth = 0;     // tag depth (0..65535)
    std::optional<uint16_t> character;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> color;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<int> clip_depth;
    std::vector<ClipAction> actions;
};

Matrix read_matrix(BitReader& reader);
ColorTransform read_color_transform(BitReader& reader, bool with_alpha);

// Reads a PlaceObject, PlaceObject2 or PlaceObject3 tag; nullopt when it is malformed.
std::optional<PlaceRecord> read_place(const Tag& tag, int swf_version);
// The depth a RemoveObject or RemoveObject2 tag empties; nullopt when malformed.
std::optional<int> read_remove(const Tag& tag);

} // namespace kelpo::player
