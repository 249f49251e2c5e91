#pragma once

#include <QStyledItemDelegate>

// One row of the product list: the picture, the name on up to two lines and
// the counts line, on the light tint while its product is the one shown.
class ProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
