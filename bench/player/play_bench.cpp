// Frames per second of the whole player on a busy movie: a 550×400 stage with 1,000 shapes
// (squares, outlined discs, gradient bars and sprites holding a disc and a bar, a fifth of
// them half transparent), every one of them moved and turned by a PlaceObject2 in every frame.
// One iteration is one frame as a window shows it: the timeline tick, the stage description
// and the stage drawn into an image kept from frame to frame.
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

#include "bench/player/busy_stage.h"
#include "player/movie.h"
#include "player/player.h"
#include "player/stage_renderer.h"
#include "tests/player/swf_writer.h"

namespace kelpo::bench {
namespace {

using player::testing::Bytes;
using player::testing::put16;
using player::testing::SwfWriter;

constexpr int shape_count = 1000;
constexpr int frame_count = 120;

// A MATRIX record with scale, rotation and translation (twips).
Bytes matrix_record(double a, double b, double c, double d, int tx, int ty) {
    player::testing::BitWriter m;
    auto fixed = [](double v) { return int32_t(std::lround(v * 65536)); };
    auto put_signed = [&m](int32_t v, int bits) { m.put(uint32_t(v) & ((1u << bits) - 1), bits); };
    int32_t fa = fixed(a), fb = fixed(b), fc = fixed(c), fd = fixed(d);
    int scale_bits = player::test::BitWriter::width({fa, fd}),
        turn_bits = player::test::BitWriter::width({fb, fc});
    int move_bits = player::test::BitWriter::width({tx, ty});
    m.put(1, 1).put(uint32_t(scale_bits), 5);
    put_signed(fa, scale_bits), put_signed(fd, scale_bits);
    m.put(1, 1).put(uint32_t(turn_bits), 5);
    put_signed(fb, turn_bits), put_signed(fc, turn_bits);
    m.put(uint32_t(move_bits), 5);
    put_signed(tx, move_bits), put_signed(ty, move_bits);
    return m.bytes();
}

// CXFORMWITHALPHA that only scales alpha (by 160/256).
Bytes half_transparent() {
    player::testing::BitWriter cx;
    cx.put(0, 1).put(1, 1).put(10, 4);
    for (uint32_t mult : {256u, 256u, 256u, 160u}) cx.put(mult, 10);
    return cx.bytes();
}

struct Motion {
    uint16_t character;
    double x, y, angle, spin, phase;
};

// PlaceObject2: a new character (frame 1) or a move of the one at `depth`.
Bytes place_tag(const Motion& m, uint16_t depth, int frame, bool transparent) {
    double angle = m.angle + m.spin * frame;
    double sway = m.phase + frame * 0.05;
    int tx = int(m.x + 300 * std::cos(sway)), ty = int(m.y + 300 * std::sin(sway));
    Bytes body;
    bool first = frame == 0;
    body.push_back(uint8_t(0x04 | (first ? 0x02 : 0x01) | (first && transparent ? 0x08 : 0)));
    put16(body, depth);
    if (first) put16(body, m.character);
    Bytes matrix =
        matrix_record(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), tx, ty);
    body.insert(body.end(), matrix.begin(), matrix.end());
    if (first && transparent) {
        Bytes cx = half_transparent();
        body.insert(body.end(), cx.begin(), cx.end());
    }
    return body;
}

Bytes animated_movie() {
    SwfWriter movie(8);
    movie.tag(shapes::define_shape3, square_body());
    movie.tag(shapes::define_shape3, disc_body());
    movie.tag(shapes::define_shape3, gradient_bar_body());
    SwfWriter sprite(8);
    sprite.tag(26, place_tag({shapes::disc, 0, 0, 0, 0, 0}, 1, 0, false));
    sprite.tag(26, place_tag({shapes::bar, 0, 300, 0, 0, 0}, 2, 0, false));
    sprite.show_frame();
    movie.sprite(shapes::sprite, sprite);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 550 * 20), y(0, 400 * 20), turn(-1, 1);
    std::vector<Motion> motions;
    for (int i = 0; i < shape_count; ++i)
        motions.push_back({uint16_t(1 + i % 4), x(random), y(random), turn(random) * 3.14159,
                           0.026 * turn(random), turn(random) * 3.14159});
    for (int frame = 0; frame < frame_count; ++frame) {
        for (int i = 0; i < shape_count; ++i)
            movie.tag(26, place_tag(motions[size_t(i)], uint16_t(i + 1), frame, i % 5 == 0));
        movie.show_frame();
    }
    return movie.finish();
}

void PlayAnimatedMovie(benchmark::State& state) {
    Bytes bytes = animated_movie();
    player::Player player;
    std::shared_ptr<const player::Movie> movie = player::read_movie(bytes.data(), bytes.size());
    player.load(movie);
    QImage image(550, 400, QImage::Format_ARGB32_Premultiplied);
    QTransform to_device = QTransform::fromScale(0.05, 0.05);
    for (auto _ : state) {
        player.tick();
        player::Stage stage = player.stage();
        QPainter painter(&image);
        player::render_stage(*movie->dictionary, stage, painter, to_device);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Process time: Qt's raster engine hands some fills to threads of its own.
BENCHMARK(PlayAnimatedMovie)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
} // namespace kelpo::bench
