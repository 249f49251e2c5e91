#pragma once

#include "data/serialexecutor.h"
#include "data/slicelibrary.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

// One account's slice library as the pages use it: every call runs on the
// store's own thread, one at a time and in the order made, so a
// read-change-write of the catalogue never interleaves with another call on
// the same library. Long work (reading 3MF files, imports) holds the store
// for its whole duration. Results arrive as futures; the main thread
// continues with then(context, ...).
class SliceCatalogStore {
public:
    // The store of a user's account, made on first use and kept for the rest
    // of the process; user names differing only in case share one store.
    // Main thread only: the registry has no lock of its own.
    static SliceCatalogStore& account(const QString& user);

    explicit SliceCatalogStore(QString root);

    QFuture<SliceCatalog> read();
    // An absent id makes a new category; the result carries the category's id.
    QFuture<std::pair<SliceCatalog, QUuid>> saveCategory(std::optional<QUuid> id, QString name);
    QFuture<SliceCatalog> removeCategory(QUuid id);
    QFuture<SliceCatalog> move(QUuid id, std::optional<QUuid> category);
    QFuture<SliceCatalog> rename(QUuid id, QString name);
    QFuture<SliceCatalog> togglePin(QUuid id);
    QFuture<SliceCatalog> reorder(QUuid id, int offset, bool categoryOnly);
    QFuture<std::vector<Plate>> loadPlates(QUuid id);
    QFuture<CatalogImport> importFiles(QList<QUrl> urls, bool groupByFolder, std::optional<QUuid> category,
                                       std::optional<QString> expectedFingerprint);
    QFuture<SliceLibrary::Inspection> inspectProductSlice(QUrl url);
    QFuture<void> transfer(QUrl url, AccountFiles account, bool importing);
    QFuture<void> invalidate();

    // Finishes once every call made before it has ended; never fails.
    QFuture<void> settled() {
        return m_executor.run([] {});
    }
    // Blocks until every queued call has finished; for tests and shutdown.
    void waitForDone() { m_executor.waitForDone(); }

private:
    template <typename Function> auto perform(Function function) {
        return m_executor.run(
            [this, function = std::move(function)]() mutable { return function(m_library); });
    }

    SliceLibrary m_library;
    // Declared last so that it is destroyed first, waiting for running calls
    // before the library goes away.
    SerialExecutor m_executor;
};
