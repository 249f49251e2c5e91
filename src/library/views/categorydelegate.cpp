/*
 * Measures and paints one row of the category list from the roles of CategoryListModel. sizeHint()
 * adds rowSpacing to the height and paint() takes it off again, so the accent fill leaves a gap
 * between neighbouring rows. The symbol is placed at the left and the count at the right, and the
 * title gets the width left between them.
 */
#include "library/views/categorydelegate.h"

#include "library/categorylistmodel.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QPainter>

namespace {
constexpr int inset = 8;
constexpr int gap = 7;
constexpr int symbolWidth = 15;
constexpr int rowSpacing = 4;
} // namespace

QSize CategoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Measured in the heavier weight that a selected title uses, so selecting a row does not
    // change its height.
    const QFontMetrics metrics(Fonts::system(14, QFont::DemiBold));
    // A Chinese character may come from a fallback font taller than the main one, so the larger of
    // the two heights counts.
    const int line =
        std::max(metrics.height(), metrics.size(Qt::TextSingleLine, QStringLiteral("国")).height());
    return QSize(option.rect.width(), line + 2 * inset + rowSpacing);
}

void CategoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = index.data(CategoryListModel::SelectedRole).toBool();
    const QRect row = option.rect.adjusted(0, 0, 0, -rowSpacing);
    const QColor colour = selected ? Palette::accent() : Palette::secondary();
    // The symbol is rendered for the screen's pixel density; without a device one pixel per unit
    // is assumed.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter->fillPath(Shapes::continuousRect(row, 8), Palette::tint());

    const QRect inner = row.adjusted(inset, inset, -inset, -inset);
    const int middle = inner.top() + inner.height() / 2;
    const int symbolSide = 14;
    painter->drawPixmap(
        inner.left() + (symbolWidth - symbolSide) / 2, middle - symbolSide / 2,
        Icons::pixmap(index.data(CategoryListModel::SymbolRole).toString(), symbolSide, colour, ratio));

    const QFont countFont =
        Fonts::monospacedDigits(Fonts::system(11, selected ? QFont::DemiBold : QFont::Medium));
    const QString count = QString::number(index.data(CategoryListModel::CountRole).toInt());
    // The count is measured before the title is placed because it is drawn in full, and the title
    // is what gets shortened.
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    painter->setPen(colour);
    painter->setFont(countFont);
    // QRect::right() is one less than the true edge. In a row 204 wide starting at 0, inner runs
    // from 8 with right() 195, so the edge is 196 and a count 12 wide starts at 184.
    painter->drawText(QRect(inner.right() + 1 - countWidth, inner.top(), countWidth, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter, count);

    const QFont titleFont = Fonts::system(14, selected ? QFont::DemiBold : QFont::Medium);
    const int titleLeft = inner.left() + symbolWidth + gap;
    // With the same numbers the title starts at 8 + 15 + 7 = 30 and gets 196 - 12 - 3 - 30 = 151.
    // The lower limit of 0 keeps a very narrow row from producing a negative width.
    const int titleWidth = std::max(0, inner.right() + 1 - countWidth - 3 - titleLeft);
    painter->setFont(titleFont);
    painter->drawText(QRect(titleLeft, inner.top(), titleWidth, inner.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                         Qt::ElideRight, titleWidth));
    painter->restore();
}

#include "moc_categorydelegate.cpp"
