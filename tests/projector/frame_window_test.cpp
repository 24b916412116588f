// The frame offscreen taking its look from the settings: styles and flags, size and place on
// its screen, full screen and back, keep-ratio after a resize by the window system, the input
// filter's wiring, the hidden cursor and the behaviour flags.
#include "projector/main_frame.h"
#include "projector/window/win_constants.h"
#include "tests/player/swf_writer.h"
#include "tests/projector/event_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <fstream>

namespace kelpo::projector {
namespace {

namespace fs = std::filesystem;
using namespace win;

using test::wait_for;

// Fixture that lets each test fill in the settings before calling make_frame, and counts the
// frame's close requests through its hook.
struct FrameWindow : ::testing::Test {
    pack::SettingsRecord settings;
    fs::path dir = fs::temp_directory_path() / ("kelpo-frame-window-" + std::to_string(getpid()));
    MainFrame::Hooks hooks;
    int close_requests = 0;
    std::unique_ptr<MainFrame> frame;

    void SetUp() override {
        fs::create_directories(dir);
        // The hook is set in SetUp, before make_frame, because the frame receives its hooks when
        // it is constructed.
        hooks.close_request = [this] { ++close_requests; };
    }
    // Tests change settings after this call and then run the apply methods again, expecting the
    // new values to take effect.
    void make_frame() {
        frame = std::make_unique<MainFrame>(player::create_player_control(), settings, dir, hooks);
    }
    void TearDown() override {
        frame.reset();
        fs::remove_all(dir);
    }
    // The screen's available geometry is the area that centring and placement are measured
    // against.
    QRect work_area() const { return frame->screen()->availableGeometry(); }
};

TEST_F(FrameWindow, BorderlessAtAFixedPlaceThenFullScreenAndBack) {
    settings.border_style = 0x1;
    settings.border_icons = 0x1111;
    // A window_size of 3 takes width and height as the outer size, and a pos of 9 takes x and y as
    // the place; together they give the frame geometry (40, 50, 320, 240) checked below.
    settings.window_size = 3;
    settings.width = 320;
    settings.height = 240;
    settings.pos = 9;
    settings.x = 40;
    settings.y = 50;
    make_frame();
    frame->apply_appearance();
    frame->apply_size_and_position();
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The exact style words pin down what border_style 0x1 produces: a popup window with no
    // caption or thick frame.
    EXPECT_EQ(frame->window_style().style, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | WS_VISIBLE);
    EXPECT_EQ(frame->window_style().ex_style, WS_EX_APPWINDOW);
    EXPECT_EQ(frame->frameGeometry(), QRect(40, 50, 320, 240));

    // What the fscommand "fullscreen" does with the settings, and back.
    settings.window_size = 1;
    frame->apply_appearance();
    frame->apply_size_and_position();
    // Full screen is reached asynchronously through the window system, so it is polled for rather
    // than checked at once.
    EXPECT_TRUE(wait_for([&] { return frame->isFullScreen(); }));
    EXPECT_EQ(frame->geometry(), frame->screen()->geometry());

    settings.window_size = 0;
    settings.border_style = 0x100;
    settings.pos = 4;
    frame->apply_appearance();
    frame->apply_size_and_position();
    EXPECT_FALSE(frame->isFullScreen());
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Only the caption, thick frame and popup bits are compared, so that other style bits do not
    // affect the check; the popup bit must now be clear.
    EXPECT_EQ(frame->window_style().style & (WS_CAPTION | WS_THICKFRAME | WS_POPUP),
              WS_CAPTION | WS_THICKFRAME);
    // Changing the flags while returning from full screen must not leave the frame hidden.
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(FrameWindow, MovieSizeIsTheClientSizeCentredOnTheWorkArea) {
    player::testing::SwfWriter w;
    w.show_frame();
    std::vector<uint8_t> bytes = w.finish(false);
    std::ofstream(dir / "movie.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A pos of 4 centres the frame on the work area, and with no custom size the client size is
    // taken from the movie.
    settings.pos = 4;
    make_frame();
    ASSERT_TRUE(frame->load_movie((dir / "movie.swf").string()));
    frame->apply_appearance();
    frame->apply_size_and_position();
    EXPECT_EQ(frame->size(), QSize(550, 400));
    QRect area = work_area();
    // The outer frame is centred with integer halves; for example, an area of 1920 × 1040 and a
    // frame of 566 × 439 give an offset of (677, 300).
    EXPECT_EQ(frame->frameGeometry().topLeft(),
              area.topLeft() + QPoint((area.width() - frame->frameGeometry().width()) / 2,
                                      (area.height() - frame->frameGeometry().height()) / 2));
    // The ratio comes from the client size, 550 / 400 = 1.375, and not from the outer frame.
    frame->remember_aspect_ratio();
    EXPECT_DOUBLE_EQ(frame->aspect_ratio(), 550.0 / 400.0);
}

TEST_F(FrameWindow, KeepRatioCorrectsAResizeByTheWindowSystem) {
    settings.keep_ratio = 1;
    settings.window_size = 3;
    settings.width = 400;
    settings.height = 300;
    // border_style 0x100 gives a caption and thick frame, as the first test shows, so the outer
    // size differs from the client size.
    settings.border_style = 0x100;
    make_frame();
    frame->apply_appearance();
    frame->apply_size_and_position();
    frame->remember_aspect_ratio();
    // Once the decoration is known the frame is placed again: the custom size is the outer one.
    EXPECT_TRUE(wait_for([&] {
        // The outer size is right only after the decoration is known and the frame has been placed
        // again; until then, the client size cannot be trusted for the ratio.
        return !frame->decoration_pending() && frame->frameGeometry().size() == QSize(400, 300);
    }));
    double ratio = frame->aspect_ratio();
    // The ratio must be the current client ratio; for example, a 400 × 270 client gives 1.4815, so
    // a height of 450 keeps a width of int(666.67) = 666.
    ASSERT_DOUBLE_EQ(ratio, double(frame->width()) / frame->height());
    // A resize through the platform window arrives as the window system's (spontaneous).
    int width = frame->width();
    // Resizing through windowHandle counts as the window system's resize, which the frame
    // corrects; a call to frame->resize does not.
    frame->windowHandle()->resize(width, 450);
    QSize kept(int(450 * ratio), 450);
    // The correction follows 250 ms after the last resize; a loaded machine may take longer.
    EXPECT_TRUE(wait_for([&] { return frame->size() == kept; })) << frame->size().width();
    // The frame's own resizes are left alone.
    frame->resize(500, 300);
    // The wait runs for 600 ms, longer than the 250 ms correction delay, and must end without the
    // size ever changing.
    EXPECT_FALSE(wait_for([&] { return frame->size() != QSize(500, 300); }, 600));
}

TEST_F(FrameWindow, InputFilterIsWiredToThePlayerView) {
    // rbtn_clk 1 makes the right button open the menu, and exit_keys 0x1 makes Escape close the
    // frame, as the input filter tests show.
    settings.rbtn_clk = 1;
    settings.exit_keys = 0x1;
    settings.key_press = 0x10;
    make_frame();
    std::vector<QPoint> menus;
    // The menu hook is replaced so the test records the point where the menu would open instead of
    // showing a real menu.
    frame->system_menu = [&](QPoint at) { menus.push_back(at); };
    frame->apply_size_and_position();
    PlayerView* view = frame->player_window();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    EXPECT_EQ(menus.size(), 1u);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &down);
    // Pending events are delivered so that a close posted on the press would already be counted
    // before the zero is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(close_requests, 0); // not on the press
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &up);
    EXPECT_TRUE(wait_for([&] { return close_requests == 1; }));
}

TEST_F(FrameWindow, DraggingTheMovieMovesTheFrame) {
    settings.lbtn_clk = 1;
    settings.window_size = 3;
    settings.width = 200;
    settings.height = 150;
    settings.pos = 9;
    settings.x = 100;
    settings.y = 80;
    make_frame();
    frame->apply_appearance();
    frame->apply_size_and_position();
    // A condition that is never true turns wait_for into a 100 ms wait that still processes
    // events.
    wait_for([] { return false; }, 100); // the placement settles
    QPoint start = frame->pos();
    PlayerView* view = frame->player_window();
    // Events as the window system gives them: the pointer's place on the screen, and in the
    // view as it is now.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        // Presses and releases name the left button, while moves name no button and carry only the
        // held state, as the window system sends them.
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The local position is computed from where the view is now, and the view moves with the
        // frame; the drag therefore follows the global pointer position.
        QMouseEvent e(type, view->mapFromGlobal(QPointF(global)), QPointF(global), button, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    QPoint pointer = view->mapToGlobal(QPoint(10, 10));
    send(QEvent::MouseButtonPress, pointer, Qt::LeftButton);
    send(QEvent::MouseMove, pointer + QPoint(30, 20), Qt::LeftButton);
    EXPECT_TRUE(frame->input_filter().dragging());
    // The frame moves by the pointer's global offset from the press, here (30, 20), and the next
    // move is measured from the same press, giving (-5, 45).
    EXPECT_EQ(frame->pos(), start + QPoint(30, 20));
    send(QEvent::MouseMove, pointer + QPoint(-5, 45), Qt::LeftButton);
    EXPECT_EQ(frame->pos(), start + QPoint(-5, 45));
    send(QEvent::MouseButtonRelease, pointer + QPoint(-5, 45), Qt::NoButton);
    EXPECT_FALSE(frame->input_filter().dragging());
    send(QEvent::MouseMove, pointer, Qt::NoButton);
    // After the release, a move with no button held leaves the frame where the drag left it.
    EXPECT_EQ(frame->pos(), start + QPoint(-5, 45));
}

TEST_F(FrameWindow, CursorAndBehaviourFlags) {
    settings.interaction = pack::settings_flags::kDisableCursor;
    settings.behaviour = pack::settings_flags::kAlwaysOnTop;
    make_frame();
    frame->apply_interaction();
    frame->apply_interaction(); // applying again does not hide it deeper
    // The display count drops only once, to -1, even though the interaction was applied twice, and
    // it returns to 0 when kDisableCursor is cleared.
    EXPECT_EQ(frame->cursor_display().count(), -1);
    EXPECT_EQ(frame->player_window()->cursor().shape(), Qt::BlankCursor);
    settings.interaction = 0;
    frame->apply_interaction();
    EXPECT_EQ(frame->cursor_display().count(), 0);
    EXPECT_NE(frame->player_window()->cursor().shape(), Qt::BlankCursor);

    frame->apply_size_and_position();
    frame->apply_behaviour();
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The top-most state is set in both places: the Qt window flag and the extended style.
    EXPECT_TRUE(frame->window_style().ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(frame->isVisible());
    // Appearance keeps the top-most state the behaviour flags gave.
    frame->apply_appearance();
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Setting only kStartMinimized clears the top-most flag that the previous behaviour gave and
    // minimizes the frame.
    settings.behaviour = pack::settings_flags::kStartMinimized;
    frame->apply_size_and_position();
    frame->apply_behaviour();
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(frame->isMinimized());
}

} // namespace
} // namespace kelpo::projector
