#include "projector/cursor_file.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

namespace kelpo::projector {

namespace {

// A cursor file starts like an icon file with type 2; its first directory entry holds the
// hot spot where an icon's holds planes and bit count.
std::optional<QPoint> cur_hot_spot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray head = file.read(6 + 16);
    if (head.size() < 22) return std::nullopt;
    auto u16 = [&](int at) { return int(uint8_t(head[at])) | int(uint8_t(head[at + 1])) << 8; };
    if (u16(0) != 0 || u16(2) != 2 || u16(4) < 1) return std::nullopt;
    return QPoint(u16(6 + 4), u16(6 + 6));
}

} // namespace

std::optional<QCursor> load_cursor_file(const std::string& path) {
    QString name = QString::fromStdString(path);
    QImage image;
    if (!image.load(name)) return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(image);
    if (std::optional<QPoint> hot = cur_hot_spot(name)) {
        QPoint at = hot->x() < pixmap.width() && hot->y() < pixmap.height() ? *hot : QPoint();
        return QCursor(pixmap, at.x(), at.y());
    }
    return QCursor(pixmap);
}

} // namespace kelpo::projector
