#pragma once

#include "composer/plate.h"
#include "data/slicecatalog.h"

#include <QFuture>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <vector>

class SliceCatalogStore;

// The three calls the print queue makes on the account's slice library.
// Results arrive as futures; the queue continues on its own thread.
class QueueLibrary {
public:
    virtual ~QueueLibrary() = default;

    virtual QFuture<SliceCatalog> read() = 0;
    // The slice's plates in plate order, each with one copy and no queue id.
    virtual QFuture<std::vector<Plate>> loadPlates(const QUuid& slice) = 0;
    // Imports single files into no category, without an expected digest.
    virtual QFuture<CatalogImport> importFiles(const QList<QUrl>& files) = 0;

    // Over a store that outlives the returned object.
    static std::unique_ptr<QueueLibrary> over(SliceCatalogStore& store);
};
