// The seam between the timeline and the renderer: what is on the stage after a frame, as a
// tree of placed characters, and where their definitions are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelpo::player {

// A 2×3 affine matrix in twips (1/20 pixel) as SWF's MATRIX record gives it:
// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// SWF's colour transform: channel' = channel · mult / 256 + add, clamped to 0..255.
struct ColorTransform {
    int16_t mult_r = 256, mult_g = 256, mult_b = 256, mult_a = 256;
    int16_t add_r = 0, add_g = 0, add_b = 0, add_a = 0;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One definition tag kept from the movie: its code and body (without the tag header).
struct Definition {
    uint16_t tag_code = 0;
    std::vector<uint8_t> body;
};

// The movie's characters by id (DefineShape*, DefineBits*, DefineText*, DefineEditText,
// DefineFont*, DefineButton*, DefineSprite ...), plus JPEGTables when the movie has one.
struct Dictionary {
    std::vector<std::shared_ptr<const Definition>> by_id; // index = character id; null = none
    std::vector<uint8_t> jpeg_tables;
    int swf_version = 0;
    // Owned by the renderer: what it derives from the definitions (parsed shapes, decoded
    // bitmaps) and keeps from frame to frame.
    mutable std::shared_ptr<void> render_cache;
    const Definition* find(uint16_t id) const {
        return id < by_id.size() ? by_id[id].get() : nullptr;
    }
};

// A character placed on the stage or inside a sprite, with the transforms of its placement.
// Sprites (and buttons, in their current state) carry the items of their own display list.
struct RenderItem {
    uint16_t character_id = 0;
    int depth = 0;
    int clip_depth = 0; // non-zero: a mask for the items above it up to this depth
    uint16_t ratio = 0; // morph ratio
    Matrix matrix;
    ColorTransform color;
    bool visible = true;
    uint8_t blend_mode = 0; // PlaceObject3's blend mode: 0 and 1 normal, 2 layer, 3 multiply …
    std::string text;                 // the current text of a DefineEditText field
    std::vector<RenderItem> children; // by depth, lowest first
};

struct Stage {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0; // twips, from the header
    Rgba background{255, 255, 255, 255};
    std::vector<RenderItem> items; // by depth, lowest first
};

} // namespace kelpo::player
