/*
 * Draws a product's photo or a placeholder icon, both for a widget and for code that paints with
 * its own painter. The bytes go through the shared picture cache, which may have no image yet. The
 * cache's decoded signal makes the widget repaint, and that paint asks the cache again.
 */
#include "catalog/views/productimage.h"

#include "look/icons.h"
#include "look/palette.h"
#include "look/picturedecoder.h"
#include "look/shapes.h"

#include <QPainter>
#include <QWindow>

namespace {

// Without bytes the result is a null image rather than an empty optional; callers test for both
// and treat them alike.
std::optional<QImage> decodedPhoto(const std::optional<QByteArray>& photo, const QSize& pixels) {
    if (!photo || photo->isEmpty())
        return QImage();
    return PictureCache::shared().image(*photo, pixels, Qt::KeepAspectRatioByExpanding);
}

} // namespace

bool paintProductImage(QPainter& painter, const QRect& rect, const std::optional<QByteArray>& photo,
                       qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set on the painter.
    painter.setClipPath(Shapes::continuousRect(rect, radius), Qt::IntersectClip);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(rect.size()) * ratio).toSize();
    const std::optional<QImage> image = decodedPhoto(photo, pixels);
    const bool shown = image && !image->isNull();
    if (shown) {
        // Fill the square: the longer side overflows and is cut evenly.
        QSizeF drawn = QSizeF(image->size()) / ratio;
        // An image of 102 by 68 pixels at ratio 2 is 51 by 34 points; in a 34-point square it
        // loses 8.5 points on each side.
        drawn.scale(rect.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), drawn);
        target.moveCenter(QRectF(rect).center());
        painter.drawImage(target, *image);
    } else {
        painter.fillRect(rect, Palette::tint());
        // A width of 96 gives 30.72, so a 31-point symbol; the floor of 1 covers tiny rectangles.
        const int symbol = std::max(1, int(std::lround(rect.width() * 0.32)));
        const QPixmap placeholder =
            Icons::pixmap(QStringLiteral("shippingbox"), symbol, Palette::accent(), ratio);
        QRect where(QPoint(), QSize(symbol, symbol));
        where.moveCenter(rect.center());
        painter.drawPixmap(where, placeholder);
    }
    painter.restore();
    return shown;
}

ProductImage::ProductImage(std::optional<QByteArray> photo, int size, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_photo(std::move(photo))
    , m_radius(radius) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The signal's arguments are dropped, so a repaint follows whichever picture was decoded.
    connect(&PictureCache::shared(), &PictureCache::decoded, this, qOverload<>(&QWidget::update));
}

bool ProductImage::showsPhoto() const {
    const std::optional<QImage> image = decodedPhoto(m_photo, size() * devicePixelRatioF());
    return image && !image->isNull();
}

void ProductImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintProductImage(painter, rect(), m_photo, m_radius);
}

ProductImage* productImage(const std::optional<QByteArray>& photo, int size, QWidget* parent) {
    return new ProductImage(photo, size, 8, parent);
}

#include "moc_productimage.cpp"
