#include "look/elidedlabel.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

ElidedLabel* ElidedLabel::create(const QString& text, const QFont& font, const QColor& colour,
                                 QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_mode = mode;
    update();
}

void ElidedLabel::setKeptTail(int length) {
    m_keptTail = std::max(length, 0);
    updateGeometry();
    update();
}

QRect ElidedLabel::textArea() const {
    const int edge = margin();
    return contentsRect().adjusted(edge, edge, -edge, -edge);
}

QString ElidedLabel::shownText() const {
    if (wordWrap())
        return text();
    const QFontMetrics metrics = fontMetrics();
    const int width = textArea().width();
    const QString& whole = text();
    const int kept = std::min<int>(m_keptTail, whole.size());
    if (kept == 0 || metrics.horizontalAdvance(whole) <= width)
        return metrics.elidedText(whole, m_mode, width);
    const QString tail = whole.right(kept);
    const QString head = metrics.elidedText(whole.left(whole.size() - kept), m_mode,
                                            std::max(width - metrics.horizontalAdvance(tail), 0));
    return (head.isEmpty() ? QString(QChar(0x2026)) : head) + tail;
}

bool ElidedLabel::isElided() const {
    return shownText() != text();
}

QSize ElidedLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (wordWrap() || text().isEmpty())
        return size;
    const QFontMetrics metrics = fontMetrics();
    const int edges = 2 * margin() + contentsMargins().left() + contentsMargins().right();
    const int least = metrics.horizontalAdvance(text().left(1)) + metrics.horizontalAdvance(QChar(0x2026)) +
                      metrics.horizontalAdvance(text().right(std::min<int>(m_keptTail, text().size()))) +
                      edges;
    size.setWidth(std::min(size.width(), least));
    return size;
}

bool ElidedLabel::event(QEvent* event) {
    // The tooltip follows the width: a name shown whole needs none.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap() || text().isEmpty() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = textArea();
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

#include "moc_elidedlabel.cpp"
