// The window that shows the player: paints the stage at the view transform, ticks the movie
// at its frame rate and hands mouse and key input to the player after the input filter.
#pragma once

#include "player/player_control.h"
#include "projector/transparent_renderer.h"
#include "projector/window/message.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace kelpo::projector {

class PlayerView : public QWidget {
  public:
    explicit PlayerView(QWidget* parent = nullptr);

    // The player shown; null shows an empty view. The view does not own it.
    void set_control(player::PlayerControl* control);
    player::PlayerControl* control() const { return control_; }

    // Starts (again) the frame clock at the movie's rate.
    void restart_clock();

    // Sees every mouse and key message first; true consumes it.
    std::function<bool(const win::Message&)> input_filter;
    // Where the pointer was, in global coordinates, at the last mouse event the view had; the
    // input filter's idea of the cursor (the event's own, not a query that may lag).
    QPoint last_pointer() const { return last_pointer_; }
    // The player's context menu is asked for at a global position.
    std::function<void(QPoint global)> on_context_menu;

    // How a transparent background is drawn: Layered paints with per-pixel alpha, Region paints
    // as usual and reports the opaque pixels through on_opaque_region when they change.
    void set_transparency(Transparency mode);
    Transparency transparency() const { return transparency_; }
    std::function<void(const QRegion& view_pixels)> on_opaque_region;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void tick();
    bool filtered(const QEvent& event);
    void paint_transparent(QPainter& painter);

    player::PlayerControl* control_ = nullptr;
    QTimer clock_;
    bool ticking_ = false; // a frame's actions run: the player is not entered again
    QPoint last_pointer_;
    Transparency transparency_ = Transparency::Off;
    std::optional<QRegion> opaque_; // the last region reported in Region mode
};

} // namespace kelpo::projector
