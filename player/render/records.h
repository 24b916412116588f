// The small records definition tags share: rectangles, matrices and colours.
#pragma once

#include <QRectF>
#include <QTransform>

#include "player/bit_reader.h"
#include "player/render_list.h"

namespace kelpo::player::render {

QRectF read_rect(BitReader& in); // twips
Matrix read_matrix(BitReader& in);
Rgba read_rgb(BitReader& in);
Rgba read_rgba(BitReader& in);

// SWF's matrix as Qt's: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
inline QTransform to_qtransform(const Matrix& m) {
    return QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty);
}

} // namespace kelpo::player::render
