/*
 * Fills the application's service table with closures that reach the main frame through a getter,
 * so each call finds the frame as it is then and does nothing, or answers false or 0, when there
 * is none. Settings changes arrive one SettingsChange at a time, and apply_settings_change routes
 * each to the frame method or window message that redoes that part. process_messages pumps Qt's
 * event loop and answers false once a close or session end is pending.
 */
#include "projector/frame_services.h"

#include "projector/cursor_file.h"
#include "projector/pack/region_data.h"
#include "projector/window/key_map.h"
#include "projector/window/window_registry.h"
#include "projector/window_shape.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>

namespace kelpo::projector {

namespace {

using app::SettingsChange;

// A mask name is one file name: anything else cannot name a mask the projector unpacked.
bool plain_name(const std::string& name) {
    // Rejecting ".", ".." and any slash or backslash means `dir / (name + ".msk")` names a file
    // directly in the temp directory.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// Border style and icons change the window's flags, which hides it: a frame that was showing
// shows again where it was.
void reapply_appearance(MainFrame& frame) {
    bool visible = frame.isVisible();
    // The client rectangle is taken before the flags change so a re-shown window goes back to the
    // same place.
    QRect client = frame.geometry();
    frame.apply_appearance();
    // Only a frame the change hid is shown again; a frame that was already hidden stays hidden.
    if (visible && !frame.isVisible()) {
        frame.setGeometry(client);
        frame.show();
    }
}

// Size and place are taken again only for a player that has a movie, then the shape.
void reapply_size_and_position(MainFrame& frame) {
    player::PlayerControl* player = frame.player();
    // A missing player or an empty movie leaves size and place alone.
    if (!player || player->Movie().empty()) return;
    frame.apply_size_and_position();
    // The shape is posted rather than sent, so it is handled later from the message queue, not
    // within this call.
    win::WindowRegistry::instance().post(frame.handle(), {frame_message::kClipShape, 0, 0});
}

void add_window_services(app::AppServices& s, const std::function<MainFrame*()>& frame) {
    // Answers 0 when there is no frame.
    s.main_window = [frame]() -> int64_t {
        MainFrame* f = frame();
        return f ? f->handle() : 0;
    };
    s.post_message = [](int64_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
        return win::WindowRegistry::instance().post(window, {message, wparam, lparam});
    };
    s.set_window_icon = [frame](const std::string& path) {
        QImage image;
        MainFrame* f = frame();
        // A missing frame or an image Qt cannot load leaves both icons unchanged and answers
        // false.
        if (!f || !image.load(QString::fromStdString(path))) return false;
        QIcon icon(QPixmap::fromImage(image));
        QApplication::setWindowIcon(icon); // the application's windows that have none of their own
        f->setWindowIcon(icon);
        return true;
    };
    // The bool argument is ignored: the name depends only on the key code.
    s.key_name = [](int vk, bool) { return virtual_key_name(vk); };
}

void add_player_window_services(app::AppServices& s, const FrameServiceParts& parts) {
    auto frame = parts.frame;
    s.step_cursor_display = [frame](bool visible) {
        if (MainFrame* f = frame()) f->step_cursor(visible);
    };
    s.set_custom_cursor = [frame](const std::string& path) {
        MainFrame* f = frame();
        // The cursor file is read only when a frame exists; a failed read keeps the current cursor
        // and answers false.
        std::optional<QCursor> cursor = f ? load_cursor_file(path) : std::nullopt;
        if (cursor) f->set_custom_cursor(std::move(cursor));
        return cursor.has_value();
    };
    s.remove_custom_cursor = [frame] {
        if (MainFrame* f = frame()) f->set_custom_cursor(std::nullopt);
    };
    s.has_mouse_capture = [frame] {
        MainFrame* f = frame();
        // Capture is tested against the player window, not the frame itself.
        return f && QWidget::mouseGrabber() == f->player_window();
    };
    s.capture_mouse = [frame](bool capture) {
        MainFrame* f = frame();
        if (!f) return;
        // A release happens only when the player window holds the grab, so a grab held by another
        // widget is left alone.
        if (capture)
            f->player_window()->grabMouse();
        else if (QWidget::mouseGrabber() == f->player_window())
            f->player_window()->releaseMouse();
    };
    s.has_focus = [frame] {
        MainFrame* f = frame();
        return f && f->player_window()->hasFocus();
    };
    s.take_focus = [frame] {
        if (MainFrame* f = frame()) {
            f->activateWindow();
            f->player_window()->setFocus(Qt::OtherFocusReason);
        }
    };
    s.set_drag_rect = [frame](std::optional<app::Rect> r) {
        MainFrame* f = frame();
        if (!f) return;
        // normalized() turns a negative width or height into positive extents, so a rectangle
        // given from either corner yields the same region.
        if (r)
            f->input_filter().set_drag_region(
                QRegion(QRect(r->x, r->y, r->width, r->height).normalized()));
        else
            f->input_filter().set_drag_region(std::nullopt);
    };
    // A refused name or a missing or unreadable mask clears the drag region and answers false.
    s.set_drag_mask = [frame, dir = parts.temp_dir](const std::string& name) {
        MainFrame* f = frame();
        if (!f) return false;
        std::optional<QRegion> region;
        if (plain_name(name)) {
            // The drag region is in client pixels: the mask's rectangles as they stand.
            if (auto rects = pack::read_mask_file(dir / (name + ".msk")))
                region = region_from_rects(*rects, ShapeTransform{});
        }
        bool found = region.has_value();
        f->input_filter().set_drag_region(std::move(region));
        return found;
    };
}

} // namespace

// Each change redoes only its own part of the window; a change value not listed does nothing.
void apply_settings_change(MainFrame& frame, const pack::SettingsRecord& settings,
                           SettingsChange change, const FrameServiceParts& parts) {
    auto& registry = win::WindowRegistry::instance();
    switch (change) {
    case SettingsChange::WindowShape:
        registry.post(frame.handle(), {frame_message::kClipShape, 0, 0});
        break;
    case SettingsChange::Appearance: reapply_appearance(frame); break;
    case SettingsChange::ScaleMode:
        // Scale mode is sent rather than posted, with the new mode in the message's last field.
        registry.send(frame.handle(), {frame_message::kScaleMode, 0, settings.scale_mode});
        break;
    case SettingsChange::Caption:
        frame.setWindowTitle(QString::fromStdString(settings.caption));
        break;
    case SettingsChange::SizeAndPosition: reapply_size_and_position(frame); break;
    case SettingsChange::InteractionFlags: frame.apply_interaction(); break;
    case SettingsChange::ContextMenu: frame.rebuild_system_menu(); break;
    case SettingsChange::Behaviour: frame.apply_behaviour(); break;
    case SettingsChange::TrayIcon:
        // Without a tray hook the tray setting is ignored.
        if (parts.tray_icon)
            parts.tray_icon((settings.behaviour & pack::settings_flags::kShowInTray) != 0);
        break;
    }
}

void add_frame_services(app::AppServices& s, FrameServiceParts parts) {
    add_window_services(s, parts.frame);
    add_player_window_services(s, parts);
    // The closure hands out the pointer to the live record, so later changes to it reach every
    // caller.
    s.settings = [settings = parts.settings] { return settings; };
    s.process_messages = [closing = parts.closing] {
        // Closing is checked before the pump and again after it, since handling events can start a
        // close.
        if (closing && closing()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !(closing && closing());
    };
    s.additional_file = parts.additional_file;
    s.additional_files_dir = parts.additional_files_dir;
    s.run_script = parts.run_script;
    // parts is copied into the closure, so its hooks remain after add_frame_services returns; a
    // null getter or a null frame makes this do nothing.
    s.apply_settings = [parts](SettingsChange change) {
        if (MainFrame* f = parts.frame ? parts.frame() : nullptr)
            apply_settings_change(*f, *parts.settings, change, parts);
    };
}

std::string virtual_key_name(int vk) {
    bool keypad = false;
    // The keypad flag from the mapping adds the "Num " prefix; a code with no Qt key gives the
    // empty name.
    int key = win::qt_key_from_vk(vk, &keypad);
    if (key == Qt::Key_unknown) return {};
    std::string name = QKeySequence(key).toString(QKeySequence::NativeText).toStdString();
    return keypad ? "Num " + name : name;
}

} // namespace kelpo::projector
