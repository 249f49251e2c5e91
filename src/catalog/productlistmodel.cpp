/*
 * Presents the catalogue's visible products as a flat list for Qt views. Each `changed` from the
 * catalogue runs `refresh`, which compares a fresh copy with the held one and resets the model
 * only when the products differ. `data` answers from that held copy, so rows stay consistent
 * between refreshes.
 */
#include "catalog/productlistmodel.h"

#include "catalog/productcatalog.h"

ProductListModel::ProductListModel(ProductCatalog& catalog, QObject* parent)
    : QAbstractListModel(parent)
    , m_catalog(catalog) {
    connect(&m_catalog, &ProductCatalog::changed, this, &ProductListModel::refresh);
    refresh();
}

void ProductListModel::refresh() {
    std::vector<Product> products = m_catalog.visibleProducts();
    const std::optional<Product> shown = m_catalog.product();
    // A null identifier stands for no shown product.
    const QUuid shownId = shown ? shown->id : QUuid();
    // A changed selection alone repaints two rows instead of resetting the
    // list, so the list keeps its scroll position and current row.
    if (products == m_products) {
        if (shownId != m_shown) {
            m_shown = shownId;
            if (!m_products.empty())
                Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
        }
        return;
    }
    // Rows and shown identifier are replaced inside the reset, so views drop their old indexes
    // before reading new rows.
    beginResetModel();
    m_products = std::move(products);
    m_shown = shownId;
    endResetModel();
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, as a list model requires.
    return parent.isValid() ? 0 : int(m_products.size());
}

// The pointer refers into the held list and is valid only until the next reset; a row out of range
// gives null.
const Product* ProductListModel::productAt(int row) const {
    return row >= 0 && row < int(m_products.size()) ? &m_products[size_t(row)] : nullptr;
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    const Product* product = productAt(index.row());
    // An invalid index has row -1, so it also ends here.
    if (!product || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return product->name;
    case IdRole:
        return product->id;
    case CountsRole:
    // The counts line is read after the name.
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("%1 类组件 · %2 份切片")
            .arg(product->assembly.size())
            .arg(product->slices.size());
    case PhotoRole:
        // A product without a photo gives an invalid variant, which differs from empty bytes.
        return product->photo ? QVariant(*product->photo) : QVariant();
    case SelectedRole:
        return product->id == m_shown;
    case Qt::AccessibleTextRole:
        return product->name;
    default:
        return {};
    }
}

#include "moc_productlistmodel.cpp"
