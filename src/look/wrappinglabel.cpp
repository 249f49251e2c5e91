/*
 * Measures and paints text through one shared layout routine, so the height the label asks for is
 * the height its lines take when painted at that width. The size hints and painting all add the
 * same contents margins and label margin around the text. With word wrap off, measuring and
 * painting both go back to QLabel, and so does painting when a pixmap is set.
 */
#include "look/wrappinglabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// The preferred width is that of one line up to this many average characters;
// longer text prefers more lines.
constexpr int wrapPreferredCharacters = 80;
} // namespace

WrappingLabel::WrappingLabel(QWidget* parent)
    : WrappingLabel(QString(), parent) {}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// Horizontal space around the text; the label margin counts once on either side. Heights add the
// vertical margins themselves.
int WrappingLabel::edges() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

qreal WrappingLabel::layOut(QTextLayout& layout, int width) const {
    QString shown = text();
    // QTextLayout breaks a line at a line separator, not at a newline character, so explicit
    // breaks would be lost without this.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    // Leading and trailing alignment is resolved for right-to-left layouts here. The vertical part
    // is masked off because paintEvent applies it.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width smaller than the margins would come out zero or negative; one pixel is the least
        // a line gets.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const {
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    const qreal lines = layOut(layout, width - edges());
    // Rounded up so that a fractional last line is not cut: 40.5 takes 41 pixels.
    return int(std::ceil(lines)) + margins.top() + margins.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const {
    if (!wordWrap())
        return QLabel::sizeHint();
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& line : text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // With an average character of 7 pixels the text is capped at 560. The extra pixel makes up
    // for advances rounded to whole pixels, which could otherwise push the last word of a fitting
    // line onto a second one.
    const int width = std::min(widest, metrics.averageCharWidth() * wrapPreferredCharacters) + edges() + 1;
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const {
    if (!wordWrap())
        return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(QStringLiteral("MM")) + edges(),
                 metrics.height() + margins.top() + margins.bottom() + 2 * margin());
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    if (!wordWrap() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const int edge = margin();
    const QRect area = contentsRect().adjusted(edge, edge, -edge, -edge);
    QTextLayout layout;
    const qreal height = layOut(layout, area.width());
    qreal top = area.top();
    // Text taller than the area starts at its top instead of above it: 50 in an area of 20 gives
    // an offset of 0, not -15.
    if (alignment() & Qt::AlignVCenter)
        top += std::max<qreal>(0, (area.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max<qreal>(0, area.height() - height);
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

#include "moc_wrappinglabel.cpp"
