// The interaction filter against a fake frame: which buttons and keys reach the player, the
// exit keys, the frame's menu on the right button, and dragging the window by the movie.
#include "projector/input_filter.h"
#include "projector/window/win_constants.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelpo::projector {
namespace {

using namespace win;

// Fake host that records every call the filter makes; cursor() reports a fixed screen point, and
// frame_rect places the frame at (100, 50).
struct FakeFrame : InputFilter::Host {
    QPoint cursor_at{500, 400};
    QRect rect{100, 50, 300, 200};
    int modifiers = 0;
    // This is the value start_system_move returns; false makes the filter move the frame itself
    // through move_frame.
    bool system_move = false;
    int closes = 0, system_moves = 0;
    std::vector<QPoint> moves, menus;

    QPoint cursor() const override { return cursor_at; }
    QRect frame_rect() const override { return rect; }
    int modifiers_down() const override { return modifiers; }
    void move_frame(QPoint at) override { moves.push_back(at); }
    bool start_system_move() override {
        ++system_moves;
        return system_move;
    }
    void close_frame() override { ++closes; }
    void show_system_menu(QPoint at) override { menus.push_back(at); }
};

// Builds a message that carries the held button bits in wparam and the client point packed into
// lparam by make_lparam.
Message mouse(uint32_t id, int x = 10, int y = 10, uint64_t keys = 0) {
    return {id, keys, make_lparam(x, y)};
}

TEST(InputFilter, ButtonSettingsDecideWhatReachesThePlayer) {
    // The table shows the rules: with lbtn 2 the left press and double-click are consumed; with
    // lbtn 1 only the double-click is consumed; with rbtn 1 only the release is consumed; with
    // rbtn 2 the press, release and double-click are all consumed; moves, the middle button and
    // the wheel always pass through.
    struct Case {
        int32_t lbtn, rbtn;
        uint32_t message;
        bool consumed;
    } cases[] = {
        {0, 0, WM_LBUTTONDOWN, false},   {2, 0, WM_LBUTTONDOWN, true},
        {1, 0, WM_LBUTTONDOWN, false},   {0, 0, WM_LBUTTONDBLCLK, false},
        {1, 0, WM_LBUTTONDBLCLK, true},  {2, 0, WM_LBUTTONDBLCLK, true},
        {2, 0, WM_LBUTTONUP, false},     {2, 2, WM_MOUSEMOVE, false},
        {0, 0, WM_RBUTTONDOWN, false},   {0, 2, WM_RBUTTONDOWN, true},
        {0, 0, WM_RBUTTONUP, false},     {0, 1, WM_RBUTTONUP, true},
        {0, 2, WM_RBUTTONUP, true},      {0, 2, WM_RBUTTONDBLCLK, true},
        {0, 1, WM_RBUTTONDBLCLK, false}, {0, 0, WM_RBUTTONDBLCLK, false},
        {2, 2, WM_MBUTTONDOWN, false},   {2, 2, WM_MOUSEWHEEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lbtn " << c.lbtn << " rbtn " << c.rbtn << " message 0x"
                                        << std::hex << c.message);
        pack::SettingsRecord s;
        s.lbtn_clk = c.lbtn;
        s.rbtn_clk = c.rbtn;
        FakeFrame frame;
        InputFilter filter(s, frame);
        EXPECT_EQ(filter.filter(mouse(c.message)), c.consumed);
        // No case opens the menu, not even the rbtn 1 release that is consumed; the menu opens on
        // the press, as the next test shows.
        EXPECT_TRUE(frame.menus.empty());
    }
}

TEST(InputFilter, RightButtonOpensTheFrameMenuAtTheCursor) {
    pack::SettingsRecord s;
    s.rbtn_clk = 1;
    FakeFrame frame;
    InputFilter filter(s, frame);
    EXPECT_TRUE(filter.filter(mouse(WM_RBUTTONDOWN)));
    // The menu opens at the host's cursor (500, 400), not at the message's client point (10, 10).
    EXPECT_EQ(frame.menus, std::vector<QPoint>{QPoint(500, 400)});
}

TEST(InputFilter, DragMovesTheFrameWithTheCursor) {
    pack::SettingsRecord s;
    s.lbtn_clk = 1;
    FakeFrame frame;
    InputFilter filter(s, frame);
    // The press itself reaches the player; dragging begins only on the first move with the button
    // held.
    EXPECT_FALSE(filter.filter(mouse(WM_LBUTTONDOWN))); // the player sees the press
    frame.cursor_at += QPoint(30, -20);
    // A system move is tried first; the fake refuses it, so the filter moves the frame by the
    // cursor's offset from the press: (100, 50) + (30, -20) = (130, 30), then (135, 35) after a
    // further (5, 5). The coordinates in the message are not used.
    EXPECT_TRUE(filter.filter(mouse(WM_MOUSEMOVE, 40, 0, MK_LBUTTON)));
    EXPECT_TRUE(filter.dragging());
    frame.cursor_at += QPoint(5, 5);
    EXPECT_TRUE(filter.filter(mouse(WM_MOUSEMOVE, 45, 5, MK_LBUTTON)));
    EXPECT_EQ(frame.moves, (std::vector<QPoint>{QPoint(130, 30), QPoint(135, 35)}));
    // The button came up elsewhere: the next move ends the drag and reaches the player.
    EXPECT_FALSE(filter.filter(mouse(WM_MOUSEMOVE, 45, 5, 0)));
    EXPECT_FALSE(filter.dragging());
    EXPECT_FALSE(filter.filter(mouse(WM_MOUSEMOVE, 50, 5, MK_LBUTTON))); // no press, no drag
    EXPECT_EQ(frame.moves.size(), 2u);
    // Across the whole drag the system move was requested once, at its start.
    EXPECT_EQ(frame.system_moves, 1);
}

TEST(InputFilter, DragGoesToTheWindowManagerWhenItCan) {
    pack::SettingsRecord s;
    s.lbtn_clk = 1;
    FakeFrame frame;
    frame.system_move = true;
    InputFilter filter(s, frame);
    filter.filter(mouse(WM_LBUTTONDOWN));
    EXPECT_TRUE(filter.filter(mouse(WM_MOUSEMOVE, 20, 20, MK_LBUTTON)));
    // Once the window manager has taken the drag, later moves pass to the player and move_frame is
    // never called.
    EXPECT_FALSE(filter.filter(mouse(WM_MOUSEMOVE, 30, 30, MK_LBUTTON)));
    EXPECT_EQ(frame.system_moves, 1);
    EXPECT_TRUE(frame.moves.empty());
}

TEST(InputFilter, DragStartsOnlyInTheDragRegionAndNotWithoutDragSetting) {
    pack::SettingsRecord s;
    s.lbtn_clk = 1;
    FakeFrame frame;
    InputFilter filter(s, frame);
    filter.set_drag_region(QRect(0, 0, 20, 20));
    // The drag region is in client coordinates: a press at (50, 50) lies outside (0, 0, 20, 20),
    // so the following move does not drag.
    EXPECT_FALSE(filter.filter(mouse(WM_LBUTTONDOWN, 50, 50)));
    EXPECT_FALSE(filter.filter(mouse(WM_MOUSEMOVE, 60, 60, MK_LBUTTON)));
    // Each attempt is closed with a release, so the next press starts fresh.
    filter.filter(mouse(WM_LBUTTONUP, 60, 60));
    filter.filter(mouse(WM_LBUTTONDOWN, 5, 5));
    EXPECT_TRUE(filter.filter(mouse(WM_MOUSEMOVE, 15, 5, MK_LBUTTON)));
    filter.filter(mouse(WM_LBUTTONUP, 15, 5));

    // a region of a mask file: its parts, not the gap between them
    filter.set_drag_region(QRegion(0, 0, 10, 10) + QRegion(30, 0, 10, 10));
    filter.filter(mouse(WM_LBUTTONDOWN, 20, 5));
    EXPECT_FALSE(filter.filter(mouse(WM_MOUSEMOVE, 25, 5, MK_LBUTTON)));
    filter.filter(mouse(WM_LBUTTONUP, 25, 5));
    filter.filter(mouse(WM_LBUTTONDOWN, 35, 5));
    EXPECT_TRUE(filter.filter(mouse(WM_MOUSEMOVE, 36, 5, MK_LBUTTON)));

    s.lbtn_clk = 0;
    FakeFrame plain;
    InputFilter passing(s, plain);
    passing.filter(mouse(WM_LBUTTONDOWN));
    EXPECT_FALSE(passing.filter(mouse(WM_MOUSEMOVE, 30, 30, MK_LBUTTON)));
    // With lbtn 0 no drag is attempted at all, not even a system move.
    EXPECT_EQ(plain.system_moves, 0);
}

TEST(InputFilter, ExitKeysCloseOnReleaseAndIgnoredKeysAreConsumed) {
    constexpr int VK_F4 = 0x73;
    struct Case {
        int32_t exit_keys, key_press;
        int16_t hot_key, hot_mods;
        int held;
        Message message;
        int closes;
        bool consumed;
    } cases[] = {
        {0x1, 0x1, 0, 0, 0, {WM_KEYDOWN, VK_ESCAPE, 0}, 0, false},
        {0x1, 0x1, 0, 0, 0, {WM_KEYUP, VK_ESCAPE, 0}, 1, false},
        {0x1, 0x10, 0, 0, 0, {WM_SYSKEYUP, VK_ESCAPE, 0}, 1, true},
        {0x0, 0x1, 0, 0, 0, {WM_KEYUP, VK_ESCAPE, 0}, 0, false},
        {0x10, 0x1, VK_F4, 0x6, 0x6, {WM_KEYUP, VK_F4, 0}, 1, false},
        {0x10, 0x1, VK_F4, 0x6, 0x7, {WM_SYSKEYUP, VK_F4, 0}, 1, false},
        {0x10, 0x1, VK_F4, 0x6, 0x2, {WM_KEYUP, VK_F4, 0}, 0, false}, // Alt not held
        {0x10, 0x1, VK_F4, 0xE, 0x6, {WM_KEYUP, VK_F4, 0}, 1, false}, // 0x8: extended key
        {0x10, 0x1, VK_F4, 0x0, 0x0, {WM_KEYDOWN, VK_F4, 0}, 0, false},
        {0x10, 0x1, 0, 0x0, 0x0, {WM_KEYUP, 0, 0}, 0, false},        // no hot key
        {0x1, 0x1, VK_F4, 0x0, 0x0, {WM_KEYUP, VK_F4, 0}, 0, false}, // hot key not enabled
        {0x11, 0x10, 0, 0, 0, {WM_CHAR, 'a', 0}, 0, true},
        {0x11, 0x110, 0, 0, 0, {WM_KEYDOWN, 'A', 0}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.exit_keys << " message 0x" << std::hex
                                        << c.message.id << " key 0x" << c.message.wparam);
        pack::SettingsRecord s;
        s.exit_keys = c.exit_keys;
        s.key_press = c.key_press;
        s.hot_key_code = c.hot_key;
        s.hot_key_mods = c.hot_mods;
        FakeFrame frame;
        // The held modifiers come from the host's modifiers_down, not from the message.
        frame.modifiers = c.held;
        InputFilter filter(s, frame);
        EXPECT_EQ(filter.filter(c.message), c.consumed);
        EXPECT_EQ(frame.closes, c.closes);
    }
}

} // namespace
} // namespace kelpo::projector
