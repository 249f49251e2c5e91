/*
 * Lays items out row by row in equally wide columns whose number depends on the width. Measuring
 * and placing share arrange(), so the height reported for a width comes from the same calculation
 * as the final positions.
 */
#include "catalog/views/adaptivegridlayout.h"

#include <QWidget>

#include <algorithm>

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                                       QWidget* parent)
    : QLayout(parent)
    , m_minimumColumnWidth(std::max(1, minimumColumnWidth))
    , m_columnSpacing(columnSpacing)
    , m_rowSpacing(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but not the widgets inside them, so only the items are deleted.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int AdaptiveGridLayout::columnsFor(int width) const {
    // Spacing belongs between columns: n columns need n × minimum plus
    // (n − 1) × spacing.
    return std::max(1, (width + m_columnSpacing) / (m_minimumColumnWidth + m_columnSpacing));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    // Qt walks a layout until it gets null, so an index out of range has to return null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The hint assumes a single column, so its height is that of all shown items stacked.
    const int width = m_minimumColumnWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGridLayout::minimumSize() const {
    return sizeHint();
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    QList<QLayoutItem*> shown;
    // Hidden widgets make their items empty; leaving those out closes the gap in the grid.
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    if (shown.isEmpty())
        return 0;
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int columns = columnsFor(area.width());
    // For 630 pixels, 3 columns and a spacing of 10 this is (630 - 20) / 3 = 203; the leftover
    // pixel stays unused at the right.
    const int columnWidth = std::max(1, (area.width() - (columns - 1) * m_columnSpacing) / columns);
    int y = area.top();
    for (qsizetype first = 0; first < shown.size(); first += columns) {
        int rowHeight = 0;
        for (qsizetype i = first; i < std::min(first + columns, shown.size()); ++i) {
            QLayoutItem* item = shown.at(i);
            const int width = std::min(columnWidth, std::max(item->sizeHint().width(), 1));
            const bool stretch = item->expandingDirections() & Qt::Horizontal;
            const int itemWidth = stretch ? columnWidth : width;
            const int height =
                item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
            if (apply) {
                const int x = area.left() + int(i - first) * (columnWidth + m_columnSpacing);
                item->setGeometry(QRect(x, y, itemWidth, height));
            }
        }
        y += rowHeight + m_rowSpacing;
    }
    // The loop adds spacing after the last row too, so it is taken off again. Rows of 40 and 60
    // with a spacing of 10 give 120 - 10 = 110, plus the margins.
    return y - m_rowSpacing - area.top() + margins.top() + margins.bottom();
}
