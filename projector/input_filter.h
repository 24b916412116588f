// The interaction filter of the player window: which mouse and key messages reach the player
// (lBtnClk, rBtnClk, keyPress), the exit keys, the context menu on the right button and
// dragging the window by the movie. It works on window messages and asks its host for what it
// cannot know itself (cursor, frame rectangle, modifier keys), so it runs without a window.
#pragma once

#include "projector/pack/settings_record.h"
#include "projector/window/message.h"

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <optional>

namespace kelpo::projector {

class InputFilter {
  public:
    struct Host {
        virtual ~Host() = default;
        virtual QPoint cursor() const = 0;      // global cursor position
        virtual QRect frame_rect() const = 0;   // the frame's outer rectangle
        virtual int modifiers_down() const = 0; // 1 Shift, 2 Ctrl, 4 Alt held now
        virtual void move_frame(QPoint top_left) = 0;
        // Hands the move to the window manager; false when it cannot.
        virtual bool start_system_move() = 0;
        virtual void close_frame() = 0;
        virtual void show_system_menu(QPoint global) = 0;
    };

    InputFilter(const pack::SettingsRecord& settings, Host& host);

    // True consumes the message; false lets the player have it.
    bool filter(const win::Message& message);

    // Only a left press inside this region (client coordinates) may drag the window.
    void set_drag_region(std::optional<QRegion> region) { drag_region_ = std::move(region); }
    bool dragging() const { return dragging_; }

  private:
    bool mouse(const win::Message& m);
    bool left_down(const win::Message& m);
    bool drag_move(const win::Message& m);
    bool right_down();
    bool key(const win::Message& m);

    const pack::SettingsRecord& settings_;
    Host& host_;
    std::optional<QRegion> drag_region_;
    bool may_drag_ = false;
    bool dragging_ = false;
    QPoint drag_cursor_;
    QRect drag_rect_;
};

} // namespace kelpo::projector
