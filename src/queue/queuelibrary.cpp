/*
 * Adapts SliceCatalogStore to the QueueLibrary interface by passing each call straight on, so the
 * queue depends on three calls and not on the store itself.
 */
#include "queue/queuelibrary.h"

#include "data/slicecatalogstore.h"

#include <optional>

namespace {

class StoreLibrary final : public QueueLibrary {
public:
    explicit StoreLibrary(SliceCatalogStore& store)
        : m_store(store) {}

    QFuture<SliceCatalog> read() override { return m_store.read(); }
    QFuture<std::vector<Plate>> loadPlates(const QUuid& slice) override { return m_store.loadPlates(slice); }
    QFuture<CatalogImport> importFiles(const QList<QUrl>& files) override {
        return m_store.importFiles(files, false, std::nullopt, std::nullopt);
    }

private:
    // Borrowed, not owned: destroying the adapter leaves the store alone.
    SliceCatalogStore& m_store;
};

} // namespace

std::unique_ptr<QueueLibrary> QueueLibrary::over(SliceCatalogStore& store) {
    return std::make_unique<StoreLibrary>(store);
}
