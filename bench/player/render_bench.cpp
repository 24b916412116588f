// Frames per second of the stage renderer: a 550×400 stage with 1,000 shapes of a few kinds
// (solid squares, curved discs with outlines, gradient bars), some of them in sprites and with
// colour transforms; once standing still, once with every item turning every frame (nothing
// can come from the raster cache then).
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <random>

#include "player/stage_renderer.h"
#include "tests/player/render_swf_writer.h"

namespace kelpo::bench {
namespace {

using namespace kelpo::player;
using namespace kelpo::player::test;

std::vector<uint8_t> disc_with_outline(uint16_t id, Rgba fill, Rgba line) {
    BitWriter out;
    out.u16(id), out.rect(-400, -400, 400, 400);
    solid_fills(out, {fill}, true);
    out.u8(1), out.u16(40), out.rgba(line);
    ShapeRecords s(out, 1, 1);
    s.style(0, 1, 1).move(0, -400).curve(400, -400, 400, 0).curve(400, 400, 0, 400);
    s.curve(-400, 400, -400, 0).curve(-400, -400, 0, -400);
    s.end();
    return out.bytes;
}

std::vector<uint8_t> gradient_bar(uint16_t id) {
    BitWriter out;
    out.u16(id), out.rect(-600, -150, 600, 150);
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

Scene busy_stage() {
    Scene scene;
    scene.stage.x_max = 550 * 20;
    scene.stage.y_max = 400 * 20;
    scene.define(1, 32, shape_body(1, 32, {Rgba{200, 80, 20, 255}}, [](ShapeRecords& s) {
                     s.style(0, 1).rect(0, 0, 600, 600);
                 }));
    scene.define(2, 32, disc_with_outline(2, {30, 120, 220, 180}, {0, 0, 0, 255}));
    scene.define(3, 32, gradient_bar(3));
    scene.define(4, 39, {4, 0, 1, 0}); // a sprite holding a disc and a bar
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 550 * 20), y(0, 400 * 20), turn(-1, 1);
    for (int i = 0; i < 1000; ++i) {
        uint16_t id = uint16_t(1 + i % 4);
        RenderItem& item = scene.place(id, i + 1);
        double angle = turn(random) * 3.14159;
        item.matrix = {std::cos(angle), std::sin(angle), -std::sin(angle),
                       std::cos(angle), x(random),       y(random)};
        if (i % 5 == 0) item.color.mult_a = 160;
        if (id == 4) {
            RenderItem disc, bar;
            disc.character_id = 2;
            bar.character_id = 3;
            bar.depth = 1;
            bar.matrix.ty = 300;
            item.children = {disc, bar};
        }
    }
    return scene;
}

void render_frames(benchmark::State& state, bool turning) {
    Scene scene = busy_stage();
    QImage image(550, 400, QImage::Format_ARGB32_Premultiplied);
    QTransform to_device = QTransform::fromScale(0.05, 0.05);
    QTransform turn;
    turn.rotate(1.5);
    for (auto _ : state) {
        if (turning) {
            for (RenderItem& item : scene.stage.items) {
                QTransform m(item.matrix.a, item.matrix.b, item.matrix.c, item.matrix.d, 0, 0);
                m = turn * m;
                item.matrix.a = m.m11(), item.matrix.b = m.m12();
                item.matrix.c = m.m21(), item.matrix.d = m.m22();
            }
        }
        QPainter painter(&image);
        render_stage(scene.dictionary, scene.stage, painter, to_device);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void RenderStillStage(benchmark::State& state) {
    render_frames(state, false);
}
BENCHMARK(RenderStillStage)->Unit(benchmark::kMillisecond);

void RenderTurningStage(benchmark::State& state) {
    render_frames(state, true);
}
BENCHMARK(RenderTurningStage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelpo::bench
