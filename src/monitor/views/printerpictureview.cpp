/*
 * Paints the picture PrinterPicture finds for a printer, and loads it again only when the key made
 * from selection, reported model and name changes.
 */
#include "monitor/views/printerpictureview.h"

#include "monitor/printerpicture.h"

#include <QPainter>

PrinterPictureView::PrinterPictureView(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrinterPictureView::setPrinter(const QString& selection, const std::optional<QString>& reported,
                                    const QString& name) {
    const QString key = PrinterPicture::key(selection, reported, name);
    // m_loaded lets the first call through even if its key equals the initial empty one.
    if (m_loaded && key == m_key)
        return;
    m_key = key;
    m_loaded = true;
    m_image = PrinterPicture::image(key);
    update();
}

void PrinterPictureView::paintEvent(QPaintEvent*) {
    if (!m_image || m_image->isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200 × 100 image in a 76 × 64 widget becomes 76 × 38, placed 13 down.
    const QSizeF fitted = QSizeF(m_image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, *m_image);
}

#include "moc_printerpictureview.cpp"
