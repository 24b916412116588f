// What the application's host classes need from the program that shows the movie: the main
// player and the sizes of the main window. The projector installs its services before it makes
// an engine and clears them when its frame goes; the classes never reach into the projector
// itself. Without services (the script tool, a frame not made yet) the classes behave as on a
// machine without a player window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/player_control.h"
#include "projector/pack/settings_record.h"

namespace kelpo::app {

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The parts of the settings record a script may change, each re-applied to the window on its
// own.
enum class SettingsChange {
    WindowShape,      // windowShape, setWindowless: the shape is applied again
    Appearance,       // borderStyle, borderIcons: styles and caption
    ScaleMode,        // the player's scale mode from the settings' bits
    Caption,          // the frame's title
    SizeAndPosition,  // size mode, position, custom size and place (and then the shape)
    InteractionFlags, // bDisableAltTab, bDisableCursor, bDisableScr
    ContextMenu,      // the system menu is rebuilt
    Behaviour,        // start minimized, always on top
    TrayIcon,         // the tray icon is added or removed by behaviour flag 0x1000
};

struct AppServices {
    // The main window's player, or null when there is none.
    std::function<player::PlayerControl*()> main_player;
    // The movie's natural size in pixels, when a movie with a readable header is loaded.
    std::function<std::optional<Size>()> movie_size;
    // The size of the main window's client area (the player view).
    std::function<std::optional<Size>()> client_size;
    // The process's arguments, the program first.
    std::vector<std::string> argv;
    // The paths of the movie list's movies, in list order.
    std::function<std::vector<std::string>()> movies;
    // Text values of the projector's profile: nothing when missing; false when not written.
    std::function<std::optional<std::string>(std::string_view section, std::string_view entry)>
        read_profile;
    std::function<bool(std::string_view section, std::string_view entry, std::string_view value)>
        write_profile;
    // Sends a window message on a script's behalf: the result, or nothing when the window does
    // not exist or a script may not send that message (one whose parameters carry addresses).
    std::function<std::optional<int64_t>(int64_t window, uint32_t message, uint64_t wparam,
                                         int64_t lparam)>
        send_message;
    // Posts a window message as the host (the frame's private commands).
    std::function<bool(int64_t window, uint32_t message, uint64_t wparam, int64_t lparam)>
        post_message;
    // The main window's handle in the window layer; 0 when there is none.
    std::function<int64_t()> main_window;

    // The projector's settings record, live; null without one. Scripts change it in place and
    // then ask for the changed part to be applied to the window.
    std::function<pack::SettingsRecord*()> settings;
    std::function<void(SettingsChange)> apply_settings;
    // Gives the main window (and the application's windows) the icon in that image file;
    // false when it does not load.
    std::function<bool(const std::string& path)> set_window_icon;

    // The player window's cursor: one step of the display count (shown at zero or more), a
    // custom cursor from an image or cursor file (false when it does not load), or none.
    std::function<void(bool visible)> step_cursor_display;
    std::function<bool(const std::string& path)> set_custom_cursor;
    std::function<void()> remove_custom_cursor;
    // Mouse capture and keyboard focus of the player window.
    std::function<bool()> has_mouse_capture;
    std::function<void(bool capture)> capture_mouse;
    std::function<bool()> has_focus;
    std::function<void()> take_focus;
    // The rectangle (client coordinates) a left press must be in to drag the window; nothing
    // clears it. The mask form reads the region-mask file `name`.msk of the private temp
    // directory: false (and the region cleared) when there is none.
    std::function<void(std::optional<Rect>)> set_drag_rect;
    std::function<bool(const std::string& name)> set_drag_mask;
    // Handles the events waiting now: false when the application is closing or quitting.
    std::function<bool()> process_messages;
    // The additional file `name` (extracted from the archive on first use), or nothing; the
    // folder the additional files are in.
    std::function<std::optional<std::string>(const std::string& name)> additional_file;
    std::function<std::string()> additional_files_dir;
    // Runs the carried script `name` in the current engine.
    std::function<void(const std::string& name)> run_script;
    // The keyboard's name of a virtual key (extended: the key of the extended block); empty
    // when it has none.
    std::function<std::string(int vk, bool extended)> key_name;
};

// Installs the process-wide services (main thread only); empty services clear them.
void set_app_services(AppServices services);
const AppServices& app_services();

// Shortcuts that cope with services that are not installed.
player::PlayerControl* main_player();
std::optional<Size> movie_size();
std::optional<Size> client_size();
pack::SettingsRecord* settings_record();
void apply_settings(SettingsChange change);

} // namespace kelpo::app
