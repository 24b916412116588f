// The notification-area (tray) icon the behaviour flags can ask for: its icon and tip, its
// pop-up menu (show, restore or hide the frame, the commands the context-menu flags add, Close)
// and a double click that shows or hides the frame. Where the desktop has no tray (offscreen,
// no status notifier host) nothing is shown and nothing fails.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace kelpo::projector {

enum class FrameShown { Hidden, Minimized, Visible };

// The tray menu for the frame's state, its caption and the context-menu flags; `chosen` gets
// the command id of the item picked.
void fill_tray_menu(QMenu& menu, FrameShown shown, const QString& caption, int32_t context_flags,
                    const QMenu& player_menu, const std::function<void(int)>& chosen);

// The icon for the behaviour flags: the application's icon with flag 0x2, else the player's.
// The application's icon is the window icon set for the application, else a built-in one.
QIcon tray_icon_for(int32_t behaviour);

// Shows, restores or hides the frame as the tray's Open/Hide command does.
void toggle_frame(QWidget& frame);

class TrayIcon {
  public:
    struct Frame {
        QWidget* window = nullptr;
        const QMenu* player_menu = nullptr;
        std::function<int32_t()> context_flags;
        std::function<void(int command)> command; // Close, player and system commands
    };

    explicit TrayIcon(Frame frame);
    ~TrayIcon();

    // Shows the icon with the tip; false (and nothing shown) without a system tray.
    bool add(const QIcon& icon, const QString& tip);
    // Replaces icon and tip of a shown icon.
    void update(const QIcon& icon, const QString& tip);
    void remove();
    bool shown() const { return shown_; }

  private:
    void activated(int reason);
    void choose(int command);

    Frame frame_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool shown_ = false;
};

} // namespace kelpo::projector
