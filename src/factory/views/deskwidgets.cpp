/*
 * Makes the labels and dividers the desk's sections are built from, and empties layouts before
 * they are refilled. heading() and error() start from text(), so they wrap the same way and differ
 * just in font or colour.
 */
#include "factory/views/deskwidgets.h"

#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/wrappinglabel.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace DeskWidgets {

QLabel* text(const QString& text, int pixelSize, QWidget* parent) {
    // Lines carry printer names, stock keys and codes of any length: a word
    // wider than the page breaks rather than widen it.
    auto* label = new WrappingLabel(text, parent);
    if (pixelSize > 0)
        label->setFont(Fonts::system(pixelSize));
    return label;
}

ElidedLabel* name(const QString& text, Qt::TextElideMode mode, int keptTail, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setElideMode(mode);
    label->setKeptTail(keptTail);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    // The parameter `text` hides the function of that name, hence the qualified call.
    auto* label = DeskWidgets::text(text, 0, parent);
    label->setFont(Fonts::system(15, QFont::DemiBold));
    return label;
}

QLabel* error(const QString& text, QWidget* parent) {
    QLabel* label = DeskWidgets::text(text, 0, parent);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, errorRed());
    label->setPalette(red);
    return label;
}

const QColor& errorRed() {
    static const QColor red(0xD7, 0x26, 0x1E);
    return red;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Palette::line());
    line->setPalette(palette);
    return line;
}

void clear(QLayout* layout) {
    // takeAt() returns null once the layout is empty. Deleting an item leaves its widget alive,
    // but an inner layout is its own item and goes with it, so it is emptied first.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Until the event loop deletes it, the widget is still a child of the page and would
            // show at its old place.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

} // namespace DeskWidgets
