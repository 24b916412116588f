// Colour transforms combined down the display tree and applied to colours and images.
#pragma once

#include <QColor>
#include <QImage>

#include "player/render_list.h"

namespace kelpo::player::render {

// channel' = channel · mult + add, per channel, with mult as a factor (1 = unchanged).
struct ColorXform {
    double mult[4] = {1, 1, 1, 1}; // r, g, b, a
    double add[4] = {0, 0, 0, 0};

    static ColorXform from(const ColorTransform& t);
    // This transform applied after `inner`.
    ColorXform after(const ColorXform& inner) const;
    bool is_identity() const;
    bool hides_everything() const; // every result has alpha 0
    QColor apply(const Rgba& c) const;
    // A copy of `image` with every pixel transformed; the image itself when identity.
    QImage apply(const QImage& image) const;
};

} // namespace kelpo::player::render
