#pragma once

#include "data/filehelpers.h"
#include "data/slicecatalog.h"
#include "data/slicecatalogstore.h"
#include "library/slicelibrarymodel.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

// A page model over a store in a temporary folder.
namespace LibraryFixture {

inline SavedSlice slice(const QString& filename, int plates = 1, qint64 seconds = 0,
                        const QString& material = QStringLiteral("PLA"),
                        std::optional<QUuid> category = std::nullopt,
                        std::optional<bool> pinned = std::nullopt) {
    SavedSlice entry;
    entry.id = QUuid::createUuid();
    entry.categoryID = category;
    entry.filename = filename;
    entry.fingerprint = QString(64, QLatin1Char('0'));
    entry.plateCount = plates;
    entry.seconds = seconds;
    entry.material = material;
    entry.pinned = pinned;
    return entry;
}

// Runs the event loop until `done` holds; false after the time is up.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Writes a one-plate slice; `seconds` makes the files of one test differ.
inline QString makeSliceFile(const QString& path, int seconds = 2882) {
    QDir().mkpath(QFileInfo(path).path());
    ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
    plate.prediction = QString::number(seconds);
    return ThreeMf::Builder().plate(plate).write(path);
}

struct Page {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Library");
    std::unique_ptr<SliceCatalogStore> store = std::make_unique<SliceCatalogStore>(root);
    SliceLibraryModel model{QStringLiteral("tester")};

    Page() {
        model.setStoreAccessor([this](const QString&) -> SliceCatalogStore& { return *store; });
    }
    ~Page() { store->waitForDone(); }

    // Stores `catalog` as the library's index and reads it into the page.
    bool load(const SliceCatalog& catalog) {
        QDir().mkpath(root);
        FileHelpers::writeAtomically(root + QStringLiteral("/index.json"), catalog.encoded());
        return loadAgain();
    }
    bool loadAgain() {
        model.load();
        return waitUntil([this] { return !model.working(); });
    }
    bool settled() {
        return waitUntil([this] { return !model.working(); });
    }
    // Makes the next write of the index fail: a folder stands where the file goes.
    void breakSaving() {
        const QString index = root + QStringLiteral("/index.json");
        QFile::remove(index);
        QDir().mkpath(index + QStringLiteral("/blocked"));
    }
};

} // namespace LibraryFixture
