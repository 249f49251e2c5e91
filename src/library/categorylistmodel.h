#pragma once

#include "library/slicelibrarymodel.h"

#include <QAbstractListModel>

#include <vector>

// The sidebar's rows: all slices, one row per category in stored order, the
// unclassified slices; each with its symbol and count.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SymbolRole = Qt::UserRole + 1,
        CountRole,
        SelectedRole,
        CategoryIdRole, // null for the two fixed rows
    };

    explicit CategoryListModel(SliceLibraryModel& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    SliceLibraryModel::Filter filterAt(int row) const;
    // The category of a row; none for the two fixed rows.
    std::optional<SliceCategory> categoryAt(int row) const;
    int rowOf(const SliceLibraryModel::Filter& filter) const;

private:
    struct Row {
        SliceLibraryModel::Filter filter;
        QString title;
        QString symbol;
        int count = 0;
    };

    void rebuild();

    SliceLibraryModel& m_page;
    std::vector<Row> m_rows;
};
