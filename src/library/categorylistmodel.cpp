/*
 * Turns the library page's catalogue into sidebar rows and maps between rows and filters. A
 * changed catalogue rebuilds the rows inside a model reset; a changed filter leaves them in place
 * and only announces the roles that depend on the selection. The selection itself is not stored
 * here: data() compares each row's filter with the page's current one.
 */
#include "library/categorylistmodel.h"

#include <QHash>

CategoryListModel::CategoryListModel(SliceLibraryModel& page, QObject* parent)
    : QAbstractListModel(parent)
    , m_page(page) {
    connect(&page, &SliceLibraryModel::catalogChanged, this, &CategoryListModel::rebuild);
    connect(&page, &SliceLibraryModel::filterChanged, this, [this] {
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                               {SelectedRole, Qt::AccessibleDescriptionRole});
    });
    rebuild();
}

void CategoryListModel::rebuild() {
    using Filter = SliceLibraryModel::Filter;
    beginResetModel();
    m_rows.clear();
    m_rows.push_back({Filter::all(), QStringLiteral("全部切片"), QStringLiteral("square.grid.2x2"), 0});
    int unclassified = 0;
    if (const auto& catalog = m_page.catalog()) {
        QHash<QUuid, int> counts;
        for (const SavedSlice& entry : catalog->entries) {
            if (entry.categoryID)
                ++counts[*entry.categoryID];
            else
                ++unclassified;
        }
        // Five slices, three in one category and two in none, give the counts 5, 3 and 2.
        m_rows.front().count = int(catalog->entries.size());
        // A category without slices is missing from `counts`; value() then gives 0, so it still
        // gets its row.
        for (const SliceCategory& category : catalog->categories)
            m_rows.push_back({Filter::inCategory(category.id), category.name, QStringLiteral("folder"),
                              counts.value(category.id)});
    }
    m_rows.push_back(
        {Filter::unclassified(), QStringLiteral("未分类"), QStringLiteral("tray"), unclassified});
    endResetModel();
}

int CategoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case Qt::AccessibleDescriptionRole: {
        // The count the row shows, read after the name.
        const QString count = QStringLiteral("%1 份切片").arg(row.count);
        return row.filter == m_page.filter() ? count + QStringLiteral("，已选中") : count;
    }
    case SymbolRole:
        return row.symbol;
    case CountRole:
        return row.count;
    case SelectedRole:
        return row.filter == m_page.filter();
    case CategoryIdRole:
        return row.filter.category;
    default:
        return {};
    }
}

SliceLibraryModel::Filter CategoryListModel::filterAt(int row) const {
    if (row < 0 || row >= int(m_rows.size()))
        return SliceLibraryModel::Filter::all();
    return m_rows[size_t(row)].filter;
}

std::optional<SliceCategory> CategoryListModel::categoryAt(int row) const {
    const SliceLibraryModel::Filter filter = filterAt(row);
    // filterAt answers all() for a row out of range, so this test turns such rows away too and the
    // index below is valid.
    if (filter.kind != SliceLibraryModel::Filter::Kind::Category)
        return std::nullopt;
    return SliceCategory{filter.category, m_rows[size_t(row)].title};
}

int CategoryListModel::rowOf(const SliceLibraryModel::Filter& filter) const {
    for (int row = 0; row < int(m_rows.size()); ++row) {
        if (m_rows[size_t(row)].filter == filter)
            return row;
    }
    // Reached when the filter names a category without a row, as between the new catalogue and the
    // new filter while a category is removed.
    return -1;
}

#include "moc_categorylistmodel.cpp"
