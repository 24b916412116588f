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

namespace kelpo::app {

struct Size {
    int width = 0;
    int height = 0;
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
};

// Installs the process-wide services (main thread only); empty services clear them.
void set_app_services(AppServices services);
const AppServices& app_services();

// Shortcuts that cope with services that are not installed.
player::PlayerControl* main_player();
std::optional<Size> movie_size();
std::optional<Size> client_size();

} // namespace kelpo::app
