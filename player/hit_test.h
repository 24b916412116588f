// Whether a point of the stage falls on what a render item draws: its shapes' fills and
// scaling lines, text glyphs, bitmaps and text-field boxes, and those of its children.
#pragma once

#include <QPointF>
#include <QTransform>

#include "player/render_list.h"

namespace kelpo::player {

// `to_stage` maps the item's parent space to stage twips; `point` is in stage twips. Masks
// (items with a clip depth) and invisible items are never hit.
bool hit_test(const Dictionary& dictionary, const RenderItem& item, const QTransform& to_stage,
              QPointF point);

} // namespace kelpo::player
