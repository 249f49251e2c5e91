/*
 * Makes the labels, fills and sheet that pages are built from. The label functions differ in
 * wrapping and height but all pass through styled(), which sets text format, font and colour in
 * one place. The two painted widgets draw straight from their current size, and the sheet asks its
 * busy check on each attempt to dismiss it.
 */
#include "look/kit.h"

#include "look/palette.h"
#include "look/shapes.h"
#include "look/wrappinglabel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {
QLabel* styled(QLabel* label, const QFont& font, const QColor& colour) {
    // Without this QLabel guesses the format, and a name containing tags could be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}
} // namespace

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return styled(new QLabel(text, parent), font, colour);
}

QLabel* makeLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    return makeLabel(QString(), font, colour, parent);
}

QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                         bool selectable) {
    QLabel* label = makeLabel(text, font, colour, parent);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* makeWrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return styled(new WrappingLabel(text, parent), font, colour);
}

QLabel* makeLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = makeLabel(text, font, colour, parent);
    label->setFixedHeight(lineHeight(font));
    return label;
}

int lineHeight(const QFont& font) {
    // The sample mixes Chinese and Latin, so the line takes in the faces used for both.
    QTextLayout layout(QStringLiteral("国Ag"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the short sample on one line at the sizes of a form.
    line.setLineWidth(1000);
    layout.endLayout();
    // Rounded up so that a fraction of a pixel is not cut off: 15.2 becomes 16.
    return int(std::ceil(line.height()));
}

Divider::Divider(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::line());
}

RoundedFill::RoundedFill(qreal radius, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_colour(colour) {}

void RoundedFill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::continuousRect(QRectF(rect()), m_radius), m_colour);
}

BusySheet::BusySheet(QWidget* parent)
    : QDialog(parent) {}

// Escape arrives here. accept() is not held back, so a sheet can still finish while busy.
void BusySheet::reject() {
    if (busy())
        return;
    QDialog::reject();
}

void BusySheet::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

#include "moc_kit.cpp"
