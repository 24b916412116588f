// Shapes: how edges with fill0/fill1 become filled areas, lines, gradients and layers.
#include <gtest/gtest.h>

#include "render_swf_writer.h"

namespace kelpo::player::test {
namespace {

const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};

QImage draw_shape(uint16_t tag, const std::vector<Rgba>& fills,
                  const std::function<void(ShapeRecords&)>& records) {
    Scene scene;
    scene.define(1, tag, shape_body(1, tag, fills, records));
    scene.place(1, 1);
    return scene.render();
}

TEST(RenderShape, BackgroundFillsTheStageAtItsPixelSize) {
    Scene scene;
    scene.stage.x_min = 100;
    scene.stage.x_max = 100 + 20 * 30;
    scene.stage.y_max = 20 * 10;
    scene.stage.background = {10, 20, 30, 255};
    QImage image = scene.render();
    EXPECT_EQ(image.size(), QSize(30, 10));
    EXPECT_EQ(pixel(image, 29, 9), QColor(10, 20, 30));
}

// The same square must fill whichever side its style is on and in whatever order the edges
// come.
TEST(RenderShape, SquareFillsInsideWhateverEdgeOrderAndSide) {
    struct Case {
        const char* name;
        std::function<void(ShapeRecords&)> records;
    };
    const Case cases[] = {
        {"fill1 clockwise", [](ShapeRecords& s) { s.style(0, 1).rect(500, 500, 1500, 1500); }},
        {"fill0 anticlockwise",
         [](ShapeRecords& s) {
             s.style(1, 0)
                 .move(500, 500)
                 .line(500, 1500)
                 .line(1500, 1500)
                 .line(1500, 500)
                 .line(500, 500);
         }},
        {"edges scattered",
         [](ShapeRecords& s) {
             s.style(0, 1).move(1500, 1500).line(500, 1500);
             s.move(500, 500).line(1500, 500);
             s.move(500, 1500).line(500, 500);
             s.move(1500, 500).line(1500, 1500);
         }},
        {"sides mixed",
         [](ShapeRecords& s) {
             s.style(0, 1).move(500, 500).line(1500, 500).line(1500, 1500);
             s.style(1, 0).move(500, 500).line(500, 1500).line(1500, 1500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = draw_shape(2, {red}, c.records);
        EXPECT_EQ(pixel(image, 50, 50), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 30, 50), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 20, 50), QColor(255, 255, 255));
        EXPECT_EQ(pixel(image, 80, 80), QColor(255, 255, 255));
    }
}

TEST(RenderShape, HoleAndSharedEdgeBetweenTwoFills) {
    QImage ring = draw_shape(2, {red}, [](ShapeRecords& s) {
        s.style(0, 1).rect(200, 200, 1800, 1800);
        s.style(1, 0).rect(800, 800, 1200, 1200); // the inner square has the fill outside
    });
    EXPECT_EQ(pixel(ring, 20, 50), QColor(255, 0, 0));
    EXPECT_EQ(pixel(ring, 50, 50), QColor(255, 255, 255));

    // Left half red (fill 1), right half blue (fill 2); the middle edge bounds both.
    QImage halves = draw_shape(2, {red, blue}, [](ShapeRecords& s) {
        s.style(0, 1).move(1000, 0).line(0, 0).line(0, 2000).line(1000, 2000);
        s.style(0, 2).move(1000, 2000).line(2000, 2000).line(2000, 0).line(1000, 0);
        s.style(2, 1).move(1000, 0).line(1000, 2000);
    });
    EXPECT_EQ(pixel(halves, 25, 50), QColor(255, 0, 0));
    EXPECT_EQ(pixel(halves, 75, 50), QColor(0, 0, 255));
}

TEST(RenderShape, CurvedEdgeBulgesAndAlphaBlends) {
    // A half disc: straight edge at x = 500, curve out to the right through control x = 2000.
    QImage image = draw_shape(32, {Rgba{255, 0, 0, 128}}, [](ShapeRecords& s) {
        s.style(1, 0).move(500, 200).line(500, 1800);
        s.style(0, 1).move(500, 200).curve(2000, 1000, 500, 1800);
    });
    QColor inside = pixel(image, 60, 50); // x = 1200 twips, inside the bulge
    EXPECT_EQ(inside.red(), 255);
    EXPECT_NEAR(inside.green(), 127, 2);
    EXPECT_EQ(pixel(image, 60, 15), QColor(255, 255, 255)); // outside the curve's tip area
}

TEST(RenderShape, LinesAndNewStylesDrawOverEarlierLayers) {
    BitWriter out;
    out.u16(1);
    out.rect(0, 0, 2000, 2000);
    solid_fills(out, {red}, false);
    out.u8(1); // one line style: 100 twips, blue
    out.u16(100);
    out.rgb(blue);
    ShapeRecords shape(out, 1, 1);
    shape.style(0, 1).rect(0, 0, 2000, 2000);
    shape.style(0, 0, 1).move(0, 1000).line(2000, 1000);
    // New styles: a green square drawn over the red one.
    out.ubits(0b010110, 6); // new styles, fill1, fill0 (values follow)
    out.ubits(0, 1), out.ubits(0, 1);
    solid_fills(out, {Rgba{0, 255, 0, 255}}, false);
    out.u8(0);
    ShapeRecords more(out, 1, 0); // writes the new style bit counts
    more.style(0, 1).rect(1400, 1400, 1800, 1800);
    more.end();
    Scene scene;
    scene.define(1, 22, out.bytes);
    scene.place(1, 1);
    QImage image = scene.render();
    EXPECT_EQ(pixel(image, 20, 50), QColor(0, 0, 255)); // on the line
    EXPECT_EQ(pixel(image, 20, 20), QColor(255, 0, 0)); // the first fill
    EXPECT_EQ(pixel(image, 80, 80), QColor(0, 255, 0)); // the new layer
}

std::vector<uint8_t> gradient_square(uint8_t type,
                                     const std::vector<std::pair<uint8_t, Rgba>>& stops) {
    BitWriter out;
    out.u16(1);
    out.rect(0, 0, 2000, 2000);
    out.u8(1);
    out.u8(type);
    // The 32768-twip square scaled to 2000 twips, centred on the stage.
    out.matrix(2000.0 / 32768, 2000.0 / 32768, 1000, 1000);
    out.ubits(0, 2), out.ubits(0, 2), out.ubits(unsigned(stops.size()), 4);
    for (const auto& [ratio, color] : stops) out.u8(ratio), out.rgb(color);
    out.u8(0);
    ShapeRecords shape(out, 1, 0);
    shape.style(0, 1).rect(0, 0, 2000, 2000);
    shape.end();
    return out.bytes;
}

QImage draw_gradient(uint8_t type, const std::vector<std::pair<uint8_t, Rgba>>& stops) {
    Scene scene;
    scene.define(1, 22, gradient_square(type, stops));
    scene.place(1, 1);
    return scene.render();
}

TEST(RenderShape, GradientsFollowTheirMatrix) {
    QImage linear = draw_gradient(0x10, {{0, red}, {255, blue}});
    EXPECT_GT(pixel(linear, 2, 50).red(), 240);
    EXPECT_GT(pixel(linear, 97, 50).blue(), 240);
    EXPECT_NEAR(pixel(linear, 50, 50).red(), 128, 6);

    QImage radial = draw_gradient(0x12, {{0, red}, {255, blue}});
    EXPECT_GT(pixel(radial, 50, 50).red(), 240);
    EXPECT_GT(pixel(radial, 2, 2).blue(), 240); // beyond the radius: the last colour

    // Equal ratios make a hard step; no stops at all fill black.
    QImage step = draw_gradient(0x10, {{0, red}, {128, red}, {128, blue}, {255, blue}});
    EXPECT_EQ(pixel(step, 45, 50), QColor(255, 0, 0));
    EXPECT_EQ(pixel(step, 55, 50), QColor(0, 0, 255));
    EXPECT_EQ(pixel(draw_gradient(0x10, {}), 50, 50), QColor(0, 0, 0));
}

// Cut-off and garbled bodies draw what they can and never read outside the definition.
TEST(RenderShape, TruncatedAndGarbledShapesNeverCrash) {
    std::vector<uint8_t> body = shape_body(1, 32, {red, blue}, [](ShapeRecords& s) {
        s.style(0, 1).rect(100, 100, 1900, 1900);
        s.style(2, 0).move(0, 0).curve(1000, 3000, 2000, 0);
    });
    for (uint16_t tag : {uint16_t(2), uint16_t(22), uint16_t(32), uint16_t(83)}) {
        for (size_t length = 0; length <= body.size(); ++length) {
            Scene scene;
            scene.define(1, tag, std::vector<uint8_t>(body.begin(), body.begin() + length));
            scene.place(1, 1);
            EXPECT_FALSE(scene.render().isNull());
        }
    }
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::vector<uint8_t> noise(seed % 60 + 4);
        unsigned state = seed;
        for (uint8_t& byte : noise) byte = uint8_t((state = state * 1103515245 + 12345) >> 16);
        Scene scene;
        scene.define(1, 83, noise);
        scene.place(1, 1);
        scene.render();
    }
}

} // namespace
} // namespace kelpo::player::test
