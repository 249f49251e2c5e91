/*
 * Holds what the slice library page shows and sends its changes to the store. An operation calls
 * beginOperation, then the store, and its continuation takes over the returned catalogue or an
 * error text before finishOperation. The catalogue is replaced only by what the store answers, not
 * edited in place. Replacing it, or changing the filter or the query, drops the cached list of
 * shown positions, which filteredIndexes builds again when next asked.
 */
#include "library/slicelibrarymodel.h"

#include "composer/durable.h"
#include "composer/failure.h"
#include "composer/platerror.h"
#include "data/slicecatalogstore.h"
#include "data/usertext.h"

#include <QHashFunctions>

#include <exception>
#include <utility>

namespace {

const QString allTitle = QStringLiteral("全部切片");
const QString unclassifiedTitle = QStringLiteral("未分类");

} // namespace

// Covers the same two fields that equality compares, so equal filters get equal hashes.
size_t qHash(const SliceLibraryModel::Filter& filter, size_t seed) {
    return qHashMulti(seed, int(filter.kind), filter.category);
}

SliceLibraryModel::SliceLibraryModel(QString user, QObject* parent)
    : QObject(parent)
    , m_user(std::move(user))
    , m_store(&SliceCatalogStore::account) {}

SliceLibraryModel::~SliceLibraryModel() = default;

void SliceLibraryModel::setStoreAccessor(StoreAccessor accessor) {
    m_store = std::move(accessor);
}

SliceCatalogStore& SliceLibraryModel::store() const {
    // The accessor runs on each use, so one set later serves the operations started after it.
    return m_store(m_user);
}

// Main window's values -------------------------------------------------------

void SliceLibraryModel::setQueueCount(int count) {
    if (m_queueCount == count)
        return;
    m_queueCount = count;
    Q_EMIT queueCountChanged();
}

int SliceLibraryModel::queuedCount(const QUuid& slice) const {
    return m_queuedCount ? m_queuedCount(slice) : 0;
}

void SliceLibraryModel::setQueuedCount(std::function<int(const QUuid&)> queuedCount) {
    m_queuedCount = std::move(queuedCount);
    // Functions cannot be compared, so this setter announces a change every time.
    Q_EMIT queuedCountsChanged();
}

void SliceLibraryModel::notifyQueuedCountsChanged() {
    Q_EMIT queuedCountsChanged();
}

void SliceLibraryModel::setAdding(const std::optional<QUuid>& slice) {
    if (m_adding == slice)
        return;
    m_adding = slice;
    Q_EMIT addingChanged();
}

// Page state -------------------------------------------------------------------

void SliceLibraryModel::setFilter(const Filter& filter) {
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    invalidateFiltered();
}

void SliceLibraryModel::setQuery(const QString& query) {
    if (m_query == query)
        return;
    // Must be read before the assignment below. Going from "" to two spaces emits only
    // queryChanged; going from two spaces to "a" also drops the list.
    const bool wasBlank = m_query.trimmed().isEmpty();
    m_query = query;
    Q_EMIT queryChanged();
    // Spaces added to a blank query change neither the list nor the arrows.
    if (!(wasBlank && m_query.trimmed().isEmpty()))
        invalidateFiltered();
}

void SliceLibraryModel::setShowFailures(bool show) {
    if (m_showFailures == show)
        return;
    m_showFailures = show;
    Q_EMIT showFailuresChanged();
}

void SliceLibraryModel::setDraftName(const QString& name) {
    if (m_draftName == name)
        return;
    m_draftName = name;
    Q_EMIT draftNameChanged();
}

void SliceLibraryModel::setCatalog(const SliceCatalog& catalog) {
    // Positions into the old entries mean nothing in the new ones, even to a
    // slot of catalogChanged.
    m_filteredValid = false;
    m_catalog = catalog;
    // Position i in both vectors belongs to entry i of the catalogue; filteredIndexes relies on
    // that when it matches the query. They are filled before the signal, since a slot may ask for
    // the list at once.
    m_foldedNames.clear();
    m_foldedMaterials.clear();
    m_foldedNames.reserve(catalog.entries.size());
    m_foldedMaterials.reserve(catalog.entries.size());
    for (const SavedSlice& entry : catalog.entries) {
        m_foldedNames.push_back(UserText::folded(entry.name()));
        m_foldedMaterials.push_back(UserText::folded(entry.material));
    }
    Q_EMIT catalogChanged();
    // Needed although the flag was cleared above: a slot may have rebuilt the list meanwhile, and
    // the views still have to hear filteredChanged.
    invalidateFiltered();
}

void SliceLibraryModel::setFeedback(const QString& feedback) {
    setFeedback(UserText::NamedText{feedback, {}});
}

void SliceLibraryModel::setFeedback(const UserText::NamedText& feedback) {
    if (m_feedback == feedback)
        return;
    m_feedback = feedback;
    Q_EMIT feedbackChanged();
}

void SliceLibraryModel::setFailures(const QStringList& failures) {
    if (m_failures == failures)
        return;
    m_failures = failures;
    Q_EMIT failuresChanged();
}

void SliceLibraryModel::setDraft(const std::optional<Draft>& draft) {
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

void SliceLibraryModel::setDraftError(const std::optional<QString>& error) {
    if (m_draftError == error)
        return;
    m_draftError = error;
    Q_EMIT draftErrorChanged();
}

// Only the step from 0 to 1 is announced. With a load and an import overlapping, the count goes 1,
// 2, 1, 0 and workingChanged is emitted twice, at the first 1 and at the 0.
void SliceLibraryModel::beginOperation() {
    ++m_operations;
    if (m_operations == 1)
        Q_EMIT workingChanged();
}

// Every path of a continuation has to end here exactly once. A missed call would keep working()
// true, which blocks saving a draft and reordering from then on.
void SliceLibraryModel::finishOperation() {
    Q_ASSERT(m_operations > 0);
    --m_operations;
    if (m_operations == 0)
        Q_EMIT workingChanged();
}

void SliceLibraryModel::invalidateFiltered() {
    m_filteredValid = false;
    Q_EMIT filteredChanged();
}

// Derived values ---------------------------------------------------------------

const std::vector<int>& SliceLibraryModel::filteredIndexes() const {
    if (m_filteredValid)
        return m_filtered;
    // One pass puts the pinned positions straight into the result and the others aside, to be
    // appended. Both groups keep the catalogue's order: with entries 1 and 3 of 0 to 3 pinned, the
    // result is 1, 3, 0, 2 and m_pinnedShown is 2. The returned reference is to the cache itself,
    // so its contents change with the next rebuild.
    m_filtered.clear();
    m_pinnedShown = 0;
    if (m_catalog) {
        const QString query = m_query.trimmed();
        const auto& entries = m_catalog->entries;
        std::vector<int> unpinned;
        for (int i = 0; i < int(entries.size()); ++i) {
            const SavedSlice& entry = entries[size_t(i)];
            switch (m_filter.kind) {
            case Filter::Kind::All:
                break;
            case Filter::Kind::Unclassified:
                if (entry.categoryID)
                    continue;
                break;
            case Filter::Kind::Category:
                // A slice without a category holds an empty optional, which equals no id, so it is
                // left out here as well.
                if (entry.categoryID != m_filter.category)
                    continue;
                break;
            }
            // A slice is dropped only when both its name and its material miss the query; a blank
            // query keeps all that passed the filter.
            if (!query.isEmpty() && !UserText::foldedContains(m_foldedNames[size_t(i)], query) &&
                !UserText::foldedContains(m_foldedMaterials[size_t(i)], query))
                continue;
            (entry.isPinned() ? m_filtered : unpinned).push_back(i);
        }
        // Has to be taken before the unpinned positions are appended.
        m_pinnedShown = int(m_filtered.size());
        m_filtered.insert(m_filtered.end(), unpinned.begin(), unpinned.end());
    }
    m_filteredValid = true;
    return m_filtered;
}

std::vector<SavedSlice> SliceLibraryModel::filtered() const {
    std::vector<SavedSlice> slices;
    // Without a catalogue there are no positions, so the loop body does not run and m_catalog is
    // not dereferenced.
    for (const int index : filteredIndexes())
        slices.push_back(m_catalog->entries[size_t(index)]);
    return slices;
}

std::optional<SliceCategory> SliceLibraryModel::activeCategory() const {
    if (m_filter.kind != Filter::Kind::Category || !m_catalog)
        return std::nullopt;
    // The filter may name a category the catalogue does not hold, which counts as no active
    // category.
    if (const SliceCategory* category = m_catalog->category(m_filter.category))
        return *category;
    return std::nullopt;
}

int SliceLibraryModel::sliceCount() const {
    return m_catalog ? int(m_catalog->entries.size()) : 0;
}

// Sums over the whole catalogue, whatever the filter and the query show.
int SliceLibraryModel::plateCount() const {
    int plates = 0;
    if (m_catalog) {
        for (const SavedSlice& entry : m_catalog->entries)
            plates += entry.plateCount;
    }
    return plates;
}

int SliceLibraryModel::count(const Filter& filter) const {
    if (!m_catalog)
        return 0;
    int counted = 0;
    for (const SavedSlice& entry : m_catalog->entries) {
        switch (filter.kind) {
        case Filter::Kind::All:
            ++counted;
            break;
        case Filter::Kind::Unclassified:
            counted += entry.categoryID ? 0 : 1;
            break;
        case Filter::Kind::Category:
            counted += entry.categoryID == filter.category ? 1 : 0;
            break;
        }
    }
    return counted;
}

QString SliceLibraryModel::headerDetail() const {
    return QStringLiteral("%1 份切片 · %2 盘").arg(sliceCount()).arg(plateCount());
}

QString SliceLibraryModel::queueButtonText() const {
    return m_queueCount >= 1 ? QStringLiteral("查看待选 %1").arg(m_queueCount) : QStringLiteral("打印队列");
}

QString SliceLibraryModel::resultsTitle() const {
    if (const auto category = activeCategory())
        return category->name;
    return m_filter.kind == Filter::Kind::Unclassified ? unclassifiedTitle : allTitle;
}

SliceLibraryModel::Content SliceLibraryModel::content() const {
    // With no catalogue yet, feedback left by a failed read offers the reread, but only once no
    // operation runs. load sets the feedback before it finishes, so the switch to Reread comes
    // with workingChanged. After a first successful read this branch is no longer taken, and a
    // later failure leaves the list standing.
    if (!m_catalog)
        return working() || m_feedback.text.isEmpty() ? Content::Reading : Content::Reread;
    return filteredIndexes().empty() ? Content::Empty : Content::List;
}

QString SliceLibraryModel::itemDetail(const SavedSlice& slice) const {
    return namedItemDetail(slice).text;
}

UserText::NamedText SliceLibraryModel::namedItemDetail(const SavedSlice& slice) const {
    const QString separator = QStringLiteral("  ·  ");
    UserText::NamedText detail;
    // Stays when the slice has no category or its id is not in the catalogue.
    detail.text = unclassifiedTitle;
    if (m_catalog && slice.categoryID) {
        if (const SliceCategory* found = m_catalog->category(*slice.categoryID))
            detail.text = found->name;
    }
    // The category and the material come from outside and may be of any
    // length; the counts and the time are short.
    detail.names.append({0, detail.text.size()});
    detail.text += separator + QStringLiteral("%1 盘").arg(slice.plateCount);
    if (!slice.material.isEmpty()) {
        detail.text += separator;
        // Each name is marked by start and length within the text, so the start is taken after the
        // separator and before the material is appended.
        detail.names.append({detail.text.size(), slice.material.size()});
        detail.text += slice.material;
    }
    if (slice.seconds > 0) {
        // Whole minutes, rounded down: 5400 seconds are 90 minutes and read as 1 hour 30, while 59
        // seconds read as 0 minutes. A time of zero is left out altogether.
        const qint64 minutes = slice.seconds / 60;
        detail.text += separator + (slice.seconds >= 3600
                                        ? QStringLiteral("%1 小时 %2 分").arg(minutes / 60).arg(minutes % 60)
                                        : QStringLiteral("%1 分").arg(minutes));
    }
    return detail;
}

SliceLibraryModel::AddButton SliceLibraryModel::addButton(const SavedSlice& slice) const {
    const int queued = queuedCount(slice.id);
    // Added means that as many are queued as the slice has plates. With 2 of 5 queued the button
    // still offers adding and is prominent; with 5 of 5 it is disabled.
    const bool added = queued == slice.plateCount;
    AddButton button;
    button.text = added ? QStringLiteral("已加入") : QStringLiteral("加入待选");
    button.symbol = added ? QStringLiteral("checkmark") : QStringLiteral("cart.badge.plus");
    button.prominent = queued < slice.plateCount;
    // While one slice is being added, the buttons of all rows are disabled.
    button.enabled = !m_adding && !added;
    button.accessibleName = button.text + QLatin1Char(' ') + slice.name();
    return button;
}

bool SliceLibraryModel::canReorder(int row, int offset) const {
    const std::vector<int>& shown = filteredIndexes();
    // reorder passes the store an offset but no query, so under a query the shown neighbours need
    // not be the ones the offset counts.
    if (working() || !m_query.trimmed().isEmpty() || row < 0 || row >= int(shown.size()))
        return false;
    // Pinned rows come first; each group is its own run of peers.
    const bool pinned = row < m_pinnedShown;
    // With 2 pinned among 5 shown rows, row 2 is position 0 of 3 peers: offset -1 is refused,
    // since it would cross into the pinned group, and +1 is allowed.
    const int position = pinned ? row : row - m_pinnedShown;
    const int peers = pinned ? m_pinnedShown : int(shown.size()) - m_pinnedShown;
    return position + offset >= 0 && position + offset < peers;
}

QString SliceLibraryModel::draftTitle() const {
    // The slice is tested before the category; a draft with neither is a new category, and so is
    // the text when no draft is open.
    if (m_draft && m_draft->slice)
        return QStringLiteral("重命名切片");
    if (m_draft && m_draft->category)
        return QStringLiteral("重命名分类");
    return QStringLiteral("新建分类");
}

QString SliceLibraryModel::draftPlaceholder() const {
    return m_draft && m_draft->slice ? QStringLiteral("切片名称") : QStringLiteral("分类名称");
}

bool SliceLibraryModel::canSaveDraft() const {
    // Requiring that nothing runs also stops a second save of the same sheet while the first is
    // under way.
    return m_draft && !working() && !m_draftName.trimmed().isEmpty();
}

// Operations -------------------------------------------------------------------

void SliceLibraryModel::load() {
    beginOperation();
    // The continuation takes the future rather than its value, so it runs for a failed read too;
    // result() would throw there, hence the failure is tested first. Passing `this` as context
    // runs it in this object's thread and drops it when the object is gone.
    store().read().then(this, [this](QFuture<SliceCatalog> read) {
        if (const auto failure = Failure::textOf(read))
            setFeedback(*failure);
        else
            setCatalog(read.result());
        finishOperation();
    });
}

void SliceLibraryModel::startImport(const QList<QUrl>& locations, bool folders) {
    std::optional<QUuid> category;
    // Read before the import starts, so the files go to the category shown at that moment even if
    // the filter changes before the answer.
    if (const auto active = activeCategory())
        category = active->id;
    beginOperation();
    setFailures({});
    store()
        .importFiles(locations, folders, category, std::nullopt)
        .then(this, [this](QFuture<CatalogImport> imported) {
            if (const auto failure = Failure::of(imported)) {
                setFeedback(failureOf(failure));
                finishOperation();
                return;
            }
            const CatalogImport result = imported.result();
            // The catalogue goes in before the filter, so that a category new in it already has
            // its sidebar row and its name when filterChanged arrives.
            setCatalog(result.catalog);
            if (result.categoryID)
                setFilter(Filter::inCategory(*result.categoryID));
            // A query left standing could hide the slices just imported.
            setQuery(QString());
            setFailures(result.rejected);
            setFeedback(QStringLiteral("导入 %1 份，跳过 %2 份重复和 %3 份不可导入文件")
                            .arg(result.added)
                            .arg(result.duplicates)
                            .arg(result.rejected.size()));
            finishOperation();
        });
}

void SliceLibraryModel::startEdit(const std::optional<SliceCategory>& category) {
    // The name and the cleared error are set before the draft, so a slot of draftChanged that
    // opens the sheet finds both ready.
    setDraftName(category ? category->name : QString());
    setDraftError(std::nullopt);
    setDraft(Draft{QUuid::createUuid(), category ? std::optional(category->id) : std::nullopt, std::nullopt});
}

void SliceLibraryModel::startSliceEdit(const SavedSlice& slice) {
    setDraftName(slice.name());
    setDraftError(std::nullopt);
    setDraft(Draft{QUuid::createUuid(), std::nullopt, slice.id});
}

void SliceLibraryModel::cancelEdit() {
    // The name and the error stay behind; the next start of an edit overwrites them.
    setDraft(std::nullopt);
}

void SliceLibraryModel::saveDraft() {
    if (!canSaveDraft())
        return;
    // Copied, because m_draft and m_draftName may belong to another sheet when the store answers.
    const Draft draft = *m_draft;
    const QString name = m_draftName;
    beginOperation();
    // The sheet may have been cancelled, or another one opened, by the time
    // the store answers; the answer then leaves that sheet alone.
    const auto ownSheet = [this, id = draft.id] { return m_draft && m_draft->id == id; };
    // Keeps the sheet open with the message in it. When that sheet is gone the message is dropped,
    // but the operation is still finished.
    const auto fail = [this, ownSheet](const QString& message) {
        if (ownSheet())
            setDraftError(message);
        finishOperation();
    };
    if (draft.slice) {
        store()
            .rename(*draft.slice, name)
            .then(this, [this, draft, ownSheet, fail](QFuture<SliceCatalog> saved) {
                if (const auto failure = Failure::of(saved)) {
                    fail(failureOf(failure));
                    return;
                }
                setCatalog(saved.result());
                // The name announced is the one in the returned catalogue, not the typed one;
                // nothing is announced when the slice is no longer there.
                if (const SavedSlice* slice = m_catalog->entry(*draft.slice))
                    Q_EMIT renamed(slice->id, slice->name());
                if (ownSheet())
                    setDraft(std::nullopt);
                finishOperation();
            });
        return;
    }
    store()
        .saveCategory(draft.category, name)
        .then(this, [this, ownSheet, fail](QFuture<std::pair<SliceCatalog, QUuid>> saved) {
            if (const auto failure = Failure::of(saved)) {
                fail(failureOf(failure));
                return;
            }
            const auto [catalog, id] = saved.result();
            setCatalog(catalog);
            // The id comes from the store, as a new category had none in the draft. A renamed
            // category becomes the shown one as well.
            setFilter(Filter::inCategory(id));
            if (ownSheet())
                setDraft(std::nullopt);
            finishOperation();
        });
}

void SliceLibraryModel::requestRemoval(const SliceCategory& category) {
    // The category is set before the question is raised, so a slot of confirmRemovalChanged
    // already finds the one being asked about.
    if (m_removing != category) {
        m_removing = category;
        Q_EMIT removingChanged();
    }
    if (!m_confirmRemoval) {
        m_confirmRemoval = true;
        Q_EMIT confirmRemovalChanged();
    }
}

void SliceLibraryModel::answerRemoval(bool remove) {
    if (!m_confirmRemoval)
        return;
    // Lowered before the removal starts, so a second answer to the same alert returns above
    // instead of removing again. m_removing keeps its value after the answer.
    m_confirmRemoval = false;
    Q_EMIT confirmRemovalChanged();
    if (remove && m_removing)
        removeCategory(*m_removing);
}

void SliceLibraryModel::removeCategory(const SliceCategory& category) {
    beginOperation();
    // Copied, because `category` may refer to m_removing, which another request can overwrite
    // before the store answers.
    const QUuid id = category.id;
    store().removeCategory(id).then(this, [this, id](QFuture<SliceCatalog> removed) {
        if (const auto failure = Failure::of(removed)) {
            setFeedback(failureOf(failure));
            finishOperation();
            return;
        }
        setCatalog(removed.result());
        // The store files the removed category's slices as unclassified.
        if (m_filter == Filter::inCategory(id))
            setFilter(Filter::unclassified());
        finishOperation();
    });
}

// The shared course of pin and reorder: earlier failures are cleared at the start and the feedback
// on success. move runs its own, since it ends with a sentence of its own.
void SliceLibraryModel::mutate(std::function<QFuture<SliceCatalog>(SliceCatalogStore&)> operation) {
    beginOperation();
    setFailures({});
    operation(store()).then(this, [this](QFuture<SliceCatalog> changed) {
        if (const auto failure = Failure::of(changed)) {
            setFeedback(failureOf(failure));
            finishOperation();
            return;
        }
        setCatalog(changed.result());
        setFeedback(QString());
        finishOperation();
    });
}

QString SliceLibraryModel::failureOf(const std::exception_ptr& failure) {
    if (Durable::isUnconfirmed(failure)) {
        // This extra read is not counted as an operation and answers after the text below has been
        // returned. If it fails too, the page keeps its catalogue and the first failure's
        // sentence.
        store().read().then(this, [this](QFuture<SliceCatalog> read) {
            if (!Failure::of(read))
                setCatalog(read.result());
        });
    }
    return Failure::text(failure);
}

void SliceLibraryModel::pin(const SavedSlice& slice) {
    const QUuid id = slice.id;
    mutate([id](SliceCatalogStore& store) { return store.togglePin(id); });
}

void SliceLibraryModel::reorder(const SavedSlice& slice, int offset) {
    const QUuid id = slice.id;
    // True for the unclassified filter as well as for a category, since in both the shown
    // neighbours are only part of the catalogue.
    const bool categoryOnly = m_filter.kind != Filter::Kind::All;
    mutate([=](SliceCatalogStore& store) { return store.reorder(id, offset, categoryOnly); });
}

void SliceLibraryModel::move(const SavedSlice& slice, const std::optional<QUuid>& category) {
    beginOperation();
    // The name is copied because `slice` is a reference that may not outlive this call, while the
    // sentence is built only when the store answers.
    const QString shownName = slice.name();
    store().move(slice.id, category).then(this, [this, shownName, category](QFuture<SliceCatalog> moved) {
        if (const auto failure = Failure::of(moved)) {
            setFeedback(failureOf(failure));
            finishOperation();
            return;
        }
        setCatalog(moved.result());
        QString target = unclassifiedTitle;
        if (category) {
            // Looked up in the catalogue just received, so the sentence uses the category's
            // current name; an id not found there leaves the unclassified title.
            if (const SliceCategory* found = m_catalog->category(*category))
                target = found->name;
        }
        setFeedback(UserText::withNames(QStringLiteral("已将「%1」移到「%2」"), {shownName, target}));
        finishOperation();
    });
}

#include "moc_slicelibrarymodel.cpp"
