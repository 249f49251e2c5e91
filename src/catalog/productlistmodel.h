#pragma once

#include "data/product.h"

#include <QAbstractListModel>

#include <vector>

class ProductCatalog;

// The rows of the catalogue's product list: the visible products, kept in
// step with the catalogue.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CountsRole,   // "3 类组件 · 2 份切片"
        PhotoRole,    // QByteArray; invalid QVariant without a photo
        SelectedRole, // the row's product is the one shown
    };

    explicit ProductListModel(ProductCatalog& catalog, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Product* productAt(int row) const;

private:
    void refresh();

    ProductCatalog& m_catalog;
    std::vector<Product> m_products;
    QUuid m_shown;
};
