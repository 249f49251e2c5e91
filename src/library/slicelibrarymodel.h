#pragma once

#include "data/slicecatalog.h"
#include "data/usertext.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class SliceCatalogStore;

// The state and the operations of the slice library page, without widgets.
// The page holds the catalogue it last read or got back from a store call and
// changes the library only through the account's store. The main window's
// values (the queue's counts, the slice being added) come in
// through setters; its callbacks go out as signals.
class SliceLibraryModel : public QObject {
    Q_OBJECT
public:
    // The sidebar's selection.
    struct Filter {
        enum class Kind { All, Unclassified, Category };
        Kind kind = Kind::All;
        QUuid category; // null unless kind is Category

        static Filter all() { return {}; }
        static Filter unclassified() { return {Kind::Unclassified, QUuid()}; }
        static Filter inCategory(const QUuid& id) { return {Kind::Category, id}; }

        bool operator==(const Filter&) const = default;
    };

    // One opening of the editor sheet: a new category (neither set), a
    // category's name or a slice's name. `id` is new for every opening.
    struct Draft {
        QUuid id;
        std::optional<QUuid> category;
        std::optional<QUuid> slice;

        bool operator==(const Draft&) const = default;
    };

    // What the content area shows, in the order the cases are tested.
    enum class Content { Reading, Reread, Empty, List };

    // The add button of a row.
    struct AddButton {
        QString text;
        QString symbol;
        bool prominent = false;
        bool enabled = false;
        QString accessibleName;
    };

    using StoreAccessor = std::function<SliceCatalogStore&(const QString& user)>;

    explicit SliceLibraryModel(QString user, QObject* parent = nullptr);
    ~SliceLibraryModel() override;

    // The account's store by default; tests hand in one over a temporary root.
    void setStoreAccessor(StoreAccessor accessor);

    const QString& user() const { return m_user; }

    // Main window's values.
    int queueCount() const { return m_queueCount; }
    void setQueueCount(int count);
    int queuedCount(const QUuid& slice) const;
    void setQueuedCount(std::function<int(const QUuid&)> queuedCount);
    // The queue changed in a way that may change `queuedCount`.
    void notifyQueuedCountsChanged();
    const std::optional<QUuid>& adding() const { return m_adding; }
    void setAdding(const std::optional<QUuid>& slice);

    // Page state.
    const std::optional<SliceCatalog>& catalog() const { return m_catalog; }
    const Filter& filter() const { return m_filter; }
    void setFilter(const Filter& filter);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    // Some store operation of the page runs.
    bool working() const { return m_operations > 0; }
    const QString& feedback() const { return m_feedback.text; }
    // The feedback with the outside names in it marked, so that a short
    // status line cuts a name and keeps the sentence's verb.
    const UserText::NamedText& namedFeedback() const { return m_feedback; }
    const QStringList& failures() const { return m_failures; }
    bool showFailures() const { return m_showFailures; }
    void setShowFailures(bool show);
    const std::optional<Draft>& draft() const { return m_draft; }
    const QString& draftName() const { return m_draftName; }
    void setDraftName(const QString& name);
    const std::optional<QString>& draftError() const { return m_draftError; }
    const std::optional<SliceCategory>& removing() const { return m_removing; }
    bool confirmRemoval() const { return m_confirmRemoval; }

    // Derived values.
    std::vector<SavedSlice> filtered() const;
    // Positions of the shown slices in the catalogue's entries, in display order.
    const std::vector<int>& filteredIndexes() const;
    std::optional<SliceCategory> activeCategory() const;
    int sliceCount() const;
    int plateCount() const;
    // Slices a sidebar row counts.
    int count(const Filter& filter) const;
    QString headerDetail() const;
    QString queueButtonText() const;
    QString resultsTitle() const;
    Content content() const;
    QString itemDetail(const SavedSlice& slice) const;
    // The detail line with its category and material marked as the names
    // that give way: a row too narrow for it keeps the plates and the time.
    UserText::NamedText namedItemDetail(const SavedSlice& slice) const;
    AddButton addButton(const SavedSlice& slice) const;
    // Whether the arrow of the shown row `row` can move its slice by `offset`.
    bool canReorder(int row, int offset) const;
    // The editor sheet's texts and its save button.
    QString draftTitle() const;
    QString draftPlaceholder() const;
    bool canSaveDraft() const;

    // Reads the library into `catalog`.
    void load();
    // Imports chosen files (into the shown category) or folders (one category each).
    void startImport(const QList<QUrl>& locations, bool folders);
    // Opens the editor for a category, or for a new one.
    void startEdit(const std::optional<SliceCategory>& category);
    void startSliceEdit(const SavedSlice& slice);
    void cancelEdit();
    void saveDraft();
    // The removal alert: asked, then answered.
    void requestRemoval(const SliceCategory& category);
    void answerRemoval(bool remove);
    void removeCategory(const SliceCategory& category);
    void pin(const SavedSlice& slice);
    void reorder(const SavedSlice& slice, int offset);
    void move(const SavedSlice& slice, const std::optional<QUuid>& category);

Q_SIGNALS:
    void queueCountChanged();
    void queuedCountsChanged();
    void addingChanged();
    void catalogChanged();
    void filterChanged();
    void queryChanged();
    void workingChanged();
    void feedbackChanged();
    void failuresChanged();
    void showFailuresChanged();
    void draftChanged();
    void draftNameChanged();
    void draftErrorChanged();
    void removingChanged();
    void confirmRemovalChanged();
    // The shown slices or their order may have changed.
    void filteredChanged();
    // A slice got a new display name.
    void renamed(const QUuid& slice, const QString& name);

private:
    SliceCatalogStore& store() const;
    void mutate(std::function<QFuture<SliceCatalog>(SliceCatalogStore&)> operation);
    // The sentence for a failed change. One whose index stands on the disk,
    // only unconfirmed, changed the library all the same: the page then
    // shows what the store holds, which is what the disk holds.
    QString failureOf(const std::exception_ptr& failure);
    // `working` counts the running operations, so a read that ends during an
    // import does not clear it.
    void beginOperation();
    void finishOperation();
    void setCatalog(const SliceCatalog& catalog);
    void setFeedback(const QString& feedback);
    void setFeedback(const UserText::NamedText& feedback);
    void setFailures(const QStringList& failures);
    void setDraft(const std::optional<Draft>& draft);
    void setDraftError(const std::optional<QString>& error);
    void invalidateFiltered();

    QString m_user;
    StoreAccessor m_store;

    int m_queueCount = 0;
    std::function<int(const QUuid&)> m_queuedCount;
    std::optional<QUuid> m_adding;

    std::optional<SliceCatalog> m_catalog;
    // Folded display names and materials of the catalogue's entries, made
    // once per catalogue so a keystroke only folds the query.
    std::vector<QString> m_foldedNames;
    std::vector<QString> m_foldedMaterials;
    Filter m_filter;
    QString m_query;
    int m_operations = 0;
    UserText::NamedText m_feedback;
    QStringList m_failures;
    bool m_showFailures = false;
    std::optional<Draft> m_draft;
    QString m_draftName;
    std::optional<QString> m_draftError;
    std::optional<SliceCategory> m_removing;
    bool m_confirmRemoval = false;

    mutable bool m_filteredValid = false;
    mutable std::vector<int> m_filtered;
    mutable int m_pinnedShown = 0;
};

size_t qHash(const SliceLibraryModel::Filter& filter, size_t seed = 0);
