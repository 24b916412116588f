// The renderer's own antialiased fill must look like Qt's: every case is drawn both ways onto
// the same backdrop and compared pixel by pixel.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <gtest/gtest.h>
#include <limits>

#include "player/render/path_fill.h"

namespace kelpo::player::render {
namespace {

QPainterPath disc(double radius) {
    QPainterPath path;
    path.moveTo(0, -radius);
    path.quadTo(radius, -radius, radius, 0), path.quadTo(radius, radius, 0, radius);
    path.quadTo(-radius, radius, -radius, 0), path.quadTo(-radius, -radius, 0, -radius);
    return path;
}

QPainterPath square_with_hole(Qt::FillRule rule) {
    QPainterPath path;
    path.addRect(-30, -30, 60, 60);
    path.addRect(-10, -10, 20, 20); // same direction: a hole only under the even-odd rule
    path.setFillRule(rule);
    return path;
}

QPainterPath star() { // crosses itself: the middle is covered twice
    QPainterPath path;
    path.moveTo(0, -40);
    path.lineTo(24, 32), path.lineTo(-38, -12), path.lineTo(38, -12), path.lineTo(-24, 32);
    path.closeSubpath();
    return path;
}

struct Drawn {
    QImage image;
    bool own;
};

Drawn draw(const QPainterPath& path, const QBrush& brush, const QTransform& transform, bool own,
           bool clip = false) {
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 240, 200));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (clip) painter.setClipRect(10, 10, 60, 60);
    painter.setTransform(transform);
    bool drew_own = false;
    if (own) drew_own = fill_path_masked(painter, path, brush);
    if (!drew_own) painter.fillPath(path, brush);
    return {image, drew_own};
}

// Pixels whose channels differ by more than `tolerance`, and the largest difference.
std::pair<int, int> difference(const QImage& a, const QImage& b, int tolerance) {
    int count = 0, largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            largest = std::max(largest, d);
            if (d > tolerance) ++count;
        }
    }
    return {count, largest};
}

TEST(RenderFill, OwnFillMatchesQtFill) {
    QLinearGradient linear(-40, 0, 40, 0);
    linear.setColorAt(0, QColor(255, 0, 0)), linear.setColorAt(0.5, QColor(0, 255, 0, 120));
    linear.setColorAt(1, QColor(0, 0, 255));
    QRadialGradient radial(QPointF(0, 0), 40, QPointF(10, 0));
    radial.setColorAt(0, QColor(255, 255, 0)), radial.setColorAt(1, QColor(0, 0, 0, 60));
    const QBrush translucent(QColor(30, 120, 220, 180)), faint(QColor(200, 0, 0, 40));
    auto spread = [](QGradient::Spread how) { // a short gradient, so that it repeats
        QLinearGradient g(-6, -2, 6, 3);
        g.setColorAt(0, QColor(255, 255, 0)), g.setColorAt(1, QColor(0, 0, 160, 200));
        g.setSpread(how);
        return QBrush(g);
    };
    QPainterPath square;
    square.addRect(-35, -35, 70, 70);
    struct Case {
        const char* name;
        QPainterPath path;
        QBrush brush;
        QTransform transform;
        // Qt antialiases curved edges a little more generously under gradients.
        bool curved_gradient = false;
    };
    const Case cases[] = {
        {"disc", disc(30), translucent, QTransform::fromTranslate(60.3, 50.7)},
        {"turned disc, gradient", disc(30), QBrush(linear),
         QTransform::fromTranslate(60, 50).rotate(33), true},
        {"sheared square with hole, even-odd", square_with_hole(Qt::OddEvenFill), faint,
         QTransform(1, 0.3, -0.2, 0.9, 55.5, 48.25)},
        {"square with hole, non-zero", square_with_hole(Qt::WindingFill), translucent,
         QTransform::fromTranslate(60, 50).rotate(-12)},
        {"star, even-odd", star(), QBrush(radial), QTransform::fromTranslate(60, 50)},
        {"star, non-zero",
         [] {
             QPainterPath p = star();
             p.setFillRule(Qt::WindingFill);
             return p;
         }(),
         translucent, QTransform::fromTranslate(60, 50).scale(1.2, 0.8)},
        {"cut by the left and top edges", disc(30), translucent,
         QTransform::fromTranslate(8.4, 5.2)},
        {"cut by the right and bottom edges", disc(30), QBrush(linear),
         QTransform::fromTranslate(112.6, 96.1).rotate(80), true},
        {"tiny", disc(0.6), translucent, QTransform::fromTranslate(30.5, 30.5)},
        {"turned square, gradient", square, QBrush(linear),
         QTransform::fromTranslate(60.2, 50.6).rotate(-20)},
        {"gradient repeated", square, spread(QGradient::RepeatSpread),
         QTransform::fromTranslate(60, 50).rotate(10)},
        {"gradient reflected", square, spread(QGradient::ReflectSpread),
         QTransform(0.8, 0.3, -0.4, 1.1, 60, 50)},
        {"gradient padded, its brush turned", square,
         [&] {
             QBrush b = spread(QGradient::PadSpread);
             b.setTransform(QTransform().rotate(70).scale(2, 1));
             return b;
         }(),
         QTransform::fromTranslate(60, 50)},
        {"scaled down from twips", disc(600), QBrush(radial),
         QTransform::fromScale(0.05, 0.05) * QTransform::fromTranslate(60, 50), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn qt = draw(c.path, c.brush, c.transform, false);
        Drawn own = draw(c.path, c.brush, c.transform, true);
        EXPECT_TRUE(own.own) << "the case should take the renderer's own fill";
        auto [count, largest] = difference(qt.image, own.image, 3);
        // Antialiasing rounds a little differently; shapes, holes and edges must agree (a
        // misplaced edge or hole differs in hundreds of pixels, by far more).
        EXPECT_LE(count, c.curved_gradient ? 80 : 12) << "largest difference " << largest;
        EXPECT_LE(largest, c.curved_gradient ? 32 : 8);
    }
}

TEST(RenderFill, LeavesToQtWhatItDoesNotHandle) {
    const QBrush translucent(QColor(30, 120, 220, 180));
    QTransform middle = QTransform::fromTranslate(60, 50);
    // Clipped painters and opaque colours are Qt's, untouched.
    EXPECT_FALSE(draw(disc(30), translucent, middle, true, true).own);
    EXPECT_FALSE(draw(disc(30), QBrush(QColor(30, 120, 220)), middle, true).own);
    // Nothing on the device: drawn as nothing at all.
    Drawn away = draw(disc(10), translucent, QTransform::fromTranslate(-100, 300), true);
    EXPECT_TRUE(away.own);
    EXPECT_EQ(difference(away.image, draw(QPainterPath(), translucent, {}, false).image, 0).first,
              0);
    // Coordinates that are not finite are left to Qt as well.
    double huge = std::numeric_limits<double>::max();
    EXPECT_FALSE(draw(disc(10), translucent, QTransform(huge, 0, 0, huge, 0, 0), true).own);
    // Nor are coordinates far beyond any device (differences of them could overflow).
    QPainterPath sliver;
    sliver.moveTo(-1e100, 10), sliver.lineTo(1e100, 10.001), sliver.lineTo(50, 60);
    Drawn far = draw(sliver, translucent, {}, true);
    EXPECT_FALSE(far.own);
}

} // namespace
} // namespace kelpo::player::render

namespace kelpo::player::render {
namespace {

// Gradient colour tables are kept by stops: gradients that differ only in a colour, or only in
// a stop's alpha (a colour transform), must each come out with their own colours, also after
// the kept tables have all been replaced and a gradient comes back.
TEST(RenderFill, GradientColoursAreKeptPerGradient) {
    auto gradient = [](QColor end) {
        QLinearGradient g(-30, 0, 30, 0);
        g.setColorAt(0, QColor(255, 0, 0)), g.setColorAt(1, end);
        return QBrush(g);
    };
    QPainterPath square;
    square.addRect(-30, -30, 60, 60);
    QTransform middle = QTransform::fromTranslate(60, 50);
    std::vector<QBrush> brushes = {gradient(QColor(0, 0, 255)), gradient(QColor(0, 255, 0)),
                                   gradient(QColor(0, 255, 0, 100)), gradient(QColor(0, 0, 255))};
    for (int i = 0; i < 70; ++i) brushes.push_back(gradient(QColor(i, 255 - i, 3 * i)));
    brushes.push_back(brushes[1]);
    for (size_t i = 0; i < brushes.size(); ++i) {
        SCOPED_TRACE(i);
        Drawn own = draw(square, brushes[i], middle, true);
        ASSERT_TRUE(own.own);
        auto [count, largest] =
            difference(draw(square, brushes[i], middle, false).image, own.image, 3);
        EXPECT_EQ(count, 0) << "largest difference " << largest;
    }
}

} // namespace
} // namespace kelpo::player::render
