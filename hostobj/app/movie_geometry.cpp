#include "hostobj/app/movie_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelpo::app {

namespace {

// Truncation toward zero that cannot overflow an int.
int trunc_int(double v) {
    if (!(v == v)) return 0;
    v = std::clamp(v, double(std::numeric_limits<int>::min()),
                   double(std::numeric_limits<int>::max()));
    return static_cast<int>(v);
}

} // namespace

std::optional<WindowRect> movie_to_window(const MovieRect& r, int movie_width, int movie_height,
                                          int client_width, int client_height, int scale_mode) {
    if (movie_width <= 0 || movie_height <= 0) return std::nullopt;
    const double w = movie_width, h = movie_height;
    const double cw = client_width, ch = client_height;
    int area_w = 0, area_h = 0, ox = 0, oy = 0;
    switch (scale_mode) {
    case 2: // exact fit
        area_w = client_width;
        area_h = client_height;
        break;
    case 3: // no scale
        area_w = movie_width;
        area_h = movie_height;
        ox = (client_width - movie_width) / 2;
        oy = (client_height - movie_height) / 2;
        break;
    default: { // 0 show all, 1 no border
        double s = scale_mode == 1 ? std::max(cw / w, ch / h) : std::min(cw / w, ch / h);
        area_w = trunc_int(w * s);
        area_h = trunc_int(h * s);
        ox = (client_width - area_w) / 2;
        oy = (client_height - area_h) / 2;
        break;
    }
    }
    const double sx = area_w / w, sy = area_h / h;
    // Each part is truncated on its own, as the offsets are; the sum is clamped to an int.
    auto place = [](int offset, double v) { return trunc_int(double(offset) + std::trunc(v)); };
    return WindowRect{place(ox, sx * r.x_min), place(ox, sx * r.x_max), place(oy, sy * r.y_min),
                      place(oy, sy * r.y_max)};
}

} // namespace kelpo::app
