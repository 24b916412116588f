// The transparent background: which pixels of the player's picture are its background. The
// player is drawn twice, on black and on white; where both agree the pixel is opaque, where
// black shows black and white shows white it is background, and in between the difference
// gives its alpha. With a compositor the frame shows that picture with per-pixel alpha; without
// one the opaque pixels become the window's mask.
#pragma once

#include "player/player_control.h"

#include <QImage>
#include <QRegion>
#include <QSize>

namespace kelpo::projector {

// How the frame shows a transparent background: not at all, as a translucent window (a
// compositor blends it) or cut to its opaque pixels.
enum class Transparency { Off, Layered, Region };

struct BackgroundRenders {
    QImage on_black; // ARGB32, the player drawn with a black background
    QImage on_white; // the same with a white background
};

// Draws the player at `size` twice; its background colour is set back as it was.
BackgroundRenders render_on_black_and_white(player::PlayerControl& control, QSize size);

// The picture with per-pixel alpha (premultiplied ARGB32): alpha 255 − (white − black) of the
// blue channel, the colour from the render on black.
QImage translucent_image(const BackgroundRenders& renders);

// The pixels that are not background (black on black and white on white), as a region; rows
// with the same runs share rectangles.
QRegion opaque_region(const BackgroundRenders& renders);

} // namespace kelpo::projector
