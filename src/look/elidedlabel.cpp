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

QRect ElidedLabel::textArea() const {
    const int edge = margin();
    return contentsRect().adjusted(edge, edge, -edge, -edge);
}

QString ElidedLabel::shownText() const {
    if (wordWrap())
        return text();
    return fontMetrics().elidedText(text(), m_mode, textArea().width());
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
    const int least =
        metrics.horizontalAdvance(text().left(1)) + metrics.horizontalAdvance(QChar(0x2026)) + edges;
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
