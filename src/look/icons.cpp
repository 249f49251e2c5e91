/*
 * Turns a symbol name into a bitmap in a chosen colour: path() finds the resource, pixmap() draws
 * and recolours it, and icon() gathers two sizes of it. Failure travels as an empty value: an
 * empty path gives a null pixmap, which icon() leaves out, so an unknown symbol ends as an empty
 * icon.
 */
#include "look/icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace Icons {
QString path(const QString& symbol) {
    // The name comes from our own code, but a slash or ".." must never walk
    // out of the icon folder.
    if (symbol.isEmpty() || symbol.contains(QLatin1Char('/')) || symbol.contains(QLatin1String("..")))
        return {};
    const QString candidate = QStringLiteral(":/icons/%1.svg").arg(symbol);
    return QFile::exists(candidate) ? candidate : QString();
}

QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& colour, qreal devicePixelRatio) {
    const QString file = path(symbol);
    if (file.isEmpty() || pixelSize < 1)
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return {};
    // Rounded up to whole pixels: size 11 at ratio 1.5 gives 17.
    const int side = qCeil(pixelSize * devicePixelRatio);
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // Keep the drawing's coverage, replace its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    // Set after painting, because the painter would otherwise scale the coordinates above, which
    // are in real pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& symbol, const QColor& colour, int pixelSize) {
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap drawn = pixmap(symbol, pixelSize, colour, ratio);
        if (!drawn.isNull())
            result.addPixmap(drawn);
    }
    return result;
}
} // namespace Icons
