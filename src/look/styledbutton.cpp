/*
 * Sizes and paints a push button from one description, the value appearance() returns: font,
 * colours, padding, corner radius and opacity. sizeHint() and paintEvent() both measure through
 * contentSize(), so the space asked for matches what is drawn. Nothing is cached; each call asks
 * appearance() again, so a change of look needs a repaint, and also updateGeometry() if it alters
 * the font or padding.
 */
#include "look/styledbutton.h"

#include "look/icons.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int symbolSpacing = 5;
}

StyledButton::StyledButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Qt then repaints the button when the mouse enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

void StyledButton::setSymbol(const QString& symbol) {
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    // A symbol changes the width and perhaps the height, so the layout must ask for sizeHint()
    // again before the repaint is enough.
    updateGeometry();
    update();
}

int StyledButton::symbolSize() const {
    // The font must be sized in pixels, since pixelSize() is -1 for one set in points. A 13 pixel
    // font gives 15.6, rounded to 16.
    return qRound(appearance().font.pixelSize() * 1.2);
}

QSize StyledButton::contentSize() const {
    const Appearance look = appearance();
    const QFontMetrics metrics(look.font);
    int width = 0;
    int height = 0;
    if (!text().isEmpty()) {
        // Chinese glyphs come from the fallback family, whose lines are taller
        // than the primary family's; Latin and Chinese labels get the same
        // height so buttons in a row line up.
        const QSize label = metrics.size(Qt::TextSingleLine, text());
        width = label.width();
        height = std::max({metrics.height(), label.height(),
                           metrics.size(Qt::TextSingleLine, QStringLiteral("国")).height()});
    }
    if (!m_symbol.isEmpty()) {
        width += symbolSize() + (text().isEmpty() ? 0 : symbolSpacing);
        height = std::max(height, symbolSize());
    }
    return QSize(width, height);
}

QSize StyledButton::sizeHint() const {
    const QMargins padding = appearance().padding;
    return contentSize().grownBy(padding);
}

QSize StyledButton::minimumSizeHint() const {
    return sizeHint();
}

void StyledButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void StyledButton::paintEvent(QPaintEvent*) {
    const Appearance look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);

    const QPainterPath shape = Shapes::continuousRect(rect(), look.radius);
    if (look.fill.alpha() > 0)
        painter.fillPath(shape, look.fill);

    const QSize content = contentSize();
    const QRect inner = rect().marginsRemoved(look.padding);
    // Centres symbol and text as one group.
    int x = inner.x() + (inner.width() - content.width()) / 2;
    if (!m_symbol.isEmpty()) {
        const int side = symbolSize();
        const QPixmap drawn = Icons::pixmap(m_symbol, side, look.label, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, inner.y() + (inner.height() - side) / 2), drawn);
        x += side + symbolSpacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(look.label);
        // QRect::right() is one less than the true edge, hence the + 1.
        const QRect textRect(x, inner.y(), inner.right() + 1 - x, inner.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

    // Keyboard users need to see where the focus is; the mouse never shows it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // The ring stays at full strength even when the look is faded.
        painter.setOpacity(1);
        QPen ring(Palette::accent(), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen width, so the stroke's outer edge meets the widget's edge
        // and isn't clipped.
        painter.drawPath(
            Shapes::continuousRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), look.radius));
    }
}

#include "moc_styledbutton.cpp"
