// The interaction flags that reach beyond the frame. Blocking Alt+Tab (0x1) grabs the keyboard
// for the player while the frame is the active window, so that the window manager's switching
// keys reach the movie instead, and lets go whenever the frame loses the keyboard (a dialog, a
// click elsewhere). Turning screen savers off (0x100) holds the desktop's screen saver off and
// swallows the screen-saver system commands. What has no counterpart here (Ctrl+Alt+Del, the
// taskbar) is recorded in the settings and left alone. Whatever was done is undone before the
// flags apply again, and when the frame goes.
#pragma once

#include "projector/screen_saver_inhibitor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelpo::projector {

namespace interaction_done {
// The restore word: what an application of the flags did.
inline constexpr int32_t kKeyboardHeld = 0x1, kScreenSaverHeld = 0x10;
} // namespace interaction_done

class SystemInteraction : public QObject {
  public:
    // `frame` is the window whose activation counts, `keyboard` the widget the grab gives the
    // keys to.
    SystemInteraction(QWidget& frame, QWidget& keyboard,
                      std::unique_ptr<ScreenSaverInhibitor> screen_saver =
                          std::make_unique<ScreenSaverInhibitor>());
    ~SystemInteraction() override;

    // Undoes the previous application, then applies the interaction flags.
    void apply(int32_t flags);
    void undo();
    int32_t restore_word() const;
    bool keyboard_grabbed() const { return grabbed_; }
    // System commands the frame swallows while screen savers are turned off (SC_SCREENSAVE and
    // its neighbours, 0xF140..0xF14F).
    bool swallows(int system_command) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void grab(bool on);

    QPointer<QWidget> frame_, keyboard_;
    std::unique_ptr<ScreenSaverInhibitor> screen_saver_;
    int32_t flags_ = 0;
    bool hold_keyboard_ = false;
    bool grabbed_ = false;
    std::optional<uint32_t> cookie_;
};

} // namespace kelpo::projector
