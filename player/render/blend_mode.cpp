/*
 * Puts an item's offscreen layer onto the painter's device with a blend mode. blends_through_layer
 * picks which mode numbers are drawn through a layer. composite_layer draws that layer with the
 * matching Qt composition mode. For subtract and invert, which Qt lacks, it first computes the
 * blended pixels against an image device through blended_over.
 */
#include "player/render/blend_mode.h"

#include <algorithm>

namespace kelpo::player::render {

namespace {

// Mode numbers run from 3 (multiply) to 14 (hard_light); alpha is 11 and erase is 12.
enum : int {
    multiply = 3,
    screen,
    lighten,
    darken,
    difference,
    add,
    subtract,
    invert,
    alpha,
    erase,
    overlay,
    hard_light,
};

// The blended colour over the backdrop, as a premultiplied layer pixel with the item's
// coverage, so that drawing it normally gives the blend (and honours the painter's clip).
QImage blended_over(const QImage& backdrop, const QImage& layer, int blend_mode) {
    QImage out(layer.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QImage below = backdrop.convertToFormat(QImage::Format_ARGB32);
    int width = std::min(layer.width(), below.width());
    int height = std::min(layer.height(), below.height());
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        const auto* dst = reinterpret_cast<const QRgb*>(below.constScanLine(y));
        auto* res = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int a = qAlpha(src[x]);
            if (a == 0) continue;
            // The layer colour is unpremultiplied and the backdrop converted to straight ARGB32,
            // so the blend works on plain channels. Subtract gives backdrop less layer, floored at
            // 0 (200 − 50 = 150, 50 − 200 = 0). Invert ignores the layer colour. The layer's alpha
            // is kept, so drawing the result mixes it with the backdrop by coverage.
            QRgb s = qUnpremultiply(src[x]), d = dst[x];
            auto mix = [&](int sc, int dc) {
                return blend_mode == invert ? 255 - dc : std::max(0, dc - sc);
            };
            QRgb colour =
                qRgba(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d)), a);
            res[x] = qPremultiply(colour);
        }
    }
    return out;
}

QPainter::CompositionMode qt_mode(int blend_mode) {
    switch (blend_mode) {
    case multiply: return QPainter::CompositionMode_Multiply;
    case screen: return QPainter::CompositionMode_Screen;
    case lighten: return QPainter::CompositionMode_Lighten;
    case darken: return QPainter::CompositionMode_Darken;
    case difference: return QPainter::CompositionMode_Difference;
    case add: return QPainter::CompositionMode_Plus;
    case overlay: return QPainter::CompositionMode_Overlay;
    case hard_light: return QPainter::CompositionMode_HardLight;
    // Subtract, invert, alpha, erase and unknown numbers fall back to normal drawing.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

bool blends_through_layer(int blend_mode) {
    return blend_mode >= multiply && blend_mode <= hard_light && blend_mode != alpha &&
           blend_mode != erase;
}

void composite_layer(QPainter& painter, const QImage& layer, int blend_mode) {
    painter.save();
    // The layer is device-sized, so it is drawn at the device origin without the item's transform.
    // save and restore keep this reset and the composition mode from reaching later drawing.
    painter.resetTransform();
    if (blend_mode == subtract || blend_mode == invert) {
        // Qt has no such composition modes: they are worked out against the backdrop, which
        // only an image device can give.
        if (auto* backdrop = dynamic_cast<QImage*>(painter.device()))
            painter.drawImage(0, 0, blended_over(*backdrop, layer, blend_mode));
        else
            painter.drawImage(0, 0, layer);
    } else {
        painter.setCompositionMode(qt_mode(blend_mode));
        painter.drawImage(0, 0, layer);
    }
    painter.restore();
}

} // namespace kelpo::player::render
