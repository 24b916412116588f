// The process's windows by handle. Handles are integers given out in increasing order and
// never reused, so a handle a script kept from a window that has gone names nothing. Messages
// go to a window's handler; what it leaves unhandled gets the default handling (close, show,
// enable, dialog commands, input delivered as Qt events). Used on the main thread only.
#pragma once

#include "projector/window/message.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::projector::win {

using Handle = int64_t;

// Returns the message's result, or nothing to leave it to the default handling.
using MessageHandler = std::function<std::optional<int64_t>(const Message&)>;

// Who sends: the host may send anything; a script may not send messages that carry
// addresses (message_carries_pointer).
enum class Sender { Host, Script };

class WindowRegistry {
  public:
    static WindowRegistry& instance();

    // Gives `widget` a handle; it is forgotten when the widget is destroyed. Adding a widget
    // again returns its handle.
    Handle add(QWidget* widget, std::string class_name, MessageHandler handler = {});
    // Forgets the window now; its handle is never given out again.
    void remove(Handle handle);

    QWidget* widget(Handle handle) const;
    Handle handle_of(const QWidget* widget) const; // 0 when it has none
    std::string class_name(Handle handle) const;

    // Top-level windows, oldest first; the registered children of a window, oldest first.
    std::vector<Handle> top_level_windows() const;
    std::vector<Handle> children(Handle parent) const;
    // The first top-level window whose class name and title match (each ignored when empty);
    // 0 when none does. Class names compare without regard to ASCII case, titles exactly.
    Handle find(std::string_view class_name, std::string_view title) const;

    // Handles the message now and returns its result; nothing when the window does not
    // exist or the sender may not send it.
    std::optional<int64_t> send(Handle handle, const Message& message,
                                Sender sender = Sender::Host);
    // Queues the message for the event loop; false when the window does not exist or the
    // sender may not post it. A window that goes before the message is handled drops it.
    bool post(Handle handle, const Message& message, Sender sender = Sender::Host);

  private:
    struct Entry {
        QPointer<QWidget> widget;
        std::string class_name;
        MessageHandler handler;
    };
    WindowRegistry() = default;
    const Entry* entry(Handle handle) const;
    static int64_t default_handling(QWidget& widget, const Message& message);

    std::map<Handle, Entry> entries_;
    Handle next_ = 0x10010;
};

} // namespace kelpo::projector::win
