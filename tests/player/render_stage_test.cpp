// The render tree: matrices and colour transforms down sprites, visibility and clip depths.
#include <gtest/gtest.h>

#include "render_swf_writer.h"

namespace kelpo::player::test {
namespace {

const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
constexpr uint16_t define_shape2 = 22, define_sprite = 39;

// A square of `color` from 0 to `size` twips on both axes.
void define_square(Scene& scene, uint16_t id, Rgba color, int size) {
    scene.define(id, define_shape2, shape_body(id, define_shape2, {color}, [&](ShapeRecords& s) {
                     s.style(0, 1).rect(0, 0, size, size);
                 }));
}

Matrix translated(double x, double y, double scale = 1) {
    Matrix m;
    m.a = m.d = scale;
    m.tx = x;
    m.ty = y;
    return m;
}

TEST(RenderStage, MatricesAndColourTransformsCombineDownSprites) {
    Scene scene;
    define_square(scene, 1, red, 200); // 10 px
    scene.define(2, define_sprite, {2, 0, 1, 0});
    RenderItem& sprite = scene.place(2, 1);
    sprite.matrix = translated(400, 400, 2); // the sprite doubles its children and moves them
    sprite.color.mult_r = 0;                 // red becomes 0, then blue is added below
    RenderItem child;
    child.character_id = 1;
    child.depth = 1;
    child.matrix = translated(100, 0);
    child.color.add_b = 255;
    sprite.children.push_back(child);
    // Child square: x from (400 + 2·100) to +2·200 twips = 30…50 px, y 20…40 px.
    expect_pixels(scene.render(), {{31, 21, QColor(0, 0, 255)},
                                   {49, 39, QColor(0, 0, 255)},
                                   {28, 30, QColor(255, 255, 255)},
                                   {51, 30, QColor(255, 255, 255)}});
}

TEST(RenderStage, AlphaTransformAndInvisibleItems) {
    Scene scene;
    define_square(scene, 1, red, 2000);
    RenderItem& half = scene.place(1, 1);
    half.color.mult_a = 128;
    RenderItem& hidden = scene.place(1, 2);
    hidden.visible = false;
    RenderItem& transparent = scene.place(1, 3);
    transparent.color.mult_a = 0;
    QImage image = scene.render();
    QColor c = pixel(image, 50, 50);
    EXPECT_EQ(c.red(), 255);
    EXPECT_NEAR(c.green(), 127, 2);
}

TEST(RenderStage, ClipDepthMasksTheItemsUpToIt) {
    Scene scene;
    define_square(scene, 1, blue, 1000); // the mask: top-left quarter
    define_square(scene, 2, red, 2000);
    RenderItem& mask = scene.place(1, 1);
    mask.clip_depth = 3;
    scene.place(2, 2);                                // masked
    scene.place(2, 3).matrix = translated(0, 0, 0.5); // masked too (depth = clip depth)
    RenderItem& above = scene.place(2, 4);            // above the mask's reach
    above.matrix = translated(1500, 1500, 0.25);
    QImage image = scene.render();
    EXPECT_EQ(pixel(image, 25, 25), QColor(255, 0, 0));     // inside the mask
    EXPECT_EQ(pixel(image, 75, 25), QColor(255, 255, 255)); // masked away, mask not drawn
    EXPECT_EQ(pixel(image, 25, 75), QColor(255, 255, 255));
    EXPECT_EQ(pixel(image, 90, 90), QColor(255, 0, 0)); // not masked
}

TEST(RenderStage, SpriteAsMaskUsesItsChildren) {
    Scene scene;
    define_square(scene, 1, blue, 1000);
    define_square(scene, 2, red, 2000);
    scene.define(3, define_sprite, {3, 0, 1, 0});
    RenderItem& mask = scene.place(3, 1);
    mask.clip_depth = 2;
    RenderItem part;
    part.character_id = 1;
    part.matrix = translated(1000, 1000);
    mask.children.push_back(part);
    scene.place(2, 2);
    QImage image = scene.render();
    EXPECT_EQ(pixel(image, 75, 75), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 25, 25), QColor(255, 255, 255));
}

// A grey (128) square over a backdrop of 200, through each blend mode.
TEST(RenderStage, BlendModesCombineWithTheBackdrop) {
    struct Case {
        uint8_t mode;
        int expected;
    };
    const Case cases[] = {
        {0, 128}, {3, 100}, {4, 228}, {5, 200}, {6, 128}, {7, 72}, {8, 255}, {9, 72}, {10, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Scene scene;
        scene.stage.background = {200, 200, 200, 255};
        define_square(scene, 1, Rgba{128, 128, 128, 255}, 1000);
        scene.place(1, 1).blend_mode = c.mode;
        QImage image = scene.render();
        EXPECT_NEAR(pixel(image, 25, 25).red(), c.expected, 2);
        EXPECT_EQ(pixel(image, 75, 75), QColor(200, 200, 200)); // outside the item
    }
}

int largest_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Frames after the first come partly from cached shape images; they must look like frames
// drawn afresh, also when items only moved, and shapes too large to cache still draw.
TEST(RenderStage, CachedFramesMatchFreshOnes) {
    Scene scene;
    scene.define(1, define_shape2, shape_body(1, define_shape2, {red, blue}, [](ShapeRecords& s) {
                     s.style(0, 1).move(0, 0).curve(600, -200, 700, 700).line(0, 700).line(0, 0);
                     s.style(0, 2).rect(100, 400, 300, 600);
                 }));
    RenderItem& item = scene.place(1, 1);
    item.matrix = translated(300.5, 200.25, 1.3);
    for (double dx : {0.0, 7.0, 260.0}) {
        SCOPED_TRACE(dx);
        item.matrix.tx = 300.5 + dx;
        scene.render();
        QImage cached = scene.render(); // the second frame alike comes from the cache
        Scene fresh;
        fresh.dictionary.by_id = scene.dictionary.by_id; // no cache
        fresh.stage = scene.stage;
        EXPECT_LE(largest_difference(cached, fresh.render()), 24);
    }
    item.matrix = translated(0, 0, 40); // far beyond the stage on the device: drawn directly
    scene.render();
    EXPECT_EQ(pixel(scene.render(), 50, 50), QColor(255, 0, 0));
}

TEST(RenderStage, MissingCharactersAndHostileStagesDrawNothing) {
    Scene scene;
    scene.place(77, 1);           // no such character
    scene.define(5, 999, {1, 2}); // a tag the renderer does not draw
    scene.place(5, 2);
    scene.stage.x_max = 1e12; // far beyond any reasonable stage
    scene.stage.y_max = -5;
    QImage image = scene.render();
    EXPECT_LE(image.width(), 8192);
    EXPECT_EQ(image.height(), 1);
}

} // namespace
} // namespace kelpo::player::test
