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
    uint8_t key = 0; // the key-press code of a KeyPress event
};
namespace clip_event {
enum : uint32_t {
    Load = 0x1,
    EnterFrame = 0x2,
    Unload = 0x4,
    MouseMove = 0x8,
    MouseDown = 0x10,
    MouseUp = 0x20,
    KeyDown = 0x40,
    KeyUp = 0x80,
    Initialize = 0x200,
    Press = 0x400,
    Release = 0x800,
    ReleaseOutside = 0x1000,
    RollOver = 0x2000,
    RollOut = 0x4000,
    DragOver = 0x8000,
    DragOut = 0x10000,
    KeyPress = 0x20000,
    Construct = 0x40000,
    // The events that make a clip take the pointer like a button.
    Pointer = Press | Release | ReleaseOutside | RollOver | RollOut | DragOver | DragOut,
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
