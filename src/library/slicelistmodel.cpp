/*
 * Turns the page's filtered entry positions into rows for a list view. refresh() copies the
 * positions and their ids into m_indexes, m_ids and m_rows, which must describe the same rows at
 * any time a view can ask. data() goes back through slice() to the page's catalogue, so texts and
 * states are read fresh on each request. Page signals and decoded previews come out as dataChanged
 * for the roles they touch, while filteredChanged rebuilds the rows.
 */
#include "library/slicelistmodel.h"

#include "library/slicelibrarymodel.h"

#include <QImage>

SliceListModel::SliceListModel(SliceLibraryModel& page, QObject* parent)
    : QAbstractListModel(parent)
    , m_page(page) {
    connect(&page, &SliceLibraryModel::filteredChanged, this, &SliceListModel::refresh);
    connect(&page, &SliceLibraryModel::workingChanged, this, [this] {
        rowsChanged({CanMoveUpRole, CanMoveDownRole, ActionsEnabledRole});
    });
    // The five roles come from the page's addButton(), whose answer may shift with the queued
    // counts or with the slice being added, so both signals announce the same set.
    const auto addStates = [this] {
        rowsChanged({AddTextRole, AddSymbolRole, AddProminentRole, AddEnabledRole, AddAccessibleRole});
    };
    connect(&page, &SliceLibraryModel::queuedCountsChanged, this, addStates);
    connect(&page, &SliceLibraryModel::addingChanged, this, addStates);
    // Previews arrive one by one from the decoding threads; the rows they
    // belong to are announced together, once per turn of the event loop.
    m_previewRows.setSingleShot(true);
    // Starting a timer that is already waiting just restarts it, so ten previews decoded in one
    // turn still lead to one announcement.
    m_previewRows.setInterval(0);
    connect(&m_previews, &PreviewCache::decoded, this, [this](const QUuid& id) {
        m_decoded.insert(id);
        m_previewRows.start();
    });
    connect(&m_previewRows, &QTimer::timeout, this, [this] {
        // The range starts inside out, first past the end and last before the start, so the first
        // row found sets both. Rows 2 and 7 are announced as 2 to 7, with the rows between them
        // asked again for nothing worse than a repaint.
        int first = int(m_ids.size());
        int last = -1;
        for (const QUuid& id : std::as_const(m_decoded)) {
            // A slice may have left the list while its preview was decoded. It then has no row and
            // is skipped, and if that holds for the whole batch, last stays -1 and nothing is
            // sent.
            const int row = rowOf(id);
            if (row >= 0) {
                first = std::min(first, row);
                last = std::max(last, row);
            }
        }
        m_decoded.clear();
        if (last >= 0)
            Q_EMIT dataChanged(index(first), index(last), {PreviewRole, PreviewPendingRole});
    });
    // The signals report later changes, so the rows the page already has are fetched once here.
    refresh();
}

int SliceListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_ids.size());
}

const SavedSlice* SliceListModel::slice(int row) const {
    if (row < 0 || row >= int(m_indexes.size()) || !m_page.catalog())
        return nullptr;
    // Views may ask between a new catalogue and the refresh it causes.
    const auto& entries = m_page.catalog()->entries;
    const size_t index = size_t(m_indexes[size_t(row)]);
    // A position can still be in range and yet point at another entry after the catalogue changed,
    // so the id must match too. The pointer returned leads into the catalogue and should not be
    // kept past its next change.
    if (index >= entries.size() || entries[index].id != m_ids[size_t(row)])
        return nullptr;
    return &entries[index];
}

QVariant SliceListModel::data(const QModelIndex& index, int role) const {
    const SavedSlice* entry = index.isValid() ? slice(index.row()) : nullptr;
    if (!entry)
        return {};
    switch (role) {
    case SliceIdRole:
        return entry->id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case NameRole:
        return entry->name();
    case Qt::ToolTipRole:
    case FilenameRole:
        return entry->filename;
    case Qt::AccessibleDescriptionRole:
    case DetailRole:
        return m_page.itemDetail(*entry);
    case NamedDetailRole:
        return QVariant::fromValue(m_page.namedItemDetail(*entry));
    case PinnedRole:
        return entry->isPinned();
    case PreviewRole: {
        QImage image;
        // A preview that is not ready gives an invalid value. When it is decoded, m_previewRows
        // announces PreviewRole and the view asks again.
        if (m_previews.request(entry->id, entry->preview, &image) == PreviewCache::State::Ready)
            return image;
        return {};
    }
    case PreviewPendingRole:
        return m_previews.request(entry->id, entry->preview) == PreviewCache::State::Pending;
    case CanMoveUpRole:
        return m_page.canReorder(index.row(), -1);
    case CanMoveDownRole:
        return m_page.canReorder(index.row(), 1);
    case ActionsEnabledRole:
        return !m_page.working();
    case AddTextRole:
        return m_page.addButton(*entry).text;
    case AddSymbolRole:
        return m_page.addButton(*entry).symbol;
    case AddProminentRole:
        return m_page.addButton(*entry).prominent;
    case AddEnabledRole:
        return m_page.addButton(*entry).enabled;
    case AddAccessibleRole:
        return m_page.addButton(*entry).accessibleName;
    case ActionsAccessibleRole:
        return QStringLiteral("编辑切片 ") + entry->name();
    case MoveUpAccessibleRole:
        return QStringLiteral("上移切片 ") + entry->name();
    case MoveDownAccessibleRole:
        return QStringLiteral("下移切片 ") + entry->name();
    default:
        return {};
    }
}

QHash<int, QByteArray> SliceListModel::roleNames() const {
    // Qt's standard names are kept and the custom ones added; a role without a name here can still
    // be read by its number.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(SliceIdRole, "sliceId");
    names.insert(NameRole, "name");
    names.insert(FilenameRole, "filename");
    names.insert(DetailRole, "detail");
    names.insert(PinnedRole, "pinned");
    names.insert(PreviewRole, "preview");
    return names;
}

void SliceListModel::refresh() {
    std::vector<QUuid> ids;
    const std::vector<int> shown = m_page.filteredIndexes();
    ids.reserve(shown.size());
    // The catalogue is read without a null test, so filteredIndexes() has to be empty while there
    // is no catalogue.
    for (const int index : shown)
        ids.push_back(m_page.catalog()->entries[size_t(index)].id);

    if (ids.size() == m_ids.size()) {
        // The same number of rows: a reorder, a pin or a changed entry.
        // A layout change keeps the scroll position where a reset would not.
        const bool sameOrder = ids == m_ids;
        // Views must hear of the move while the old rows still stand, so this comes before m_ids
        // is replaced.
        if (!sameOrder)
            Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The old ids are kept to translate old rows below, and m_rows has to be rebuilt before
        // rowOf() can give the new ones.
        const std::vector<QUuid> before = std::exchange(m_ids, std::move(ids));
        m_indexes = shown;
        m_rows.clear();
        for (int row = 0; row < int(m_ids.size()); ++row)
            m_rows.insert(m_ids[size_t(row)], row);
        if (!sameOrder) {
            // The view's current row and a pressed button stay on their
            // slice, wherever it went.
            const QModelIndexList held = persistentIndexList();
            QModelIndexList moved;
            moved.reserve(held.size());
            for (const QModelIndex& index : held) {
                // The old row gives the id and the id gives the new row: a slice that went from
                // row 0 to row 2 is found through before[0] and yields 2. A slice no longer shown
                // yields -1 and its index becomes invalid.
                const int row = index.row() < int(before.size()) ? rowOf(before[size_t(index.row())]) : -1;
                moved.append(row >= 0 ? this->index(row) : QModelIndex());
            }
            changePersistentIndexList(held, moved);
            Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }
        // An empty role list tells views that any role may have changed, which covers a new name
        // or pin in an unchanged order.
        rowsChanged({});
        return;
    }
    // With another number of rows the old indexes are not carried over, and views start afresh.
    beginResetModel();
    m_ids = std::move(ids);
    m_indexes = shown;
    m_rows.clear();
    for (int row = 0; row < int(m_ids.size()); ++row)
        m_rows.insert(m_ids[size_t(row)], row);
    endResetModel();
}

void SliceListModel::rowsChanged(const QList<int>& roles) {
    // With no rows the last index would be row -1, so there is nothing to announce.
    if (m_ids.empty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), roles);
}

#include "moc_slicelistmodel.cpp"
