/*
 * Colour transforms are turned from tag fields into factors, chained, and applied to single
 * colours or to images. Each channel becomes value × mult + add, rounded and clamped to 0–255 by
 * channel.
 */
#include "player/render/color_transform.h"

#include <algorithm>
#include <cmath>

namespace kelpo::player::render {

namespace {

int channel(double value, double mult, double add) {
    return std::clamp(int(std::lround(value * mult + add)), 0, 255);
}

} // namespace

ColorXform ColorXform::from(const ColorTransform& t) {
    ColorXform x;
    const int16_t mults[4] = {t.mult_r, t.mult_g, t.mult_b, t.mult_a};
    const int16_t adds[4] = {t.add_r, t.add_g, t.add_b, t.add_a};
    for (int i = 0; i < 4; ++i) {
        // Multipliers are 8.8 fixed point: 256 gives 1.0 and 128 gives 0.5. Adds stay in 0–255
        // channel units.
        x.mult[i] = mults[i] / 256.0;
        x.add[i] = adds[i];
    }
    return x;
}

ColorXform ColorXform::after(const ColorXform& inner) const {
    ColorXform x;
    for (int i = 0; i < 4; ++i) {
        x.mult[i] = inner.mult[i] * mult[i];
        // The inner transform applies first: (v·mi + ai)·mo + ao = v·mi·mo + (ai·mo + ao).
        x.add[i] = inner.add[i] * mult[i] + add[i];
    }
    return x;
}

bool ColorXform::is_identity() const {
    for (int i = 0; i < 4; ++i)
        if (mult[i] != 1 || add[i] != 0) return false;
    return true;
}

bool ColorXform::hides_everything() const {
    // Full alpha 255 must round to 0, and a non-positive add keeps every lower alpha at 0 as well.
    // For example, mult 0 with add −10 qualifies.
    return mult[3] * 255 + add[3] < 0.5 && add[3] <= 0;
}

QColor ColorXform::apply(const Rgba& c) const {
    return QColor(channel(c.r, mult[0], add[0]), channel(c.g, mult[1], add[1]),
                  channel(c.b, mult[2], add[2]), channel(c.a, mult[3], add[3]));
}

QImage ColorXform::apply(const QImage& image) const {
    if (is_identity() || image.isNull()) return image;
    // Works on straight colour so the transform acts on unpremultiplied channels, then
    // premultiplies back.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            QRgb p = row[x];
            // A positive alpha add therefore cannot make fully transparent pixels appear.
            if (qAlpha(p) == 0) continue; // nothing there to colour
            row[x] = qRgba(channel(qRed(p), mult[0], add[0]), channel(qGreen(p), mult[1], add[1]),
                           channel(qBlue(p), mult[2], add[2]), channel(qAlpha(p), mult[3], add[3]));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace kelpo::player::render
