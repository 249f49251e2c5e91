/*
 * Gives each account one queue in front of its slice library. The methods only wrap their
 * arguments in a function and pass it to perform(), which runs it later against the held library
 * and returns a future. Since the caller has usually moved on by then, arguments are captured by
 * value, and errors thrown by the library arrive through the future.
 */
#include "data/slicecatalogstore.h"

#include "data/accountfiles.h"

#include <QCoreApplication>
#include <QThread>

#include <map>
#include <memory>

SliceCatalogStore& SliceCatalogStore::account(const QString& user) {
    // Q_ASSERT is compiled out of release builds, so there the caller alone must keep to the main
    // thread. Without an application object the check passes.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // Stores live to the end of the process, so the registry is never torn
    // down while a store's thread might still run.
    static auto* stores = new std::map<QString, std::unique_ptr<SliceCatalogStore>>();
    // Only the registry key is folded. The folder comes from the spelling used first: after
    // "Shop", a call for "shop" gets the store built for "Shop".
    const QString key = user.toLower();
    auto found = stores->find(key);
    if (found == stores->end())
        found = stores->emplace(key, std::make_unique<SliceCatalogStore>(AccountFiles(user).library())).first;
    // The reference stays valid as other accounts are added, because the map owns each store
    // through a pointer.
    return *found->second;
}

// Only stores the path; the disk is first touched by a queued call.
SliceCatalogStore::SliceCatalogStore(QString root)
    : m_library(std::move(root)) {}

QFuture<SliceCatalog> SliceCatalogStore::read() {
    return perform([](SliceLibrary& library) { return library.read(); });
}

QFuture<std::pair<SliceCatalog, QUuid>> SliceCatalogStore::saveCategory(std::optional<QUuid> id,
                                                                        QString name) {
    return perform([id, name](SliceLibrary& library) { return library.saveCategory(id, name); });
}

QFuture<SliceCatalog> SliceCatalogStore::removeCategory(QUuid id) {
    return perform([id](SliceLibrary& library) { return library.removeCategory(id); });
}

QFuture<SliceCatalog> SliceCatalogStore::move(QUuid id, std::optional<QUuid> category) {
    return perform([id, category](SliceLibrary& library) { return library.move(id, category); });
}

QFuture<SliceCatalog> SliceCatalogStore::rename(QUuid id, QString name) {
    return perform([id, name](SliceLibrary& library) { return library.rename(id, name); });
}

QFuture<SliceCatalog> SliceCatalogStore::togglePin(QUuid id) {
    return perform([id](SliceLibrary& library) { return library.togglePin(id); });
}

QFuture<SliceCatalog> SliceCatalogStore::reorder(QUuid id, int offset, bool categoryOnly) {
    return perform([=](SliceLibrary& library) { return library.reorder(id, offset, categoryOnly); });
}

QFuture<std::vector<Plate>> SliceCatalogStore::loadPlates(QUuid id) {
    return perform([id](SliceLibrary& library) { return library.loadPlates(id); });
}

QFuture<CatalogImport> SliceCatalogStore::importFiles(QList<QUrl> urls, bool groupByFolder,
                                                      std::optional<QUuid> category,
                                                      std::optional<QString> expectedFingerprint) {
    return perform([=](SliceLibrary& library) {
        return library.importFiles(urls, groupByFolder, category, expectedFingerprint);
    });
}

QFuture<SliceLibrary::Inspection> SliceCatalogStore::inspectProductSlice(QUrl url) {
    return perform([url](SliceLibrary& library) { return library.inspectProductSlice(url); });
}

QFuture<void> SliceCatalogStore::transfer(QUrl url, AccountFiles account, bool importing) {
    // A restore drops the held catalogue and cached plates even when it fails, so a read() queued
    // behind it loads from the disk.
    return perform([=](SliceLibrary& library) { library.transfer(url, account, importing); });
}

QFuture<void> SliceCatalogStore::invalidate() {
    // Queued like the rest: calls made earlier may still use the held catalogue, later ones read
    // it anew.
    return perform([](SliceLibrary& library) { library.invalidate(); });
}
