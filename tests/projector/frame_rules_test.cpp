// The frame's pure window rules: styles from the border settings, placement by size mode and
// position on a 1024 x 768 screen whose work area leaves a 30-pixel panel at the top, and the
// keep-ratio correction.
#include "projector/frame_placement.h"
#include "projector/frame_style.h"
#include "projector/window/win_constants.h"

#include <gtest/gtest.h>

namespace kelpo::projector {
namespace {

using namespace win;

TEST(FrameStyle, BorderSettingsGiveTheStyleBits) {
    struct Case {
        int32_t border, icons;
        uint32_t style, ex_style;
        bool frameless, tool;
    } cases[] = {
        // None: a popup; maximize and help go, minimize and system menu stay.
        {0x1, 0x1111, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, WS_EX_APPWINDOW, true, false},
        {0x10, 0x110, WS_CAPTION | WS_MINIMIZEBOX | WS_SYSMENU, WS_EX_APPWINDOW, false, false},
        {0x100, 0x1111, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU,
         WS_EX_APPWINDOW | WS_EX_CONTEXTHELP, false, false},
        // None wins over single and resizable.
        {0x111, 0x0, WS_POPUP, WS_EX_APPWINDOW, true, false},
        {0x1010, 0x100, WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, false, true},
        {0x1001, 0x0, WS_POPUP, WS_EX_APPWINDOW, true, false}, // a popup has no small caption
        // No taskbar button: no WS_EX_APPWINDOW, and Qt's tool window keeps it off the taskbar.
        {0x10010, 0x0, WS_CAPTION, 0, false, true},
        {0x10001, 0x0, WS_POPUP, 0, true, true},
        {0x0, 0x0, 0, WS_EX_APPWINDOW, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "border " << c.border << " icons " << c.icons);
        WindowStyle s =
            apply_style_masks(initial_frame_style(), frame_style_masks(c.border, c.icons));
        EXPECT_EQ(s.style, c.style);
        EXPECT_EQ(s.ex_style, c.ex_style);
        Qt::WindowFlags flags = frame_window_flags(s, false);
        EXPECT_EQ(flags.testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ((flags & Qt::WindowType_Mask) == Qt::Tool, c.tool);
        EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(frame_window_flags(s, true).testFlag(Qt::WindowStaysOnTopHint));
    }
}

TEST(FrameStyle, MasksKeepBitsTheyDoNotName) {
    WindowStyle start{WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CHILD,
                      WS_EX_TOPMOST | WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT | WS_EX_LAYERED};
    WindowStyle single = apply_style_masks(start, frame_style_masks(0x10, 0));
    EXPECT_EQ(single.style, WS_CAPTION | WS_VISIBLE | WS_CHILD);
    EXPECT_EQ(single.ex_style, WS_EX_TOPMOST | WS_EX_CLIENTEDGE | WS_EX_LAYERED | WS_EX_APPWINDOW);
    WindowStyle popup = apply_style_masks(start, frame_style_masks(0x1, 0));
    EXPECT_EQ(popup.ex_style, WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_APPWINDOW); // no client edge
}

struct PlacementCase {
    int32_t mode;
    int16_t width, height;
    int32_t pos;
    int16_t x, y;
    QSize natural;
    QRect expected;
    ShowAs show;
};

Placement place(const PlacementCase& c, const ScreenArea& screen, QSize minimum = {0, 0}) {
    pack::SettingsRecord s;
    s.window_size = c.mode;
    s.width = c.width;
    s.height = c.height;
    s.pos = c.pos;
    s.x = c.x;
    s.y = c.y;
    PlacementInput in;
    in.current = QRect(100, 100, 300, 200);
    in.frame = QMargins(4, 24, 4, 4);
    in.natural = c.natural;
    in.screen = screen;
    in.minimum = minimum;
    return compute_placement(s, in);
}

TEST(FramePlacement, SizeModesAndPositionsOnTheWorkArea) {
    ScreenArea screen{QRect(0, 0, 1024, 768), QRect(0, 30, 1024, 738)};
    QSize movie(550, 400), none(0, 0);
    using enum ShowAs;
    PlacementCase cases[] = {
        // movie size: the client area takes the natural size
        {0, 0, 0, 0, 0, 0, movie, QRect(0, 30, 558, 428), Normal},
        {0, 0, 0, 8, 0, 0, movie, QRect(466, 340, 558, 428), Normal},
        // unknown natural size: the current size stays, and is centred
        {0, 0, 0, 4, 0, 0, none, QRect(362, 299, 300, 200), Normal},
        {3, 640, 480, 2, 0, 0, movie, QRect(384, 30, 640, 480), Normal},
        {3, 301, 201, 1, 0, 0, movie, QRect(361, 30, 301, 201), Normal}, // halves truncate
        {3, 640, 480, 6, 0, 0, movie, QRect(0, 288, 640, 480), Normal},
        {3, -5, 480, 0, 0, 0, movie, QRect(0, 30, 0, 480), Normal}, // no negative size
        // percentage of the work area; the percent is read unsigned
        {4, 0, 50, 4, 0, 0, movie, QRect(256, 214, 512, 369), Normal},
        {4, 0, 25, 0, 0, 0, movie, QRect(0, 30, 256, 184), Normal},
        // absolute position, unsigned; relative position in percent of the work area
        {3, 200, 100, 9, -1, 10, movie, QRect(65535, 10, 200, 100), Normal},
        {3, 200, 100, 10, 25, 50, movie, QRect(256, 399, 200, 100), Normal},
        // an unknown position keeps the current place and size
        {3, 640, 480, 11, 0, 0, movie, QRect(100, 100, 300, 200), Normal},
        {1, 0, 0, 4, 0, 0, movie, QRect(0, 0, 1024, 768), FullScreen},
        {2, 0, 0, 4, 0, 0, movie, QRect(233, 185, 558, 428), Maximized},
        {7, 640, 480, 4, 0, 0, movie, QRect(100, 100, 300, 200), Unchanged},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pos " << c.pos);
        Placement p = place(c, screen);
        EXPECT_EQ(p.outer, c.expected);
        EXPECT_EQ(p.show, c.show);
    }
}

TEST(FramePlacement, WholeScreenAndMinimumSize) {
    ScreenArea whole{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)};
    Placement half = place({4, 0, 50, 4, 0, 0, {}, {}, ShowAs::Normal}, whole);
    EXPECT_EQ(half.outer, QRect(256, 192, 512, 384));
    // The frame's minimum size bounds the custom size, and the centring uses the bound size.
    Placement small = place({3, 50, 50, 4, 0, 0, {}, {}, ShowAs::Normal}, whole, QSize(100, 80));
    EXPECT_EQ(small.outer, QRect(462, 344, 100, 80));
    // A second screen to the right: positions are on that screen.
    ScreenArea right{QRect(1024, 0, 800, 600), QRect(1024, 0, 800, 570)};
    Placement centre = place({3, 200, 100, 4, 0, 0, {}, {}, ShowAs::Normal}, right);
    EXPECT_EQ(centre.outer, QRect(1324, 235, 200, 100));
}

TEST(KeepRatio, TheUnchangedSideFollowsTheOther) {
    QMargins frame(4, 24, 4, 4);
    QRect start(10, 20, 408, 328); // client 400 x 300
    double ratio = 400.0 / 300.0;
    // Only the bottom edge moved: the width follows the new client height.
    EXPECT_EQ(keep_ratio_rect(start, QRect(10, 20, 408, 428), frame, ratio),
              QRect(10, 20, 541, 428));
    // The right edge moved: the height follows the new client width.
    EXPECT_EQ(keep_ratio_rect(start, QRect(10, 20, 508, 328), frame, ratio),
              QRect(10, 20, 508, 403));
    EXPECT_EQ(keep_ratio_rect(start, QRect(10, 20, 508, 328), frame, 0), QRect(10, 20, 508, 328));
    // An extreme ratio stays within what a window can be.
    EXPECT_EQ(keep_ratio_rect(start, QRect(10, 20, 408, 428), frame, 1e12).width(), 32767 + 8);
    EXPECT_EQ(keep_ratio_rect(start, QRect(10, 20, 2, 328), frame, ratio).height(), 28 + 1);
}

} // namespace
} // namespace kelpo::projector
