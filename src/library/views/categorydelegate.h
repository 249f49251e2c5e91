#pragma once

#include <QStyledItemDelegate>

// One filter row of the category sidebar: symbol, title and count, on the
// light accent fill when it is the selected filter.
class CategoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
