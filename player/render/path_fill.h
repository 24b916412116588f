// Fills a path the way QPainter::fillPath does, without handing the fill to Qt's GUI thread
// pool: Qt's raster engine splits any blend of 96 spans or more that is not an opaque solid
// colour (translucent colours, gradients, textures) across that pool and waits for it. An
// antialiased shape of a few dozen pixels already makes that many spans, and the hand-off
// costs more than the fill, most of all on a busy machine. Small fills of such brushes are
// therefore drawn here from a coverage mask (an opaque fill, which Qt keeps on the caller's
// thread), multiplied with the brush's colours and drawn as one untransformed image.
#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

namespace kelpo::player::render {

// Fills `path` with `brush` under the painter's transform, like painter.fillPath.
void fill_path(QPainter& painter, const QPainterPath& path, const QBrush& brush);

// The masked fill alone: false (nothing drawn) when it does not apply — an opaque solid
// brush, a brush it does not handle, a large area on the device, a painter with a clip, an
// opacity, another composition mode or a device that is not an image of device pixels.
bool fill_path_masked(QPainter& painter, const QPainterPath& path, const QBrush& brush);

} // namespace kelpo::player::render
