// The frame's window shape from a region mask: where the mask's rectangles, given in movie
// pixels, land in the window for the player's scale mode, and the region they make.
#pragma once

#include "player/player_control.h"
#include "projector/pack/region_data.h"

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <span>
#include <vector>

namespace kelpo::projector {

// Movie pixels to window pixels: x · sx + dx, y · sy + dy.
struct ShapeTransform {
    double sx = 1, sy = 1;
    int dx = 0, dy = 0;
    bool operator==(const ShapeTransform&) const = default;
};

// The transform that lays a movie of `natural` size into a client area of `client` size by the
// scale mode, as the player places the stage; `client_offset` is where the client area starts
// inside the window. Show all and no border centre the scaled movie (offsets truncated),
// exact fit stretches, no scale centres the movie unscaled.
ShapeTransform clip_shape_transform(player::ScaleMode mode, QSize natural, QSize client,
                                    QPoint client_offset);

// The region the rectangles cover after the transform (edges rounded to whole pixels; empty
// rectangles add nothing). Built by pairwise unions, so that many rectangles stay fast.
QRegion region_from_rects(std::span<const pack::RegionRect> rects, const ShapeTransform& t);

// The union of the rectangles, pairwise.
QRegion united_rects(std::vector<QRect> rects);

// A window mask that shows nothing: a mask cannot be empty (an empty one clears it), so it is
// a pixel outside the window.
QRegion nothing_visible();

} // namespace kelpo::projector
