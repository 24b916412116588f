// Static text with embedded glyphs and text fields with device fonts.
#include <gtest/gtest.h>

#include "render_swf_writer.h"

namespace kelpo::player::test {
namespace {

enum : uint16_t { define_font = 10, define_text = 11, define_edit_text = 37, define_font2 = 48 };

// One glyph: a square filling the em box above the baseline.
std::vector<uint8_t> square_glyph(int em) {
    BitWriter out;
    ShapeRecords glyph(out, 1, 0);
    glyph.style(1, -1).move(0, -em).line(0, 0).line(em, 0).line(em, -em).line(0, -em);
    glyph.end();
    return out.bytes;
}

std::vector<uint8_t> font_body(uint16_t tag) {
    BitWriter out;
    out.u16(1);
    std::vector<uint8_t> glyph = square_glyph(1024);
    if (tag == define_font) {
        out.u16(2); // one offset: the table is two bytes long
    } else {
        out.u8(0), out.u8(0), out.u8(4);
        out.raw({'T', 'e', 's', 't'});
        out.u16(1);                                      // glyphs
        out.u16(4), out.u16(4 + unsigned(glyph.size())); // glyph offset, code table offset
    }
    out.raw(glyph);
    if (tag == define_font2) out.u8('A');
    return out.bytes;
}

// Two glyphs 800 twips high at x = 100 and 1100, baseline at y = 1000, in red.
std::vector<uint8_t> text_body() {
    BitWriter out;
    out.u16(2), out.rect(0, 0, 2000, 2000), out.matrix();
    out.u8(1), out.u8(12); // glyph bits, advance bits
    out.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    out.u16(1), out.rgb(Rgba{255, 0, 0, 255}), out.u16(100), out.u16(1000), out.u16(800);
    out.u8(2);
    out.ubits(0, 1), out.sbits(1000, 12), out.ubits(0, 1), out.sbits(1000, 12);
    out.u8(0);
    return out.bytes;
}

TEST(RenderText, StaticTextPlacesGlyphsFromEitherFontKind) {
    for (uint16_t font_tag : {uint16_t(define_font), uint16_t(define_font2)}) {
        SCOPED_TRACE(font_tag);
        Scene scene;
        scene.define(1, font_tag, font_body(font_tag));
        scene.define(2, define_text, text_body());
        scene.place(2, 1);
        QImage image = scene.render();
        EXPECT_EQ(pixel(image, 25, 30), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 75, 30), QColor(255, 0, 0));
        EXPECT_EQ(pixel(image, 50, 30), QColor(255, 255, 255)); // between the glyphs
        EXPECT_EQ(pixel(image, 25, 55), QColor(255, 255, 255)); // below the baseline
    }
}

// A field over the stage with a border, a font height of 400 twips and red text.
std::vector<uint8_t> field_body(bool html, bool outlines = false) {
    BitWriter out;
    out.u16(3), out.rect(200, 200, 1800, 1000);
    out.u8(0x80 | 0x04 | 0x01);                               // has text, text colour, font
    out.u8(0x08 | (html ? 0x02 : 0) | (outlines ? 0x01 : 0)); // border, HTML, outlines
    out.u16(1), out.u16(400), out.rgba(Rgba{255, 0, 0, 255});
    for (char c : std::string("v")) out.u8(uint8_t(c));
    out.u8(0);
    out.raw({'x', 0});
    return out.bytes;
}

int reddish_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 120;
        }
    return count;
}

TEST(RenderText, EditTextDrawsBorderAndTextWithADeviceFont) {
    struct Case {
        bool html;
        std::string text;
        bool shows_text;
    };
    const Case cases[] = {
        {false, "Hello", true},
        {true, "<p><b>Hi</b></p>", true},
        {true, "<p align=\"left\"></p>", false}, // only markup
        {false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene scene;
        scene.stage.background = {0, 0, 255, 255};
        scene.define(1, define_font2, font_body(define_font2));
        scene.define(3, define_edit_text, field_body(c.html));
        scene.place(3, 1).text = c.text;
        QImage image = scene.render();
        EXPECT_EQ(pixel(image, 10, 30), QColor(0, 0, 0));       // the border
        EXPECT_EQ(pixel(image, 88, 48), QColor(255, 255, 255)); // the field's background
        EXPECT_EQ(pixel(image, 95, 30), QColor(0, 0, 255));     // outside the field
        EXPECT_EQ(reddish_pixels(image) > 10, c.shows_text);
    }
}

// With outlines the field writes in the embedded font's glyphs: two squares for "AA", the
// font having no glyph for "B".
TEST(RenderText, EditTextWithOutlinesUsesTheEmbeddedGlyphs) {
    Scene scene;
    scene.define(1, define_font2, font_body(define_font2));
    scene.define(3, define_edit_text, field_body(false, true));
    scene.place(3, 1).text = "AAB";
    expect_pixels(scene.render(), {{20, 20, QColor(255, 0, 0)},
                                   {45, 20, QColor(255, 0, 0)},
                                   {70, 20, QColor(255, 255, 255)},
                                   {20, 35, QColor(255, 255, 255)}});
}

} // namespace
} // namespace kelpo::player::test
