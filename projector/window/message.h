// A window message: the Windows message number and its two parameters, and how Qt input and
// window events map onto messages and back.
#pragma once

#include <QEvent>
#include <cstdint>
#include <memory>
#include <optional>

class QKeyEvent;

namespace kelpo::projector::win {

struct Message {
    uint32_t id = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;

    bool operator==(const Message&) const = default;
};

// True for messages whose parameters carry addresses (texts, structures): a script may not
// send these, since it cannot give a valid address.
bool message_carries_pointer(uint32_t id);

// True for the mouse and keyboard messages (WM_MOUSEMOVE..WM_MBUTTONDBLCLK, WM_MOUSEWHEEL,
// WM_KEYDOWN..WM_KEYLAST).
bool is_input_message(uint32_t id);

// The message for a Qt event: mouse buttons and moves (client coordinates in lParam,
// MK_* bits in wParam), the wheel, keys (WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP while Alt is
// held; the virtual-key code in wParam, repeat count, scan code and transition bits in
// lParam), close, size, move, show/hide, focus and the context-menu request. Nothing for
// other events.
std::optional<Message> message_from_event(const QEvent& event);
// WM_CHAR (WM_SYSCHAR with Alt) for a key press that typed a character; its UTF-16 unit in
// wParam.
std::optional<Message> char_message_from_key(const QKeyEvent& event);

// The Qt event a message stands for, to deliver input sent to a window: mouse and key
// messages, WM_CHAR and WM_CLOSE. Null for other messages.
std::unique_ptr<QEvent> event_from_message(const Message& message);

} // namespace kelpo::projector::win
