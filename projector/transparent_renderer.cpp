/*
 * Separates the player's picture from its background by drawing the player twice and comparing the
 * two images pixel by pixel. render_on_black_and_white produces the pair. translucent_image
 * derives alpha from how far the white render exceeds the black one. opaque_region collects the
 * non-background runs of each row into rectangles. translucent_image indexes on_white with
 * on_black's size, so it needs images of equal size, while opaque_region uses the smaller of each
 * dimension.
 */
#include "projector/transparent_renderer.h"

#include "projector/window_shape.h"

#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

namespace kelpo::projector {

namespace {

QImage render_with(player::PlayerControl& control, QSize size, int rgb) {
    QImage image(size, QImage::Format_ARGB32);
    control.SetBackgroundColor(rgb);
    // Prefilled with the same colour so pixels the player leaves unpainted also read as
    // background.
    image.fill(rgb == 0 ? Qt::black : Qt::white);
    QPainter painter(&image);
    control.paint(painter, size.width(), size.height());
    return image;
}

using Runs = std::vector<std::pair<int, int>>; // [start, end) of opaque pixels in a row

// Alternates between skipping background and collecting non-background pixels. A pixel is
// background only when its RGB is exactly black in the black render and exactly white in the white
// one; alpha is ignored. Example: a row of five with background, opaque, opaque, background,
// opaque gives {[1,3), [4,5)}.
Runs opaque_runs(const QRgb* black, const QRgb* white, int width) {
    Runs runs;
    int x = 0;
    while (x < width) {
        auto background = [&](int i) {
            return (black[i] & 0xFFFFFF) == 0 && (white[i] & 0xFFFFFF) == 0xFFFFFF;
        };
        while (x < width && background(x)) ++x;
        int start = x;
        while (x < width && !background(x)) ++x;
        if (x > start) runs.emplace_back(start, x);
    }
    return runs;
}

} // namespace

BackgroundRenders render_on_black_and_white(player::PlayerControl& control, QSize size) {
    // Saved so the player's own background setting survives the two forced renders.
    int before = control.background_override();
    BackgroundRenders r;
    r.on_black = render_with(control, size, 0x000000);
    r.on_white = render_with(control, size, 0xFFFFFF);
    control.SetBackgroundColor(before);
    return r;
}

QImage translucent_image(const BackgroundRenders& r) {
    QImage out(r.on_black.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto* black = reinterpret_cast<const QRgb*>(r.on_black.constScanLine(y));
        auto* white = reinterpret_cast<const QRgb*>(r.on_white.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Example: blue 40 on black and 200 on white give a spread of 160 and an alpha of 95,
            // and each channel is capped at 95 so the premultiplied colour never exceeds alpha; a
            // spread of zero or less is fully opaque.
            int spread = qBlue(white[x]) - qBlue(black[x]);
            int alpha = spread > 0 ? 255 - spread : 255;
            // Drawn on black, the colour is already multiplied by its alpha.
            dst[x] = qRgba(std::min(qRed(black[x]), alpha), std::min(qGreen(black[x]), alpha),
                           std::min(qBlue(black[x]), alpha), alpha);
        }
    }
    return out;
}

QRegion opaque_region(const BackgroundRenders& r) {
    std::vector<QRect> rects;
    Runs open; // the runs of the rows above that are still the same
    int open_top = 0;
    // Emits one rectangle per still-open run, spanning from open_top down to `bottom`, exclusive.
    auto close = [&](int bottom) {
        for (auto [start, end] : open)
            rects.push_back(QRect(start, open_top, end - start, bottom - open_top));
    };
    int height = std::min(r.on_black.height(), r.on_white.height());
    int width = std::min(r.on_black.width(), r.on_white.width());
    for (int y = 0; y < height; ++y) {
        Runs runs = opaque_runs(reinterpret_cast<const QRgb*>(r.on_black.constScanLine(y)),
                                reinterpret_cast<const QRgb*>(r.on_white.constScanLine(y)), width);
        // An unchanged row just extends the open rectangles. Example: rows 0 to 2 with {[4,10)}
        // and row 3 with no runs give a single 6×3 rectangle, closed when row 3 differs.
        if (runs == open) continue;
        close(y);
        open = std::move(runs);
        open_top = y;
    }
    close(height);
    return united_rects(std::move(rects));
}

} // namespace kelpo::projector
