// Window shapes: where a clip shape's rectangles land for each scale mode, the regions they
// make, the transparent background drawn from two renders of the player, and the frame taking
// its shape from the settings (offscreen, where no compositor runs: transparency is a mask).
#include "projector/compositor.h"
#include "projector/frame_shape.h"
#include "projector/main_frame.h"
#include "projector/transparent_renderer.h"
#include "projector/window_shape.h"
#include "tests/player/swf_writer.h"
#include "tests/projector/event_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWindow>
#include <fstream>

namespace kelpo::projector {
namespace {

namespace fs = std::filesystem;
using player::ScaleMode;

TEST(ClipShapeTransform, EachScaleModeLaysTheMovieIntoTheClientArea) {
    struct Case {
        ScaleMode mode;
        QSize client;
        QPoint offset;
        ShapeTransform expected;
    };
    // A 400×300 movie.
    std::vector<Case> cases = {
        {ScaleMode::ShowAll, {400, 300}, {0, 0}, {1, 1, 0, 0}},
        {ScaleMode::ShowAll, {800, 400}, {0, 0}, {400.0 / 300, 400.0 / 300, 133, 0}},
        {ScaleMode::ShowAll, {200, 300}, {0, 20}, {0.5, 0.5, 0, 20 + 75}},
        {ScaleMode::NoBorder, {800, 400}, {0, 0}, {2, 2, 0, -100}},
        {ScaleMode::ExactFit, {800, 150}, {3, 4}, {2, 0.5, 3, 4}},
        {ScaleMode::NoScale, {500, 200}, {0, 0}, {1, 1, 50, -50}},
        {ScaleMode::NoScale, {401, 301}, {10, 0}, {1, 1, 10, 0}},
    };
    for (const Case& c : cases) {
        ShapeTransform t = clip_shape_transform(c.mode, {400, 300}, c.client, c.offset);
        // A 400×300 movie in an 800×400 client under ShowAll takes the smaller scale, min(2,
        // 400/300), so it is 533.33 wide and centred at (800 − 533.33) / 2 = 133.33; NoBorder
        // takes the larger scale 2, making it 600 high, so dy is (400 − 600) / 2 = −100.
        EXPECT_DOUBLE_EQ(t.sx, c.expected.sx) << int(c.mode) << " " << c.client.width();
        EXPECT_DOUBLE_EQ(t.sy, c.expected.sy) << int(c.mode) << " " << c.client.width();
        // Offsets are compared after conversion to QPoint's integers, so 133.33 meets 133, and
        // NoScale's half pixel from 401 − 400 meets the offset of 10 alone.
        EXPECT_EQ(QPoint(t.dx, t.dy), QPoint(c.expected.dx, c.expected.dy))
            << int(c.mode) << " " << c.client.width();
    }
}

TEST(ClipShapeRegion, RectanglesScaleRoundAndSkipEmptyOnes) {
    std::vector<pack::RegionRect> rects = {{0, 0, 10, 10},
                                           {10, 0, 20, 5},
                                           {5, 5, 5, 50},
                                           {30, 30, 20, 40},
                                           {-2147483647, 0, 2147483647, 1}};
    // Rectangles are left, top, right, bottom: {10, 0, 20, 5} under scale 1.5 by 2 and offset
    // (100, 50) becomes x 115, y 50, width 15, height 10. The two with right not past left are
    // dropped, and the huge one is clamped to ±2^24.
    QRegion region = region_from_rects(rects, {1.5, 2, 100, 50});
    QRegion expected =
        QRegion(100, 50, 15, 20) + QRegion(115, 50, 15, 10) + QRegion(-(1 << 24), 50, 2 << 24, 2);
    EXPECT_EQ(region, expected);
    EXPECT_TRUE(region_from_rects({}, {}).isEmpty());
    // Many rectangles: one per pixel row of a 2000-row shape.
    std::vector<pack::RegionRect> rows;
    // Left edges run 0..6, right edges 95..100 and rows 0..2000, so the bounds come out as
    // 100×2000 only if the default transform leaves coordinates as they are.
    for (int y = 0; y < 2000; ++y) rows.push_back({y % 7, y, 100 - y % 5, y + 1});
    EXPECT_EQ(region_from_rects(rows, {}).boundingRect(), QRect(0, 0, 100, 2000));
}

// A player that draws its background, an opaque red square at (10, 10) and a half-transparent
// blue one at (40, 10), both 20 pixels wide.
struct SquaresPlayer : player::PlayerControl {
    int background_sets = 0;
    // Counts each call, then passes it on so the stored colour still changes.
    void SetBackgroundColor(int rgb) override {
        ++background_sets;
        PlayerControl::SetBackgroundColor(rgb);
    }
    void paint(QPainter& painter, int width, int height) override {
        // The background is painted with the current colour first, so renders on black and on
        // white differ only where the background shows through.
        painter.fillRect(0, 0, width, height, QColor::fromRgb(QRgb(BackgroundColor())));
        painter.fillRect(10, 10, 20, 20, Qt::red);
        painter.fillRect(40, 10, 20, 20, QColor(0, 0, 255, 128));
    }
};

TEST(TransparentRenderer, AlphaComesFromTheTwoBackgrounds) {
    SquaresPlayer control;
    control.SetBackgroundColor(0x123456);
    // Renders the 80×40 player twice, once over black and once over white, by overriding the
    // background colour for each render.
    BackgroundRenders renders = render_on_black_and_white(control, {80, 40});
    // The override given for the renders is put back to the colour set before them.
    EXPECT_EQ(control.background_override(), 0x123456); // set back
    EXPECT_EQ(control.BackgroundColor(), 0x123456);

    // Alpha is 255 minus the difference between the two renders. At the blue square the black
    // render has blue 128 and red 0, while the white render has red 127 and blue 255. That gives
    // alpha 255 − 127 = 128, with blue 128 already premultiplied.
    QImage image = translucent_image(renders);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 0));       // background
    EXPECT_EQ(image.pixel(15, 15), qRgba(255, 0, 0, 255)); // opaque
    QRgb half = image.pixel(45, 15);                       // half: premultiplied blue
    EXPECT_NEAR(qAlpha(half), 128, 1);
    EXPECT_NEAR(qBlue(half), 128, 1);
    EXPECT_EQ(qRed(half), 0);

    QRegion opaque = opaque_region(renders);
    // The half-transparent blue square is included, so a pixel at alpha 128 already counts as
    // opaque.
    EXPECT_EQ(opaque, QRegion(10, 10, 20, 20) + QRegion(40, 10, 20, 20));
}

TEST(TransparentRenderer, TheMovieKeepsItsOwnBackground) {
    SquaresPlayer control; // no colour set: the movie's own
    render_on_black_and_white(control, {10, 10});
    // With no colour set beforehand, the override goes back to −1 after both renders rather than
    // staying on white.
    EXPECT_EQ(control.background_override(), -1);
}

using test::wait_for;

struct FrameShapeFixture : ::testing::Test {
    pack::SettingsRecord settings;
    // The process id keeps concurrent runs of this test from sharing a directory.
    fs::path dir = fs::temp_directory_path() / ("kelpo-shape-test-" + std::to_string(getpid()));
    std::unique_ptr<MainFrame> frame;

    void SetUp() override {
        fs::create_directories(dir);
        player::testing::SwfWriter w; // a 550×400 movie
        w.show_frame();
        std::vector<uint8_t> bytes = w.finish(false);
        std::ofstream(dir / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        settings.border_style = 0x1; // no frame: the client area is the window
        settings.window_size = 3;
        // 275×200 is half the 550×400 movie, so the first shape test sees the mask at half scale.
        settings.width = 275;
        settings.height = 200;
        settings.pos = 9;
    }
    void make_frame() {
        frame = std::make_unique<MainFrame>(std::make_unique<SquaresPlayer>(), settings, dir,
                                            MainFrame::Hooks{});
        ASSERT_TRUE(frame->load_movie((dir / "movie.swf").string()));
        frame->apply_appearance();
        frame->apply_size_and_position();
    }
    void write_mask(const std::string& name, const std::vector<pack::RegionRect>& rects) {
        // The mask is written as name.msk in the fixture directory, where settings.shape_source
        // later finds it by name.
        std::vector<uint8_t> bytes = pack::write_mask_bytes(rects);
        std::ofstream(dir / (name + ".msk"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override {
        // The frame is destroyed before the directory holding its movie and masks is removed.
        frame.reset();
        fs::remove_all(dir);
    }
};

TEST_F(FrameShapeFixture, ClipShapeScalesWithTheMovieAndFollowsResizes) {
    // At half scale, the second rectangle (100, 100)–(450, 400) becomes (50, 50)–(225, 200), which
    // is the 175×150 region expected below.
    write_mask("round", {{0, 0, 550, 100}, {100, 100, 450, 400}});
    settings.window_shape = 2;
    settings.shape_source = "round";
    make_frame();
    frame->apply_window_shape();
    // Shown at half size.
    EXPECT_EQ(frame->mask(), QRegion(0, 0, 275, 50) + QRegion(50, 50, 175, 150));

    frame->resize(550, 400);
    // The mask follows the resize through the event loop, so the check polls until the width
    // reaches 550.
    EXPECT_TRUE(wait_for([&] { return frame->mask().boundingRect().width() == 550; }));
    EXPECT_EQ(frame->mask(), QRegion(0, 0, 550, 100) + QRegion(100, 100, 350, 300));

    // A missing or damaged mask leaves the shape; another shape setting removes it.
    settings.shape_source = "absent";
    // A source that cannot be read leaves the previous 550×400 shape in place rather than clearing
    // it.
    frame->apply_window_shape();
    EXPECT_EQ(frame->mask().boundingRect(), QRect(0, 0, 550, 400));
    std::ofstream(dir / "bad.msk") << "damaged";
    settings.shape_source = "bad";
    frame->apply_window_shape();
    EXPECT_EQ(frame->mask().boundingRect(), QRect(0, 0, 550, 400));
    // A source naming a path outside the directory is handled like a missing one.
    settings.shape_source = "../outside";
    frame->apply_window_shape();
    EXPECT_EQ(frame->mask().boundingRect(), QRect(0, 0, 550, 400));
    settings.window_shape = 0;
    frame->apply_window_shape();
    // Setting 0 removes the mask outright, so the region is empty.
    EXPECT_TRUE(frame->mask().isEmpty());
}

TEST_F(FrameShapeFixture, AnEmptyMaskShowsNothingAndTheClipMessageAppliesTheShape) {
    write_mask("none", {});
    settings.window_shape = 2;
    settings.shape_source = "none";
    make_frame();
    // Posting the clip message through the window registry applies the shape without calling
    // apply_window_shape directly.
    win::WindowRegistry::instance().send(frame->handle(), {frame_message::kClipShape, 0, 0});
    // An empty mask yields nothing_visible() rather than an empty region, because an empty region
    // means no mask at all.
    EXPECT_EQ(frame->mask(), nothing_visible());
}

TEST_F(FrameShapeFixture, TransparentBackgroundWithoutACompositorIsAMaskOfTheOpaquePixels) {
    settings.window_shape = 1;
    make_frame();
    frame->apply_window_shape();
    // With no compositor, setting 1 makes transparency a region mask instead of a translucent
    // window.
    EXPECT_EQ(frame->shape().transparency(), Transparency::Region);
    EXPECT_FALSE(frame->testAttribute(Qt::WA_TranslucentBackground));
    frame->player_window()->repaint();
    QRegion squares = QRegion(10, 10, 20, 20) + QRegion(40, 10, 20, 20);
    // The mask is built from the opaque pixels of the player's next paint, so the check waits for
    // it after the repaint.
    EXPECT_TRUE(wait_for([&] { return frame->mask() == squares; }));

    settings.window_shape = 0;
    frame->apply_window_shape();
    EXPECT_EQ(frame->shape().transparency(), Transparency::Off);
    EXPECT_TRUE(frame->mask().isEmpty());
}

// Under a compositor (xvfb_compositor_run.sh): the shown frame's native window is made again
// with an alpha channel, where it was, and back without one.
TEST_F(FrameShapeFixture, UnderACompositorTheWindowTurnsTranslucentAndBack) {
    // Waits up to 1000 for a compositor, and skips the test if none appears.
    if (!wait_for([] { return compositor_active(); }, 1000)) GTEST_SKIP() << "no compositor";
    make_frame();
    frame->apply_window_shape();
    ASSERT_TRUE(wait_for([&] { return frame->isVisible(); }));
    // The placement is recorded so the checks after each native window is made again can confirm
    // the window came back to the same geometry.
    QRect placed = frame->geometry();
    EXPECT_FALSE(frame->testAttribute(Qt::WA_TranslucentBackground));

    settings.window_shape = 1;
    frame->apply_window_shape();
    EXPECT_EQ(frame->shape().transparency(), Transparency::Layered);
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TranslucentBackground));
    ASSERT_TRUE(frame->windowHandle());
    EXPECT_EQ(frame->windowHandle()->format().alphaBufferSize(), 8);
    EXPECT_TRUE(wait_for([&] { return frame->isVisible() && frame->geometry() == placed; }))
        << frame->geometry().x() << "," << frame->geometry().y();
    // In layered mode transparency comes from the alpha channel, so no mask is set.
    EXPECT_TRUE(frame->mask().isEmpty());

    settings.window_shape = 0;
    frame->apply_window_shape();
    EXPECT_EQ(frame->shape().transparency(), Transparency::Off);
    EXPECT_FALSE(frame->testAttribute(Qt::WA_TranslucentBackground));
    // The test accepts an unset buffer size (negative) as well as zero.
    EXPECT_LE(frame->windowHandle()->format().alphaBufferSize(), 0);
    EXPECT_TRUE(wait_for([&] { return frame->isVisible() && frame->geometry() == placed; }));
}

} // namespace
} // namespace kelpo::projector
