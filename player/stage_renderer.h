// Draws a stage (render_list.h) with Qt's raster painter.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "player/render_list.h"

namespace kelpo::player {

// Paints the background and every visible item of `stage` through `painter`; `to_device`
// maps stage twips to the painter's coordinates (ScaleMode/AlignMode and zoom live there).
void render_stage(const Dictionary& dictionary, const Stage& stage, QPainter& painter,
                  const QTransform& to_device);

// The stage at its own size in pixels (twips / 20, at least 1×1), ARGB32 premultiplied.
QImage render_stage_image(const Dictionary& dictionary, const Stage& stage);

} // namespace kelpo::player
