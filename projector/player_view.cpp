/*
 * Shows one PlayerControl in a widget and drives it. A precise QTimer calls tick() at the movie's
 * frame interval. paintEvent draws the stage either plainly on white or through the transparent
 * renderer. Mouse and key events go first through input_filter, as win::Message values, and only
 * then to the control together with the view's size. The view does not own the control;
 * on_context_menu and on_opaque_region hand requests back to the owner.
 */
#include "projector/player_view.h"

#include "projector/window/key_map.h"
#include "projector/window/win_constants.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kelpo::projector {

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    // Qt does not erase the background before paintEvent; each paint path fills or overwrites the
    // pixels itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys reach the player once the view takes focus by click or tab.
    setFocusPolicy(Qt::StrongFocus);
    // Moves arrive without a button held, so the player sees hovering and last_pointer_ stays
    // current.
    setMouseTracking(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &PlayerView::tick);
}

void PlayerView::set_control(player::PlayerControl* control) {
    control_ = control;
    // With no control the clock stops, so tick() is not called for nothing; the next paint shows
    // the window colour.
    if (!control_) clock_.stop();
    update();
}

void PlayerView::restart_clock() {
    if (!control_) return;
    // A count below 1 is raised to 1, so the timer is never started with a zero interval.
    clock_.start(std::max<int>(1, int(control_->frame_interval().count())));
}

void PlayerView::tick() {
    // A script that waits in a nested loop from inside a frame's actions leaves that frame
    // where it is: the movie goes on once the script returns.
    if (!control_ || ticking_) return;
    // The control's tick can run scripts that destroy this view; the guard is checked before any
    // member is touched again.
    QPointer<PlayerView> alive(this);
    ticking_ = true;
    control_->tick();
    // The view is gone: nothing of it may be written.
    if (!alive) return;
    // Cleared only after the tick returns, so a timeout fired from a nested loop inside it
    // returned at the check above.
    ticking_ = false;
    update();
}

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!control_) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    if (transparency_ != Transparency::Off) {
        paint_transparent(painter);
        return;
    }
    painter.fillRect(rect(), Qt::white);
    control_->paint(painter, width(), height()); // a player plug-in draws here too
}

void PlayerView::set_transparency(Transparency mode) {
    transparency_ = mode;
    opaque_.reset();
    update();
}

void PlayerView::paint_transparent(QPainter& painter) {
    // The stage is drawn on both a black and a white background; the pair is turned either into an
    // image with alpha or into the opaque region.
    BackgroundRenders renders = render_on_black_and_white(*control_, size());
    if (transparency_ == Transparency::Layered) {
        // Source replaces the pixels, alpha included, instead of blending onto what was there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, translucent_image(renders));
        return;
    }
    painter.fillRect(rect(), Qt::white);
    control_->paint(painter, width(), height());
    QRegion opaque = opaque_region(renders);
    // An unchanged region is not reported again; set_transparency clears opaque_ so the next paint
    // reports afresh.
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    // The mask changes after this paint, not inside it.
    QMetaObject::invokeMethod(
        this,
        [this, opaque] {
            // The mode is checked again when the queued call runs, since it may have changed after
            // this paint.
            if (transparency_ == Transparency::Region && on_opaque_region) on_opaque_region(opaque);
        },
        Qt::QueuedConnection);
}

bool PlayerView::filtered(const QEvent& event) {
    // Recorded before the filter sees the event, so even consumed events move the filter's idea of
    // the cursor.
    if (event.isPointerEvent())
        last_pointer_ = static_cast<const QSinglePointEvent&>(event).globalPosition().toPoint();
    if (!input_filter) return false;
    auto message = win::message_from_event(event);
    // Events with no win::Message form pass through unfiltered.
    return message && input_filter(*message);
}

void PlayerView::mousePressEvent(QMouseEvent* e) {
    if (filtered(*e) || !control_) return;
    // The right button never reaches the player; it only asks the owner for the context menu.
    if (e->button() == Qt::RightButton) {
        if (on_context_menu) on_context_menu(e->globalPosition().toPoint());
        return;
    }
    // Other buttons reach no player call, but the view is still repainted.
    if (e->button() == Qt::LeftButton)
        control_->mouse_down(e->position().x(), e->position().y(), width(), height());
    update();
}

void PlayerView::mouseReleaseEvent(QMouseEvent* e) {
    if (filtered(*e) || !control_) return;
    if (e->button() == Qt::LeftButton)
        control_->mouse_up(e->position().x(), e->position().y(), width(), height());
    update();
}

void PlayerView::mouseMoveEvent(QMouseEvent* e) {
    if (filtered(*e) || !control_) return;
    control_->mouse_move(e->position().x(), e->position().y(), width(), height());
}

void PlayerView::keyPressEvent(QKeyEvent* e) {
    int vk = win::vk_from_qt_key(e->key(), e->modifiers());
    // The Applications key opens the context menu, whatever the filter does with keys.
    if (vk == win::VK_APPS) {
        if (on_context_menu) on_context_menu(mapToGlobal(QPoint(width() / 2, height() / 2)));
        return;
    }
    // A vk of 0 is a key with no mapping; it is dropped.
    if (filtered(*e) || !control_ || !vk) return;
    // Only the first code point of the event's text is passed; 0 when the key gives no text.
    char32_t character = e->text().isEmpty() ? 0 : char32_t(e->text().toUcs4().value(0));
    control_->key_down(vk, character);
}

void PlayerView::keyReleaseEvent(QKeyEvent* e) {
    if (filtered(*e) || !control_) return;
    // Unmapped keys send no key_up, matching key_down.
    if (int vk = win::vk_from_qt_key(e->key(), e->modifiers())) control_->key_up(vk);
}

} // namespace kelpo::projector
