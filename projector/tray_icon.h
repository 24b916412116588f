// The notification-area (tray) icon the behaviour flags can ask for: its icon and tip, its
// pop-up menu (show, restore or hide the frame, the commands the context-menu flags add, Close)
// and a double click that shows or hides the frame. Where the desktop has no tray (offscreen,
// no status notifier host) nothing is shown and nothing fails.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kelpo::projector {

enum class FrameShown { Hidden, Minimized, Visible };

// The script events tray notifications become when the default handler is off.
enum class TrayEvent { MouseMove, LClicked, RClicked, LDblClicked, RDblClicked };
// The balloon's icon kinds.
enum class BalloonIcon { None = 0, Info = 1, Warning = 2, Error = 3 };

// The event a tray activation stands for. The tray reports clicks only (no pointer moves, no
// right double clicks): a left click, a right click (the menu request) and a double click.
std::optional<TrayEvent> tray_event_for(QSystemTrayIcon::ActivationReason reason);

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

    // Shows a balloon by the shown icon: the text cut to 255 bytes, the title to 63, for
    // `timeout_ms`; false when the icon is not shown.
    bool show_balloon(const QString& text, const QString& title, int timeout_ms, BalloonIcon icon);
    // True (the start): a double click toggles the frame and a right click opens the tray menu.
    // False: the clicks go to on_event instead and the menu does not open.
    void set_use_default_handler(bool use);
    bool use_default_handler() const { return default_handler_; }
    std::function<void(TrayEvent)> on_event;

  private:
    void activated(int reason);
    void choose(int command);

    Frame frame_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool shown_ = false;
    bool default_handler_ = true;
};

} // namespace kelpo::projector
