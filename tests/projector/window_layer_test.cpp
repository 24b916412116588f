// The window layer: virtual-key codes, styles, messages from and to Qt events, and the window
// registry's handles, look-ups and message delivery.
#include "projector/window/key_map.h"
#include "projector/window/message.h"
#include "projector/window/win_constants.h"
#include "projector/window/window_registry.h"
#include "projector/window/window_style.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace kelpo::projector::win {
namespace {

TEST(KeyMap, QtKeysAndVirtualKeysMapBothWays) {
    struct Case {
        int qt;
        Qt::KeyboardModifiers mods;
        int vk;
    } cases[] = {
        {Qt::Key_A, {}, 0x41},
        {Qt::Key_Z, {}, 0x5A},
        {Qt::Key_0, {}, 0x30},
        {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
        {Qt::Key_F1, {}, 0x70},
        {Qt::Key_F12, {}, 0x7B},
        {Qt::Key_Escape, {}, VK_ESCAPE},
        {Qt::Key_Return, {}, VK_RETURN},
        {Qt::Key_Menu, {}, VK_APPS},
        {Qt::Key_Left, {}, VK_LEFT},
        {Qt::Key_PageDown, {}, VK_NEXT},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Minus, {}, VK_OEM_MINUS},
        {Qt::Key_Space, {}, VK_SPACE},
    };
    for (const Case& c : cases) {
        // The same case is checked in both directions, and the reverse mapping must report the
        // keypad flag exactly when the Qt side carried it.
        EXPECT_EQ(vk_from_qt_key(c.qt, c.mods), c.vk) << std::hex << c.qt;
        bool keypad = false;
        EXPECT_EQ(qt_key_from_vk(c.vk, &keypad), c.qt) << std::hex << c.vk;
        EXPECT_EQ(keypad, c.mods.testFlag(Qt::KeypadModifier)) << std::hex << c.vk;
    }
    // Keys with no mapping give 0 one way and Key_unknown the other.
    EXPECT_EQ(vk_from_qt_key(Qt::Key_unknown), 0);
    EXPECT_EQ(qt_key_from_vk(0xFF), Qt::Key_unknown);
    // The right-shift code maps to the single Qt Shift key, so this case is checked one way only.
    EXPECT_EQ(qt_key_from_vk(VK_RSHIFT), Qt::Key_Shift);
}

TEST(WindowStyle, StylesBecomeQtFlagsAndBack) {
    // An overlapped window style must give a title bar, all three caption buttons and a frame.
    Qt::WindowFlags overlapped = window_flags_from_style({WS_OVERLAPPEDWINDOW, 0});
    EXPECT_TRUE(overlapped.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(overlapped.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(overlapped.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(overlapped.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(overlapped.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window_flags_from_style({WS_POPUP, 0}).testFlag(Qt::FramelessWindowHint));
    // A child style gives a plain widget with no window flags at all.
    EXPECT_EQ(window_flags_from_style({WS_CHILD | WS_VISIBLE, 0}), Qt::Widget);
    // Only the window-type bits are compared; the tool extended style must select Qt::Tool.
    EXPECT_EQ(window_flags_from_style({WS_CAPTION, WS_EX_TOOLWINDOW}) & Qt::WindowType_Mask,
              Qt::Tool);
    EXPECT_TRUE(
        window_flags_from_style({WS_POPUP, WS_EX_TOPMOST}).testFlag(Qt::WindowStaysOnTopHint));
    // Without a caption there are no caption buttons, whatever else is asked for.
    Qt::WindowFlags bare = window_flags_from_style({WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX, 0});
    EXPECT_FALSE(bare.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(bare.testFlag(Qt::FramelessWindowHint));

    WindowStyle round_trips[] = {
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0},
        {WS_CAPTION, WS_EX_TOOLWINDOW | WS_EX_TOPMOST},
        {WS_POPUP, WS_EX_NOACTIVATE},
        {WS_CAPTION | WS_SYSMENU, WS_EX_CONTEXTHELP},
    };
    for (WindowStyle s : round_trips) {
        // Each style must come back from its Qt flags with the same style and extended style bits.
        WindowStyle back = style_from_flags(window_flags_from_style(s));
        EXPECT_EQ(back.style, s.style) << std::hex << s.style;
        EXPECT_EQ(back.ex_style, s.ex_style) << std::hex << s.ex_style;
    }
}

TEST(Messages, MouseAndKeyEventsBecomeMessagesAndBack) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    auto m = message_from_event(press);
    ASSERT_TRUE(m);
    // wparam carries the left button plus the Control key, and lparam packs x in its low word and
    // y in its high word.
    EXPECT_EQ(*m, (Message{WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, make_lparam(10, 20)}));

    QMouseEvent back(QEvent::MouseMove, QPointF(-3, 7), QPointF(-3, 7), Qt::NoButton, {}, {});
    EXPECT_EQ(*message_from_event(back), (Message{WM_MOUSEMOVE, 0, make_lparam(-3, 7)}));
    // The low word is read back as signed, so -3 survives the packing.
    EXPECT_EQ(low_word(make_lparam(-3, 7)), -3);

    QKeyEvent alt_f4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
    // F4 held with Alt becomes a system key message, not a plain key message.
    EXPECT_EQ(message_from_event(alt_f4)->id, WM_SYSKEYDOWN);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, {});
    auto key_up = message_from_event(up);
    EXPECT_EQ(key_up->id, WM_KEYUP);
    EXPECT_EQ(key_up->wparam, uint64_t(VK_A));
    // A release sets both top bits of lparam, so the value shifted right by 30 is 3.
    EXPECT_EQ(uint64_t(key_up->lparam) >> 30, 3u); // previous state and transition bits
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
    // Typed text with Shift gives a character message carrying the character itself, with lparam
    // 1.
    EXPECT_EQ(*char_message_from_key(typed), (Message{WM_CHAR, 'A', 1}));

    // Messages turned into events give the same messages again.
    Message table[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(5, 6)},
        {WM_LBUTTONUP, 0, make_lparam(5, 6)},
        {WM_RBUTTONDBLCLK, MK_RBUTTON | MK_SHIFT, make_lparam(1, 2)},
        {WM_MBUTTONDOWN, MK_MBUTTON, make_lparam(0, 0)},
        {WM_MOUSEMOVE, MK_LBUTTON, make_lparam(100, 200)},
    };
    for (const Message& msg : table) {
        // Each message must produce an event, and that event must convert back to the same
        // message.
        auto event = event_from_message(msg);
        ASSERT_TRUE(event) << msg.id;
        EXPECT_EQ(*message_from_event(*event), msg) << std::hex << msg.id;
    }
    // A numpad virtual key gives the digit key together with the keypad modifier.
    auto key = event_from_message({WM_KEYDOWN, VK_NUMPAD0 + 7, 1});
    auto& k = static_cast<QKeyEvent&>(*key);
    EXPECT_EQ(k.key(), Qt::Key_7);
    EXPECT_TRUE(k.modifiers().testFlag(Qt::KeypadModifier));
    // A message with no event equivalent gives a null event.
    EXPECT_EQ(event_from_message({WM_PAINT, 0, 0}), nullptr);

    // These messages carry addresses in their parameters; WM_CLOSE does not.
    EXPECT_TRUE(message_carries_pointer(WM_SETTEXT));
    EXPECT_TRUE(message_carries_pointer(WM_COPYDATA));
    EXPECT_FALSE(message_carries_pointer(WM_CLOSE));
}

TEST(WindowRegistry, HandlesAreNeverReusedAndLookUpsSeeOnlyLiveWindows) {
    // The registry is one shared instance, so handles from earlier tests are still counted.
    WindowRegistry& registry = WindowRegistry::instance();
    auto first = std::make_unique<QWidget>();
    first->setWindowTitle("First window");
    Handle a = registry.add(first.get(), "KelpoTestClass");
    // Adding an already registered widget returns its existing handle and ignores the new class
    // name.
    EXPECT_EQ(registry.add(first.get(), "Other"), a);
    auto child = new QWidget(first.get());
    Handle c = registry.add(child, "KelpoChild");
    EXPECT_EQ(registry.children(a), std::vector<Handle>{c});
    // Class names match case-insensitively, and an empty title matches any title.
    EXPECT_EQ(registry.find("kelpotestCLASS", ""), a);
    EXPECT_EQ(registry.find("", "First window"), a);
    // When both a class and a title are given, both must match.
    EXPECT_EQ(registry.find("KelpoTestClass", "another title"), 0);
    EXPECT_EQ(registry.handle_of(first.get()), a);

    // Destroying the parent also destroys the child, and both handles then resolve to nothing.
    first.reset();
    EXPECT_EQ(registry.widget(a), nullptr);
    EXPECT_EQ(registry.widget(c), nullptr);
    // Sending to a dead handle gives no result.
    EXPECT_EQ(registry.send(a, {WM_CLOSE, 0, 0}), std::nullopt);
    EXPECT_EQ(registry.find("KelpoTestClass", ""), 0);
    QWidget second;
    Handle b = registry.add(&second, "KelpoTestClass");
    // The new handle is above every handle given before, so a dead handle can never refer to a new
    // window.
    EXPECT_GT(b, c);
    EXPECT_NE(b, a);
}

TEST(WindowRegistry, MessagesReachTheHandlerThenTheDefaultHandling) {
    WindowRegistry& registry = WindowRegistry::instance();
    QDialog dialog;
    std::vector<uint32_t> seen;
    Handle h =
        registry.add(&dialog, "KelpoDialog", [&](const Message& m) -> std::optional<int64_t> {
            seen.push_back(m.id);
            if (m.id == WM_USER + 1) return 42;
            return std::nullopt;
        });
    EXPECT_EQ(registry.send(h, {WM_USER + 1, 0, 0}), 42);
    // A script may not send a message whose parameters are addresses; the host may.
    EXPECT_EQ(registry.send(h, {WM_SETTEXT, 0, 0x1234}, Sender::Script), std::nullopt);
    EXPECT_FALSE(registry.post(h, {WM_GETTEXT, 0, 0}, Sender::Script));
    EXPECT_EQ(seen, std::vector<uint32_t>{WM_USER + 1});

    dialog.show();
    // Posting succeeds because WM_COMMAND carries no address. IDCANCEL then rejects the dialog
    // once the event loop runs.
    EXPECT_TRUE(registry.post(h, {WM_COMMAND, IDCANCEL, 0}, Sender::Script));
    EXPECT_TRUE(dialog.isVisible()); // posted: handled by the loop, not now
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(seen.back(), WM_COMMAND);

    dialog.show();
    // The handler declines these messages, so the default handling hides the dialog and then shows
    // it again.
    registry.send(h, {WM_CLOSE, 0, 0});
    EXPECT_FALSE(dialog.isVisible());
    registry.send(h, {WM_SHOWWINDOW, 1, 0});
    EXPECT_TRUE(dialog.isVisible());
}

TEST(WindowRegistry, InputMessagesAreDeliveredAsEvents) {
    class Recorder : public QWidget {
      public:
        std::vector<int> keys;
        QPoint last_press;

      protected:
        void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
        void mousePressEvent(QMouseEvent* e) override { last_press = e->position().toPoint(); }
    } widget;
    Handle h = WindowRegistry::instance().add(&widget, "KelpoRecorder");
    // VK_F1 + 4 reaches the widget at once as a Key_F5 press. Scripts may send key messages.
    WindowRegistry::instance().send(h, {WM_KEYDOWN, VK_F1 + 4, 1}, Sender::Script);
    // The press position is unpacked from lparam as (7, 9).
    WindowRegistry::instance().send(h, {WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(7, 9)});
    EXPECT_EQ(widget.keys, std::vector<int>{Qt::Key_F5});
    EXPECT_EQ(widget.last_press, QPoint(7, 9));
}

} // namespace
} // namespace kelpo::projector::win

int main(int argc, char** argv) {
    // Offscreen, unless a test run on an X server asks for it (KELPO_TEST_PLATFORM=xcb).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("KELPO_TEST_PLATFORM", "offscreen").toUtf8());
    // Every test here that builds widgets needs this QApplication to exist.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
