/*
 * Measures and paints product rows with the same helpers. sizeHint wraps the name and derives the
 * row's height; paint wraps it again and centres picture and text in that height. The fonts,
 * paddings and line count must therefore agree between the two methods, or text would be cut or
 * misplaced. The gap between rows is part of the measured height but is left out of the painted
 * background.
 */
#include "catalog/views/productrowdelegate.h"

#include "catalog/productlistmodel.h"
#include "catalog/views/productimage.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int padding = 7;
constexpr int picture = 34;
constexpr int spacing = 9;
constexpr int gapBelow = 7; // the spacing between rows

QFont nameFont() {
    return Fonts::system(15, QFont::DemiBold);
}
QFont countsFont() {
    return Fonts::system(12);
}

// The name wrapped to at most two lines, the second elided.
QStringList nameLines(const QString& name, int width) {
    // Wraps with the font that paint uses; another font would break the lines in different places.
    const QFontMetrics metrics(nameFont());
    QTextLayout layout(name, nameFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line takes the whole rest of the name, not just what fits, so that eliding
        // can show that text was left out. A rest that fits is returned unchanged.
        if (lines.size() == 1) {
            lines.append(metrics.elidedText(name.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(name.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // A name that yields no line still counts as one, which keeps the height calculation and the
    // counts line in place.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// A row 240 wide leaves 240 - 14 - 34 - 9 = 183 for text. The floor of 20 keeps the width positive
// in a very narrow list.
int textWidth(int rowWidth) {
    return std::max(20, rowWidth - 2 * padding - picture - spacing);
}

// The rows are as wide as the list's viewport; the option's rectangle is
// not set yet when the list asks for a row's size.
int rowWidth(const QStyleOptionViewItem& option) {
    if (const auto* list = qobject_cast<const QAbstractItemView*>(option.widget))
        return list->viewport()->width();
    return option.rect.width();
}

} // namespace

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = rowWidth(option);
    const QStringList lines = nameLines(index.data(Qt::DisplayRole).toString(), textWidth(width));
    // With a name line of 18 and a counts line of 15, two name lines need 36 + 3 + 15 = 54, and
    // the row becomes 54 + 14 + 7 = 75 high. The picture decides the height only when the text is
    // lower than 34.
    const int text =
        int(lines.size()) * QFontMetrics(nameFont()).lineSpacing() + 3 + QFontMetrics(countsFont()).height();
    return QSize(width, std::max(picture, text) + 2 * padding + gapBelow);
}

void ProductRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Takes off the gap that sizeHint added, so neighbouring selected backgrounds would not touch.
    const QRect row = option.rect.adjusted(0, 0, 0, -gapBelow);
    if (index.data(ProductListModel::SelectedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::tint());
        painter->drawPath(Shapes::continuousRect(row, 8));
    }
    const QRect content = row.adjusted(padding, padding, -padding, -padding);

    const QVariant photo = index.data(ProductListModel::PhotoRole);
    // An invalid variant means no photo; converting it directly would turn that into an empty byte
    // array.
    const std::optional<QByteArray> bytes =
        photo.isValid() ? std::optional<QByteArray>(photo.toByteArray()) : std::nullopt;
    // QRect's centre rounds down for even heights, hence the + 1. For a content height of 36
    // starting at 0 the centre is 17, so the picture starts at 1 and leaves one pixel free above
    // and below.
    const QRect pictureRect(content.left(), content.center().y() - picture / 2 + 1, picture, picture);
    paintProductImage(*painter, pictureRect, bytes, 8);

    // QRect::right() is the last column inside the rectangle, so + 1 steps past it before the
    // spacing is added.
    const int left = pictureRect.right() + 1 + spacing;
    const int width = textWidth(option.rect.width());
    const QStringList lines = nameLines(index.data(Qt::DisplayRole).toString(), width);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics countsMetrics(countsFont());
    const int textHeight = int(lines.size()) * nameMetrics.lineSpacing() + 3 + countsMetrics.height();
    // Must add up the same parts as sizeHint; any height left over, as when the picture is taller,
    // is split above and below the text.
    int y = content.top() + (content.height() - textHeight) / 2;
    painter->setFont(nameFont());
    painter->setPen(Palette::ink());
    for (const QString& line : lines) {
        painter->drawText(QRect(left, y, width, nameMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += nameMetrics.lineSpacing();
    }
    y += 3;
    painter->setFont(countsFont());
    painter->setPen(Palette::secondary());
    painter->drawText(
        QRect(left, y, width, countsMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        countsMetrics.elidedText(index.data(ProductListModel::CountsRole).toString(), Qt::ElideRight, width));
    painter->restore();
}

#include "moc_productrowdelegate.cpp"
