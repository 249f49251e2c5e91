#pragma once

#include "library/previewcache.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <vector>

class SliceLibraryModel;
struct SavedSlice;

// The slices the results list shows, in display order, with a role for
// everything a row paints or says to assistive technology. Changes to the
// queue, `adding` and `working` arrive as dataChanged, so rows keep their
// place; only a different set of shown slices resets the list.
class SliceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SliceIdRole = Qt::UserRole + 1,
        NameRole,     // also Qt::DisplayRole and Qt::AccessibleTextRole
        FilenameRole, // also Qt::ToolTipRole
        DetailRole,   // also Qt::AccessibleDescriptionRole
        PinnedRole,
        PreviewRole,        // QImage once decoded; invalid otherwise
        PreviewPendingRole, // bool: a preview is being decoded
        CanMoveUpRole,
        CanMoveDownRole,
        ActionsEnabledRole, // the actions menu
        AddTextRole,
        AddSymbolRole,
        AddProminentRole,
        AddEnabledRole,
        AddAccessibleRole,
        ActionsAccessibleRole,
        MoveUpAccessibleRole,
        MoveDownAccessibleRole,
        NamedDetailRole, // UserText::NamedText: the detail with its names marked
    };

    explicit SliceListModel(SliceLibraryModel& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The slice of a shown row; nullptr outside the list.
    const SavedSlice* slice(int row) const;
    int rowOf(const QUuid& id) const { return m_rows.value(id, -1); }

    PreviewCache& previews() { return m_previews; }

private:
    void refresh();
    void rowsChanged(const QList<int>& roles);

    SliceLibraryModel& m_page;
    // The rows as last announced to views: entry positions and their ids.
    std::vector<int> m_indexes;
    std::vector<QUuid> m_ids;
    QHash<QUuid, int> m_rows;
    mutable PreviewCache m_previews;
    QSet<QUuid> m_decoded;
    QTimer m_previewRows;
};
