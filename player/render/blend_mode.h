// Blend modes: an item drawn on a layer of its own and then put onto what lies below it.
#pragma once

#include <QImage>
#include <QPainter>

namespace kelpo::player::render {

// Whether items with this blend mode are drawn through a layer (the normal ones are not, nor
// are the modes that only matter inside a layer: alpha and erase).
bool blends_through_layer(int blend_mode);

// Puts `layer` (device-sized, premultiplied) onto the painter's device with `blend_mode`.
void composite_layer(QPainter& painter, const QImage& layer, int blend_mode);

} // namespace kelpo::player::render
