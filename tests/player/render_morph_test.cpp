// Morph shapes: edges, colours and line widths between the start and end forms.
#include <gtest/gtest.h>

#include "render_swf_writer.h"

namespace kelpo::player::test {
namespace {

constexpr uint16_t define_morph_shape = 46;

// A red square at the left (start) that becomes a blue square at the right (end), the top
// edge turning into a curve; each form is half the stage wide.
std::vector<uint8_t> morph_body() {
    BitWriter out;
    out.u16(1), out.rect(0, 0, 1000, 1000), out.rect(1000, 0, 2000, 1000);
    BitWriter styles;
    styles.u8(1), styles.u8(0x00), styles.rgba({255, 0, 0, 255}), styles.rgba({0, 0, 255, 255});
    styles.u8(0);
    BitWriter start;
    ShapeRecords a(start, 1, 0);
    a.style(0, 1).move(0, 0).line(1000, 0).line(1000, 1000).line(0, 1000).line(0, 0);
    a.end();
    out.u32(uint32_t(styles.bytes.size() + start.bytes.size()));
    out.raw(styles.bytes);
    out.raw(start.bytes);
    BitWriter end;
    ShapeRecords b(end, 0, 0);
    b.move(1000, 0).curve(1500, -400, 2000, 0).line(2000, 1000).line(1000, 1000).line(1000, 0);
    b.end();
    out.raw(end.bytes);
    return out.bytes;
}

TEST(RenderMorph, RatioMovesEdgesAndMixesColours) {
    struct Case {
        uint16_t ratio;
        QPoint inside, outside;
        QColor color;
    };
    const Case cases[] = {
        {0, {25, 25}, {75, 25}, QColor(255, 0, 0)},
        {65535, {75, 25}, {25, 25}, QColor(0, 0, 255)},
        {32768, {50, 25}, {10, 25}, QColor(127, 0, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        Scene scene;
        scene.define(1, define_morph_shape, morph_body());
        RenderItem& item = scene.place(1, 1);
        item.matrix.ty = 500; // room above for the curve
        item.ratio = c.ratio;
        QImage image = scene.render();
        EXPECT_EQ(pixel(image, c.inside.x(), c.inside.y() + 25), c.color);
        EXPECT_EQ(pixel(image, c.outside.x(), c.outside.y() + 25), QColor(255, 255, 255));
    }
    // Halfway the top edge bulges up to about a quarter of the end curve's control height.
    Scene scene;
    scene.define(1, define_morph_shape, morph_body());
    scene.place(1, 1).matrix.ty = 500;
    scene.stage.items.back().ratio = 65535;
    QImage end = scene.render();
    EXPECT_NE(pixel(end, 75, 22), QColor(255, 255, 255)); // inside the curve above the square
    EXPECT_EQ(pixel(end, 75, 10), QColor(255, 255, 255));
}

TEST(RenderMorph, TruncatedMorphsNeverCrash) {
    std::vector<uint8_t> body = morph_body();
    for (size_t length = 0; length < body.size(); ++length) {
        Scene scene;
        scene.define(1, define_morph_shape,
                     std::vector<uint8_t>(body.begin(), body.begin() + length));
        scene.place(1, 1).ratio = 30000;
        EXPECT_FALSE(scene.render().isNull());
    }
}

} // namespace
} // namespace kelpo::player::test
