// Fills a path the way QPainter::fillPath does, faster for the small shapes movies are made of.
// Qt's raster engine spends more on setting up an antialiased fill than on the fill itself for
// a shape of a few dozen pixels, and it splits any blend of 96 spans or more that is not an
// opaque solid colour (translucent colours, gradients) across its GUI thread pool and waits for
// it, which costs more again, most of all on a busy machine. Small antialiased fills with
// translucent colours and gradients are therefore rasterised here (CoverageMask), coloured on
// this thread and drawn as one untransformed image.
#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

namespace kelpo::player::render {

// Fills `path` with `brush` under the painter's transform, like painter.fillPath.
void fill_path(QPainter& painter, const QPainterPath& path, const QBrush& brush);

// The fill of our own alone: false (nothing drawn) when it does not apply — a brush other than
// a translucent colour or a gradient, a large area on the device, a painter without antialiasing or
// with a clip, an opacity, another composition mode or a device that is not in device pixels.
bool fill_path_masked(QPainter& painter, const QPainterPath& path, const QBrush& brush);

} // namespace kelpo::player::render
