#include "look/monitorlogo.h"

#include <QImageReader>

namespace {
std::optional<QImage> readLogo() {
    QImageReader reader(QStringLiteral(":/images/MervikMonitorLogo.png"));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}
} // namespace

const std::optional<QImage>& MonitorLogo::image() {
    // A function-local static is made once, even when several threads ask
    // at the same moment.
    static const std::optional<QImage> logo = readLogo();
    return logo;
}
