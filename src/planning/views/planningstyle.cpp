/*
 * Makes the labels, symbols, lines and failure alert shared by the planning views, handing each to
 * the parent it is given. Colours go through the widget's palette, so a view can recolour a label
 * later with setColour() when its state changes.
 */
#include "planning/views/planningstyle.h"

#include "look/followcontent.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/plainmessage.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

namespace PlanningStyle {

QColor orange() {
    return QColor(0xE6, 0x7E, 0x22);
}

QColor red() {
    return QColor(0xD9, 0x3B, 0x30);
}

// Starts from the widget's own palette so its other roles stay. Both roles are set because a plain
// label draws with WindowText and text fields with Text.
void setColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

ElidedLabel* name(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* out = ElidedLabel::create(text, font, colour, parent);
    setColour(out, colour);
    return out;
}

ElidedLabel* plateTitle(const QString& title, int plate, const QFont& font, const QColor& colour,
                        QWidget* parent) {
    ElidedLabel* out = name(title, font, colour, parent);
    const QString number = QStringLiteral(" · 盘 ") + QString::number(plate);
    // For plate 12 the tail is " · 盘 12", 7 characters that stay when the title is shortened. A
    // title without that ending is elided as a plain name.
    if (title.endsWith(number))
        out->setKeptTail(int(number.size()));
    return out;
}

QLabel* icon(const QString& symbol, int size, const QColor& colour, QWidget* parent) {
    auto* out = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    out->setPixmap(Icons::pixmap(symbol, size, colour, ratio));
    out->setFixedSize(size, size);
    return out;
}

QWidget* divider(QWidget* parent) {
    return new Divider(parent);
}

void followContentSize(QScrollArea* scroll) {
    ::followContentSize(scroll);
}

void showFailure(QWidget* parent, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("操作未完成"), QString(),
                                QMessageBox::NoButton, parent);
    PlainMessage::setTexts(box, message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* known = box->addButton(QStringLiteral("知道了"), QMessageBox::RejectRole);
    box->setDefaultButton(known);
    // Escape and Enter both land on the one button, and open() returns without waiting for it.
    box->setEscapeButton(known);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->open();
}

} // namespace PlanningStyle
