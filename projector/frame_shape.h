// The frame's window shape from the settings: a rectangle (no mask), a clip shape from a
// region-mask file in the private temp directory (scaled as the player scales the movie, and
// again whenever the client area changes size), or a transparent background (a translucent
// window where a compositor runs, else a mask of the player's opaque pixels).
#pragma once

#include "projector/pack/region_data.h"
#include "projector/pack/settings_record.h"
#include "projector/player_view.h"
#include "projector/transparent_renderer.h"

#include <QRegion>
#include <QSize>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kelpo::projector {

namespace window_shape {
inline constexpr int32_t kRectangle = 0, kTransparent = 1, kClipShape = 2, kTransparentToo = 3;
}

// Whether the shape setting asks for a transparent background.
bool transparent_shape(int32_t window_shape);

class FrameShape {
  public:
    struct Host {
        QWidget* frame = nullptr;
        PlayerView* view = nullptr;
        std::function<QSize()> natural_size; // the movie's; empty when unknown
        // Makes the frame's native window again, so that a changed translucency takes effect.
        std::function<void()> recreate_window;
    };

    FrameShape(const pack::SettingsRecord& settings, std::filesystem::path temp_dir, Host host);

    // Applies the window shape setting. A clip-shape file that is missing or refused leaves
    // the mask as it was (a refusal is reported on standard error); an unknown movie size
    // clears it.
    void apply();
    // The client area changed size: the clip shape is laid out again.
    void resized();

    Transparency transparency() const { return host_.view->transparency(); }
    // The clip shape's rectangles in movie pixels, while one is in use.
    const std::optional<std::vector<pack::RegionRect>>& clip() const { return clip_; }

  private:
    void set_transparency(bool on);
    void load_clip();
    void lay_out_clip();
    void set_mask(const QRegion& window_pixels);

    const pack::SettingsRecord& settings_;
    std::filesystem::path temp_dir_;
    Host host_;
    std::optional<std::vector<pack::RegionRect>> clip_;
};

} // namespace kelpo::projector
