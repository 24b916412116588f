// The definitions of the busy stage the player's benchmarks draw: solid squares, curved discs
// with outlines, gradient bars and a sprite holding a disc and a bar (DefineShape3 bodies,
// shapes centred on their origin).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/player/render_swf_writer.h"

namespace kelpo::bench {

namespace shapes {
inline constexpr uint16_t square = 1, disc = 2, bar = 3, sprite = 4;
inline constexpr uint16_t define_shape3 = 32;
} // namespace shapes

inline std::vector<uint8_t> square_body() {
    using namespace player;
    using namespace player::test;
    return shape_body(shapes::square, shapes::define_shape3, {Rgba{200, 80, 20, 255}},
                      [](ShapeRecords& s) { s.style(0, 1).rect(0, 0, 600, 600); });
}

inline std::vector<uint8_t> disc_body(player::Rgba fill, player::Rgba line) {
    using namespace player;
    using namespace player::test;
    BitWriter out;
    out.u16(shapes::disc), out.rect(-400, -400, 400, 400);
    solid_fills(out, {fill}, true);
    out.u8(1), out.u16(40), out.rgba(line);
    ShapeRecords s(out, 1, 1);
    s.style(0, 1, 1).move(0, -400).curve(400, -400, 400, 0).curve(400, 400, 0, 400);
    s.curve(-400, 400, -400, 0).curve(-400, -400, 0, -400);
    s.end();
    return out.bytes;
}

inline std::vector<uint8_t> disc_body() {
    return disc_body({30, 120, 220, 180}, {0, 0, 0, 255});
}

inline std::vector<uint8_t> gradient_bar_body() {
    using namespace player;
    using namespace player::test;
    BitWriter out;
    out.u16(shapes::bar), out.rect(-600, -150, 600, 150);
    out.u8(1), out.u8(0x10), out.matrix(1200.0 / 32768, 1, 0, 0);
    out.ubits(0, 4), out.ubits(3, 4);
    out.u8(0), out.rgba({255, 0, 0, 255}), out.u8(128), out.rgba({0, 255, 0, 200});
    out.u8(255), out.rgba({0, 0, 255, 255});
    out.u8(0);
    ShapeRecords s(out, 1, 0);
    s.style(0, 1).rect(-600, -150, 600, 150);
    s.end();
    return out.bytes;
}

} // namespace kelpo::bench
