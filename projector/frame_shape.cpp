/*
 * Keeps the frame's mask and translucency in line with the window-shape setting. apply first picks
 * the transparency mode, then either loads and lays out a clip mask or drops it; resized lays a
 * loaded clip out again, and in region transparency the view's opaque-region callback sets the
 * mask. The clip's rectangles stay in clip_ in movie pixels and are mapped to window pixels at
 * every layout.
 */
#include "projector/frame_shape.h"

#include "projector/compositor.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/safe_path.h"
#include "projector/window_shape.h"

#include <cstdio>

namespace kelpo::projector {

bool transparent_shape(int32_t shape) {
    return shape == window_shape::kTransparent || shape == window_shape::kTransparentToo;
}

FrameShape::FrameShape(const pack::SettingsRecord& settings, std::filesystem::path temp_dir,
                       Host host)
    : settings_(settings), temp_dir_(std::move(temp_dir)), host_(std::move(host)) {
    host_.view->on_opaque_region = [this](const QRegion& opaque) {
        // The opaque region is in the view's coordinates; shifting it by the view's position puts
        // it in the frame's.
        if (transparency() == Transparency::Region) set_mask(opaque.translated(host_.view->pos()));
    };
}

void FrameShape::apply() {
    set_transparency(transparent_shape(settings_.window_shape));
    if (settings_.window_shape == window_shape::kClipShape) {
        load_clip();
        return;
    }
    // Dropping the rectangles stops resized from laying them out.
    clip_.reset();
    // In region mode the mask belongs to the opaque-region callback, so it is not cleared here.
    if (transparency() != Transparency::Region) host_.frame->clearMask();
}

void FrameShape::resized() {
    if (clip_) lay_out_clip();
}

void FrameShape::set_transparency(bool on) {
    // With a compositor the window itself is translucent; without one, a mask of the opaque pixels
    // stands in.
    Transparency mode = !on                   ? Transparency::Off
                        : compositor_active() ? Transparency::Layered
                                              : Transparency::Region;
    Transparency before = transparency();
    if (mode == before) return;
    bool translucent = mode == Transparency::Layered;
    // The native window is made again only when the attribute actually flips and a native window
    // already exists.
    if (translucent != host_.frame->testAttribute(Qt::WA_TranslucentBackground)) {
        host_.frame->setAttribute(Qt::WA_TranslucentBackground, translucent);
        // Turning translucency off also clears WA_NoSystemBackground, which Qt sets together with
        // translucency.
        if (!translucent) host_.frame->setAttribute(Qt::WA_NoSystemBackground, false);
        if (host_.frame->windowHandle() && host_.recreate_window) host_.recreate_window();
    }
    // Leaving region mode removes the mask the opaque region made.
    if (before == Transparency::Region) host_.frame->clearMask();
    host_.view->set_transparency(mode);
}

void FrameShape::load_clip() {
    // A shape source that is not a plain relative path is reported, and the mask stays as it was.
    auto relative = pack::safe_relative_path(settings_.shape_source);
    if (!relative) {
        std::fprintf(stderr, "Region mask \"%s\" not used: not a plain name\n",
                     settings_.shape_source.c_str());
        return;
    }
    std::filesystem::path file = temp_dir_ / *relative;
    file += pack::kMaskExtension;
    std::string error;
    auto rects = pack::read_mask_file(file, &error);
    if (!rects) {
        // A failure that leaves no error text goes unreported; either way the mask stays as it
        // was.
        if (!error.empty())
            std::fprintf(stderr, "Region mask \"%s\" not used: %s\n",
                         settings_.shape_source.c_str(), error.c_str());
        return;
    }
    clip_ = std::move(*rects);
    lay_out_clip();
}

void FrameShape::lay_out_clip() {
    QSize natural = host_.natural_size ? host_.natural_size() : QSize();
    player::PlayerControl* control = host_.view->control();
    if (natural.isEmpty()) {
        host_.frame->clearMask(); // no movie size, no shape
        return;
    }
    // Without a player control the layout assumes ShowAll scaling.
    player::ScaleMode mode = control ? control->scale_mode : player::ScaleMode::ShowAll;
    ShapeTransform t = clip_shape_transform(mode, natural, host_.view->size(), host_.view->pos());
    set_mask(region_from_rects(*clip_, t));
}

void FrameShape::set_mask(const QRegion& window_pixels) {
    // Qt treats an empty mask as no mask, which would show the whole window, so an empty shape
    // uses nothing_visible() instead.
    host_.frame->setMask(window_pixels.isEmpty() ? nothing_visible() : window_pixels);
}

} // namespace kelpo::projector
