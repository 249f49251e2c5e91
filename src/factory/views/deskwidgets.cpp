#include "factory/views/deskwidgets.h"

#include "look/fonts.h"
#include "look/palette.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace DeskWidgets {

QLabel* text(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (pixelSize > 0)
        label->setFont(Fonts::system(pixelSize));
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = DeskWidgets::text(text, 0, parent);
    label->setFont(Fonts::system(15, QFont::DemiBold));
    return label;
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
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

} // namespace DeskWidgets
