/*
 * Keeps the process-wide table from integer handles to widgets, each with a class name and an
 * optional handler, and routes messages through it. Lookups go through entry, which treats an
 * entry whose guarded widget pointer has cleared as absent. send runs the window's handler and
 * falls back to default_handling, which acts on a few messages itself and turns the rest into Qt
 * events; post defers send to the event loop.
 */
#include "projector/window/window_registry.h"

#include "projector/pack/ascii_case.h"
#include "projector/window/win_constants.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

namespace kelpo::projector::win {

WindowRegistry& WindowRegistry::instance() {
    static WindowRegistry registry;
    return registry;
}

Handle WindowRegistry::add(QWidget* widget, std::string class_name, MessageHandler handler) {
    // Looking the widget up first keeps one handle per widget; the existing entry's class name and
    // handler stay as they were.
    if (Handle existing = handle_of(widget)) return existing;
    Handle handle = next_;
    next_ += 4; // leaves room below each handle, as the system's handles do
    entries_[handle] = Entry{widget, std::move(class_name), std::move(handler)};
    // If remove already erased the entry, this erase finds no key and does nothing; since handles
    // are never reused it cannot erase a newer window.
    QObject::connect(widget, &QObject::destroyed, [this, handle] { entries_.erase(handle); });
    return handle;
}

void WindowRegistry::remove(Handle handle) {
    entries_.erase(handle);
}

const WindowRegistry::Entry* WindowRegistry::entry(Handle handle) const {
    auto found = entries_.find(handle);
    if (found == entries_.end() || !found->second.widget) return nullptr;
    return &found->second;
}

QWidget* WindowRegistry::widget(Handle handle) const {
    const Entry* e = entry(handle);
    return e ? e->widget.data() : nullptr;
}

// A linear scan over all entries; 0 both for a null widget and for one never added.
Handle WindowRegistry::handle_of(const QWidget* widget) const {
    if (!widget) return 0;
    for (const auto& [handle, e] : entries_)
        if (e.widget == widget) return handle;
    return 0;
}

std::string WindowRegistry::class_name(Handle handle) const {
    const Entry* e = entry(handle);
    return e ? e->class_name : std::string();
}

std::vector<Handle> WindowRegistry::top_level_windows() const {
    std::vector<Handle> out;
    for (const auto& [handle, e] : entries_)
        if (e.widget && e.widget->isWindow()) out.push_back(handle);
    return out;
}

std::vector<Handle> WindowRegistry::children(Handle parent) const {
    std::vector<Handle> out;
    QWidget* p = widget(parent);
    if (!p) return out;
    for (const auto& [handle, e] : entries_)
        if (e.widget && !e.widget->isWindow() && e.widget->parentWidget() == p)
            out.push_back(handle);
    return out;
}

Handle WindowRegistry::find(std::string_view class_name, std::string_view title) const {
    for (Handle h : top_level_windows()) {
        const Entry& e = entries_.at(h);
        if (!class_name.empty() && !pack::equals_ignore_case(e.class_name, class_name)) continue;
        if (!title.empty() && e.widget->windowTitle().toStdString() != title) continue;
        return h;
    }
    return 0;
}

std::optional<int64_t> WindowRegistry::send(Handle handle, const Message& message, Sender sender) {
    if (sender == Sender::Script && message_carries_pointer(message.id)) return std::nullopt;
    const Entry* e = entry(handle);
    if (!e) return std::nullopt;
    // The handler may destroy the window: keep what is needed on the stack.
    QPointer<QWidget> widget = e->widget;
    MessageHandler handler = e->handler;
    // A handler result, even 0, ends the message; only an empty result falls through. If the
    // handler destroyed the window, the default handling is skipped and the result is 0.
    if (handler)
        if (auto result = handler(message)) return result;
    if (!widget) return 0;
    return default_handling(*widget, message);
}

bool WindowRegistry::post(Handle handle, const Message& message, Sender sender) {
    if (sender == Sender::Script && message_carries_pointer(message.id)) return false;
    const Entry* e = entry(handle);
    if (!e) return false;
    // The widget is the timer's context object, so the queued call is dropped when the widget is
    // destroyed first; the later send looks the handle up again and runs as the host, since the
    // sender was checked here.
    QTimer::singleShot(0, e->widget.data(), [this, handle, message] { send(handle, message); });
    return true;
}

int64_t WindowRegistry::default_handling(QWidget& widget, const Message& m) {
    switch (m.id) {
    case WM_CLOSE: widget.close(); return 0;
    case WM_SHOWWINDOW: widget.setVisible(m.wparam != 0); return 0;
    case WM_ENABLE: widget.setEnabled(m.wparam != 0); return 0;
    // The length is the title's UTF-8 byte count, not its character count: a title "Café" gives 5.
    case WM_GETTEXTLENGTH: return widget.windowTitle().toStdString().size();
    case WM_COMMAND:
        if (auto* dialog = qobject_cast<QDialog*>(&widget)) {
            // Only the low word of wParam is the command id and the high word is ignored, so
            // 0x00010002 cancels the dialog. Widgets that are not dialogs ignore WM_COMMAND.
            uint32_t command = uint32_t(m.wparam & 0xFFFF);
            if (command == IDCANCEL) dialog->reject();
            if (command == IDOK) dialog->accept();
        }
        return 0;
    default: break;
    }
    // Messages with no Qt event do nothing and still return 0; the others are delivered
    // synchronously before this returns.
    if (auto event = event_from_message(m)) QCoreApplication::sendEvent(&widget, event.get());
    return 0;
}

} // namespace kelpo::projector::win
