// The projector's main frame: a top-level window whose client area is the player view, the
// player's menu, the hidden status bar, the Open command (Ctrl+O) for a frame without a movie
// and the private messages (WM_APP+n) through which scripts and dialogs change it.
#pragma once

#include "player/player_control.h"
#include "projector/cursor_display.h"
#include "projector/frame_placement.h"
#include "projector/frame_shape.h"
#include "projector/input_filter.h"
#include "projector/pack/settings_record.h"
#include "projector/player_menu.h"
#include "projector/player_view.h"
#include "projector/system_interaction.h"
#include "projector/system_menu.h"
#include "projector/window/window_registry.h"
#include "projector/window/window_style.h"

#include <QCursor>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelpo::projector {

namespace frame_message {
inline constexpr uint32_t kScaleMode = 0x8000 + 2001;  // lParam: scale-mode bits
inline constexpr uint32_t kBackground = 0x8000 + 2002; // lParam: miscellaneous flags
inline constexpr uint32_t kTray = 0x8000 + 2003;       // wParam 128, lParam: notification
inline constexpr uint32_t kClipShape = 0x8000 + 10;
inline constexpr uint32_t kClose = 0x8000 + 100;
inline constexpr int kOpenCommand = 57601;
} // namespace frame_message

class MainFrame : public QMainWindow {
  public:
    struct Hooks {
        std::function<void()> close_request;                       // window close, WM_APP+100
        std::function<void(const std::string& path)> movie_loaded; // Application.onMovieLoaded
        std::function<void(const std::string& text)> file_error;   // an OK box with the text
        std::function<void()> config;                              // the Config... command
        std::function<void()> about;                               // the About... command
    };

    MainFrame(std::unique_ptr<player::PlayerControl> control, const pack::SettingsRecord& settings,
              std::filesystem::path temp_dir, Hooks hooks);
    ~MainFrame() override;

    win::Handle handle() const { return handle_; }
    player::PlayerControl* player() const { return control_.get(); }
    PlayerView* player_window() const { return view_; }
    PlayerMenu* player_menu() const { return menu_; }
    PlayerCommands* player_commands() const { return commands_.get(); }

    // Auto-play from the settings, then the movie; on success the natural size is read and
    // movie_loaded raised.
    bool load_movie(const std::string& path);
    int movie_width() const { return movie_width_; }
    int movie_height() const { return movie_height_; }

    void set_no_movie(bool none) { no_movie_ = none; }
    bool no_movie() const { return no_movie_; }
    // Styles from the border settings (and the Qt flags they stand for), the caption (the
    // settings' caption, else the application name) and the scale mode. Hides the frame when
    // its flags change; apply_size_and_position shows it again.
    void apply_appearance();
    // Size and place by the size mode and position settings on the screen the frame is on,
    // then shows the frame (normal, full screen or maximized).
    void apply_size_and_position();
    // The window shape: a rectangle, the clip shape or a transparent background.
    void apply_window_shape() { shape_->apply(); }
    FrameShape& shape() { return *shape_; }
    // Takes the client area's width / height as the ratio keep-ratio resizing holds.
    void remember_aspect_ratio();
    double aspect_ratio() const { return aspect_; }
    // Still looking for the decoration's size, after which the frame is placed again.
    bool decoration_pending() const { return decoration_watch_.isActive(); }
    // Start minimized and always on top, from the behaviour flags.
    void apply_behaviour();
    // The interaction flags: hides or shows the cursor over the player; blocks Alt+Tab while
    // the frame is active and holds screen savers off (system_interaction.h).
    void apply_interaction();
    SystemInteraction& system_interaction() { return *interaction_; }
    // The Open dialog; on OK the location is loaded.
    void open_command();

    // The frame's window styles as scripts see them (WS_*, WS_EX_*), with its state bits.
    win::WindowStyle window_style() const;
    InputFilter& input_filter() { return *filter_; }
    CursorDisplay& cursor_display() { return cursor_; }
    // One step of the cursor's display count over the player (a script's show or hide).
    void step_cursor(bool visible);
    // The player window's own cursor; none gives the default one back.
    void set_custom_cursor(std::optional<QCursor> cursor);
    // The menu the right button opens when rBtnClk asks for the frame's menu: the frame's
    // system menu, its state brought up to date.
    std::function<void(QPoint global)> system_menu;
    SystemMenu* own_system_menu() const { return sys_menu_; }
    // Rebuilds the system menu from the context-menu flags of the settings.
    void rebuild_system_menu();
    // A command chosen in the system or tray menu: Close (8) closes the frame, player commands
    // go to the player, any other is a system command.
    void run_menu_command(int command);
    // The system commands: player commands, Config, Help, About and the window commands;
    // false for any other.
    bool system_command(int command);

    // Stops the movie and frees the player.
    void release_player();
    // Lets the next close through (the application decided to close).
    void allow_close() { closing_ = true; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class FilterHost;
    void place(const QRect& outer, QMargins frame);
    void end_user_resize();
    void watch_decoration(ShowAs shown, QMargins used);
    void decoration_known();
    QRect outer_rect() const { return geometry().marginsAdded(frame_margins()); }
    QMargins frame_margins() const;
    std::optional<int64_t> handle_message(const win::Message& message);
    void set_scale_mode_bits(int64_t bits);
    void send_background(int64_t misc_flags);
    void show_system_menu(QPoint global);
    void show_help();
    void recreate_native_window();
    void update_cursor();

    std::unique_ptr<player::PlayerControl> control_;
    std::unique_ptr<PlayerCommands> commands_;
    const pack::SettingsRecord& settings_;
    std::filesystem::path temp_dir_;
    Hooks hooks_;
    PlayerView* view_ = nullptr;
    PlayerMenu* menu_ = nullptr;
    SystemMenu* sys_menu_ = nullptr;
    win::Handle handle_ = 0;
    int movie_width_ = 0, movie_height_ = 0;
    bool no_movie_ = false;
    bool closing_ = false;
    win::WindowStyle style_;
    std::unique_ptr<FilterHost> filter_host_;
    std::unique_ptr<InputFilter> filter_;
    CursorDisplay cursor_;
    std::optional<QCursor> custom_cursor_;
    double aspect_ = 0;
    int placing_ = 0;         // the frame moves itself: no keep-ratio reaction
    QRect size_move_start_;   // outer rectangle before a user resize
    QTimer size_move_end_;    // a user resize has ended when no resize came for a while
    QTimer decoration_watch_; // placed before the decoration was known: place again
    int decoration_tries_ = 0;
    std::unique_ptr<FrameShape> shape_;
    std::unique_ptr<SystemInteraction> interaction_;
};

} // namespace kelpo::projector
