// Where a rectangle of the movie (in movie pixels) lands in the window's client area for a
// scale mode: the arithmetic behind FlashPlayer.movieToWindow.
#pragma once

#include <optional>

namespace kelpo::app {

struct MovieRect {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};
struct WindowRect {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// `scale_mode`: 0 show all, 1 no border, 2 exact fit, 3 no scale (others as show all).
// Nothing when the movie size is not positive.
std::optional<WindowRect> movie_to_window(const MovieRect& r, int movie_width, int movie_height,
                                          int client_width, int client_height, int scale_mode);

} // namespace kelpo::app
