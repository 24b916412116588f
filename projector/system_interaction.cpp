/*
 * Applies the interaction flags to the frame. The screen saver flag takes a cookie from the
 * inhibitor. The Alt+Tab flag lets an event filter on the frame grab and release the keyboard
 * widget as the frame activates and deactivates. apply undoes first, so the old cookie and grab
 * are released before the new flags take hold.
 */
#include "projector/system_interaction.h"

#include "projector/pack/settings_record.h"

#include <QCoreApplication>
#include <QEvent>

namespace kelpo::projector {

namespace sf = pack::settings_flags;
namespace done = interaction_done;

namespace {
constexpr int kScreenSaveFirst = 0xF140, kScreenSaveLast = 0xF14F;
}

SystemInteraction::SystemInteraction(QWidget& frame, QWidget& keyboard,
                                     std::unique_ptr<ScreenSaverInhibitor> screen_saver)
    : frame_(&frame), keyboard_(&keyboard), screen_saver_(std::move(screen_saver)) {
    frame.installEventFilter(this);
}

SystemInteraction::~SystemInteraction() {
    undo();
}

void SystemInteraction::apply(int32_t flags) {
    undo();
    flags_ = flags;
    if (flags & sf::kDisableScr) {
        QString name = QCoreApplication::applicationName();
        if (frame_ && !frame_->windowTitle().isEmpty()) name = frame_->windowTitle();
        cookie_ = screen_saver_->inhibit(name, "The projector turns screen savers off");
    }
    hold_keyboard_ = (flags & sf::kDisableAltTab) != 0;
    // An inactive frame does not grab now; the next WindowActivate does it.
    if (hold_keyboard_ && frame_ && frame_->isActiveWindow()) grab(true);
}

void SystemInteraction::undo() {
    grab(false);
    hold_keyboard_ = false;
    if (cookie_) screen_saver_->uninhibit(*cookie_);
    cookie_.reset();
    flags_ = 0;
}

int32_t SystemInteraction::restore_word() const {
    // When both are held this gives 0x11; a screen saver that gave no cookie leaves 0x10 out.
    return (hold_keyboard_ ? done::kKeyboardHeld : 0) | (cookie_ ? done::kScreenSaverHeld : 0);
}

bool SystemInteraction::swallows(int command) const {
    return (flags_ & sf::kDisableScr) && command >= kScreenSaveFirst && command <= kScreenSaveLast;
}

void SystemInteraction::grab(bool on) {
    // Nothing is called when the state is unchanged or the keyboard widget is gone, and a widget
    // that is gone counts as not grabbed.
    if (on == grabbed_ || !keyboard_) {
        if (!keyboard_) grabbed_ = false;
        return;
    }
    if (on)
        keyboard_->grabKeyboard();
    else
        keyboard_->releaseKeyboard();
    grabbed_ = on;
}

bool SystemInteraction::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && hold_keyboard_) {
        if (event->type() == QEvent::WindowActivate) grab(true);
        if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) grab(false);
    }
    // Returning false lets the frame receive every event as usual.
    return false;
}

} // namespace kelpo::projector
