/*
 * Translates between Qt events and Message records that carry a Win32-style message id, wparam and
 * lparam, in both directions. message_from_event and char_message_from_key go from Qt to messages,
 * packing buttons, modifiers, coordinates and keystroke flags the way the matching window messages
 * lay them out. event_from_message goes back, building a new QEvent the caller owns, but only for
 * mouse button and move, key, character and close messages. Key codes go through key_map both
 * ways, so a key with no mapping produces neither a message nor an event.
 */
#include "projector/window/message.h"

#include "projector/window/key_map.h"
#include "projector/window/win_constants.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace kelpo::projector::win {
namespace {

// Among modifiers only Shift and Control have bits, so Alt and Meta are lost on mouse messages.
uint64_t mouse_key_bits(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint64_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= MK_LBUTTON;
    if (buttons & Qt::RightButton) bits |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) bits |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) bits |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) bits |= MK_CONTROL;
    return bits;
}

// WM_LBUTTONDOWN, WM_RBUTTONDOWN or WM_MBUTTONDOWN for the button; 0 for other buttons. The
// up and double-click messages follow each down message.
uint32_t button_down_message(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return WM_LBUTTONDOWN;
    case Qt::RightButton: return WM_RBUTTONDOWN;
    case Qt::MiddleButton: return WM_MBUTTONDOWN;
    default: return 0;
    }
}

// The point is relative to the receiving widget; a move message carries the held buttons but no
// single button.
std::optional<Message> mouse_message(const QMouseEvent& e) {
    Message m;
    m.wparam = mouse_key_bits(e.buttons(), e.modifiers());
    QPoint p = e.position().toPoint();
    m.lparam = make_lparam(p.x(), p.y());
    if (e.type() == QEvent::MouseMove) {
        m.id = WM_MOUSEMOVE;
        return m;
    }
    uint32_t down = button_down_message(e.button());
    // Buttons other than left, right and middle produce no message.
    if (!down) return std::nullopt;
    switch (e.type()) {
    case QEvent::MouseButtonPress: m.id = down; break;
    // Relies on each button's down, up and double-click codes being consecutive.
    case QEvent::MouseButtonRelease: m.id = down + 1; break;
    case QEvent::MouseButtonDblClick: m.id = down + 2; break;
    default: return std::nullopt;
    }
    return m;
}

std::optional<Message> key_message(const QKeyEvent& e) {
    int vk = vk_from_qt_key(e.key(), e.modifiers());
    if (!vk) return std::nullopt;
    // Pressing Alt itself also counts, so it arrives as WM_SYSKEYDOWN like the other Alt chords.
    bool alt = e.modifiers().testFlag(Qt::AltModifier) || e.key() == Qt::Key_Alt;
    bool press = e.type() == QEvent::KeyPress;
    Message m;
    m.id = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    m.wparam = uint64_t(vk);
    // A repeat count of 1 in bits 0–15 and the low byte of the native scan code in bits 16–23.
    // Example: releasing a key without Alt also sets bits 30 and 31, while a first press leaves
    // both clear.
    uint32_t l = 1u | (e.nativeScanCode() & 0xFFu) << 16;
    if (alt) l |= 1u << 29;                        // context code
    if (!press || e.isAutoRepeat()) l |= 1u << 30; // previous key state
    if (!press) l |= 1u << 31;                     // transition state
    m.lparam = int64_t(l);
    return m;
}

Qt::MouseButton button_of_message(uint32_t id) {
    if (id >= WM_LBUTTONDOWN && id <= WM_LBUTTONDBLCLK) return Qt::LeftButton;
    if (id >= WM_RBUTTONDOWN && id <= WM_RBUTTONDBLCLK) return Qt::RightButton;
    if (id >= WM_MBUTTONDOWN && id <= WM_MBUTTONDBLCLK) return Qt::MiddleButton;
    return Qt::NoButton;
}

// Only Shift and Control can come back, mirroring mouse_key_bits.
Qt::KeyboardModifiers modifiers_of_mouse_keys(uint64_t bits) {
    Qt::KeyboardModifiers m;
    if (bits & MK_SHIFT) m |= Qt::ShiftModifier;
    if (bits & MK_CONTROL) m |= Qt::ControlModifier;
    return m;
}

Qt::MouseButtons buttons_of_mouse_keys(uint64_t bits) {
    Qt::MouseButtons b;
    if (bits & MK_LBUTTON) b |= Qt::LeftButton;
    if (bits & MK_RBUTTON) b |= Qt::RightButton;
    if (bits & MK_MBUTTON) b |= Qt::MiddleButton;
    return b;
}

std::unique_ptr<QEvent> mouse_event(const Message& m) {
    QPointF pos(low_word(m.lparam), high_word(m.lparam));
    Qt::MouseButtons buttons = buttons_of_mouse_keys(m.wparam);
    Qt::KeyboardModifiers modifiers = modifiers_of_mouse_keys(m.wparam);
    if (m.id == WM_MOUSEMOVE)
        return std::make_unique<QMouseEvent>(QEvent::MouseMove, pos, pos, Qt::NoButton, buttons,
                                             modifiers);
    Qt::MouseButton button = button_of_message(m.id);
    // The left, right and middle messages form three groups of three consecutive codes starting at
    // WM_LBUTTONDOWN; e.g. WM_RBUTTONUP is WM_LBUTTONDOWN + 4, which gives kind 1, a release.
    uint32_t kind = (m.id - WM_LBUTTONDOWN) % 3; // down, up, double click
    QEvent::Type type = kind == 0   ? QEvent::MouseButtonPress
                        : kind == 1 ? QEvent::MouseButtonRelease
                                    : QEvent::MouseButtonDblClick;
    // A press holds its own button; a release no longer does.
    if (kind == 1)
        buttons &= ~Qt::MouseButtons(button);
    else
        buttons |= button;
    // The message carries a single point, so it serves as both the local and the global position.
    return std::make_unique<QMouseEvent>(type, pos, pos, button, buttons, modifiers);
}

std::unique_ptr<QEvent> key_event(const Message& m) {
    bool keypad = false;
    // Only the low 16 bits of wparam are taken as the virtual-key code.
    int key = qt_key_from_vk(int(m.wparam & 0xFFFF), &keypad);
    if (key == Qt::Key_unknown) return nullptr;
    bool press = m.id == WM_KEYDOWN || m.id == WM_SYSKEYDOWN;
    Qt::KeyboardModifiers modifiers;
    if (keypad) modifiers |= Qt::KeypadModifier;
    if (m.id == WM_SYSKEYDOWN || m.id == WM_SYSKEYUP) modifiers |= Qt::AltModifier;
    // Bit 30 on a down message marks an auto-repeat; on an up message it is ignored.
    bool repeat = press && (m.lparam & (1 << 30));
    // The event carries no text; character input arrives through separate WM_CHAR and WM_SYSCHAR
    // messages.
    return std::make_unique<QKeyEvent>(press ? QEvent::KeyPress : QEvent::KeyRelease, key,
                                       modifiers, QString(), repeat);
}

} // namespace

// These are the ids whose lParam holds a pointer in the Win32 message layout: a creation
// structure, a string or buffer, or copy data.
bool message_carries_pointer(uint32_t id) {
    switch (id) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_COPYDATA: return true;
    default: return false;
    }
}

bool is_input_message(uint32_t id) {
    // The key range up to WM_KEYLAST also takes in WM_CHAR and WM_SYSCHAR.
    return (id >= WM_MOUSEMOVE && id <= WM_MBUTTONDBLCLK) || id == WM_MOUSEWHEEL ||
           (id >= WM_KEYDOWN && id <= WM_KEYLAST);
}

std::optional<Message> message_from_event(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return mouse_message(static_cast<const QMouseEvent&>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return key_message(static_cast<const QKeyEvent&>(event));
    case QEvent::Wheel: {
        const auto& e = static_cast<const QWheelEvent&>(event);
        uint64_t bits = mouse_key_bits(e.buttons(), e.modifiers());
        int delta = e.angleDelta().y();
        QPoint p = e.globalPosition().toPoint();
        // Only the vertical delta is used, as a signed 16-bit value in the high word above the key
        // bits: a delta of -120 is stored there as 0xFF88. The point is global, unlike the
        // widget-local point of the button messages.
        return Message{WM_MOUSEWHEEL, bits | uint64_t(uint16_t(int16_t(delta))) << 16,
                       make_lparam(p.x(), p.y())};
    }
    case QEvent::Close: return Message{WM_CLOSE, 0, 0};
    case QEvent::Resize: {
        const auto& e = static_cast<const QResizeEvent&>(event);
        // Always SIZE_RESTORED, whatever the window's actual state.
        return Message{WM_SIZE, SIZE_RESTORED, make_lparam(e.size().width(), e.size().height())};
    }
    case QEvent::Move: {
        const auto& e = static_cast<const QMoveEvent&>(event);
        return Message{WM_MOVE, 0, make_lparam(e.pos().x(), e.pos().y())};
    }
    // wparam is 1 when shown and 0 when hidden.
    case QEvent::Show: return Message{WM_SHOWWINDOW, 1, 0};
    case QEvent::Hide: return Message{WM_SHOWWINDOW, 0, 0};
    case QEvent::FocusIn: return Message{WM_SETFOCUS, 0, 0};
    case QEvent::FocusOut: return Message{WM_KILLFOCUS, 0, 0};
    case QEvent::ContextMenu: {
        const auto& e = static_cast<const QContextMenuEvent&>(event);
        return Message{WM_CONTEXTMENU, 0, make_lparam(e.globalPos().x(), e.globalPos().y())};
    }
    default: return std::nullopt;
    }
}

std::optional<Message> char_message_from_key(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.text().isEmpty()) return std::nullopt;
    bool alt = event.modifiers().testFlag(Qt::AltModifier);
    // Only the first UTF-16 unit of the text goes into wparam; an lparam of 1 is a repeat count of
    // one.
    return Message{alt ? WM_SYSCHAR : WM_CHAR, event.text().at(0).unicode(), 1};
}

std::unique_ptr<QEvent> event_from_message(const Message& m) {
    // WM_MOUSEWHEEL lies outside this range and, like every id not listed below, yields null.
    if (m.id >= WM_MOUSEMOVE && m.id <= WM_MBUTTONDBLCLK) return mouse_event(m);
    switch (m.id) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return key_event(m);
    case WM_CHAR:
    case WM_SYSCHAR: {
        QString text(QChar(char16_t(m.wparam & 0xFFFF)));
        Qt::KeyboardModifiers mods = m.id == WM_SYSCHAR ? Qt::AltModifier : Qt::NoModifier;
        // Key code 0 with the character as text; WM_SYSCHAR adds Alt.
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, 0, mods, text);
    }
    case WM_CLOSE: return std::make_unique<QCloseEvent>();
    default: return nullptr;
    }
}

} // namespace kelpo::projector::win
