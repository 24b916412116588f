// Frames per second of the stage renderer: a 550×400 stage with 1,000 shapes of a few kinds
// (solid squares, curved discs with outlines, gradient bars), some of them in sprites and with
// colour transforms; once standing still, once with every item turning every frame (nothing
// can come from the raster cache then).
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <random>

#include "bench/player/busy_stage.h"
#include "player/render/path_fill.h"
#include "player/stage_renderer.h"
#include "tests/player/render_swf_writer.h"

namespace kelpo::bench {
namespace {

using namespace kelpo::player;
using namespace kelpo::player::test;

Scene busy_stage() {
    Scene scene;
    scene.stage.x_max = 550 * 20;
    scene.stage.y_max = 400 * 20;
    scene.define(shapes::square, shapes::define_shape3, square_body());
    scene.define(shapes::disc, shapes::define_shape3, disc_body());
    scene.define(shapes::bar, shapes::define_shape3, gradient_bar_body());
    scene.define(shapes::sprite, 39, {4, 0, 1, 0}); // a sprite holding a disc and a bar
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
BENCHMARK(RenderStillStage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void RenderTurningStage(benchmark::State& state) {
    render_frames(state, true);
}
BENCHMARK(RenderTurningStage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
} // namespace kelpo::bench

namespace kelpo::bench {
namespace {

// One antialiased fill of a turning disc of 40 pixels (four quadratic curves, as shapes give
// them): Qt's own fill against the renderer's, for a translucent colour, a gradient and an
// opaque colour.
void fill_disc(benchmark::State& state, bool own) {
    QPainterPath disc;
    disc.moveTo(0, -20);
    disc.quadTo(20, -20, 20, 0), disc.quadTo(20, 20, 0, 20);
    disc.quadTo(-20, 20, -20, 0), disc.quadTo(-20, -20, 0, -20);
    QLinearGradient gradient(-20, 0, 20, 0);
    gradient.setColorAt(0, QColor(255, 0, 0)), gradient.setColorAt(1, QColor(0, 0, 255, 200));
    QBrush brushes[] = {QBrush(QColor(30, 120, 220, 180)), QBrush(gradient),
                        QBrush(QColor(200, 80, 20))};
    const QBrush& brush = brushes[state.range(0)];
    QImage image(550, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    int turn = 0;
    for (auto _ : state) {
        painter.setTransform(QTransform::fromTranslate(100.3, 100.6).rotate(++turn));
        if (own)
            render::fill_path(painter, disc, brush);
        else
            painter.fillPath(disc, brush);
    }
}

void FillDiscQt(benchmark::State& state) {
    fill_disc(state, false);
}
BENCHMARK(FillDiscQt)->DenseRange(0, 2)->MeasureProcessCPUTime();

void FillDiscOwn(benchmark::State& state) {
    fill_disc(state, true);
}
BENCHMARK(FillDiscOwn)->DenseRange(0, 2)->MeasureProcessCPUTime();

} // namespace
} // namespace kelpo::bench
