/*
 * Runs a PrintHistoryModel over real stores in a temporary directory, with the clock and the
 * opening of files replaced by values a test controls. A test fills the stores through the
 * helpers, calls reload, then looks at the model, the recorded opens or the files on disk. The
 * free functions at the end build the receipts, batches and images to put in.
 */
#pragma once

#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/referencedate.h"
#include "data/slicecatalogstore.h"
#include "printlog/printhistorymodel.h"
#include "support/asynctest.h"
#include "support/threemfbuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

// A production store that counts its reads and can be told to fail them.
class CountingProductionStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    // A pending read uses this class's override and counters, so it has to end before they are
    // destroyed; waiting in the base destructor would be too late.
    ~CountingProductionStore() override { waitForDone(); }

    // Both are atomic so that a test can read or set them while a read runs on another thread.
    std::atomic<int> reads = 0;
    std::atomic<bool> failReads = false;

protected:
    ProductionBook readNow(const QString& user) override {
        // Counted before the failure check, so a read that is told to fail still adds one.
        ++reads;
        if (failReads)
            throw PlateError(QStringLiteral("生产数据无法读取。"));
        return ProductionStore::readNow(user);
    }
};

// One account's print log, production book and slice library under a
// temporary data root, and a model over them on a pinned clock.
struct PrintLogFixture {
    // Declaration order matters: files needs user and dir, and the stores need their paths.
    // Destruction runs in reverse, so the directory is removed only after the stores are gone.
    QTemporaryDir dir;
    QString user = QStringLiteral("ada");
    AccountFiles files{user, dir.path()};
    PrintHistoryStore history{dir.path(), true};
    CountingProductionStore production{dir.path() + QStringLiteral("/Accounts")};
    SliceCatalogStore library{files.library()};
    QDateTime clock = QDateTime(QDate(2025, 5, 6), QTime(7, 0), Qt::UTC);
    QList<QUrl> opened;
    std::optional<QString> openFailure;
    std::unique_ptr<PrintHistoryModel> model;

    PrintLogFixture() {
        QDir().mkpath(files.current());
        PrintHistoryModel::Services services;
        services.history = &history;
        services.production = &production;
        services.library = [this](const QString&) -> SliceCatalogStore& { return library; };
        services.dataRoot = dir.path();
        // Reads the member on each call, so a test that changes clock moves the model's time too.
        services.now = [this] { return clock; };
        // Returns a future that has already finished. The file is recorded first, so opened also
        // lists attempts that fail because openFailure is set.
        services.open = [this](const QUrl& file) {
            opened << file;
            QPromise<void> promise;
            promise.start();
            if (openFailure)
                promise.setException(PlateError(*openFailure));
            promise.finish();
            return promise.future();
        };
        model = std::make_unique<PrintHistoryModel>(user, services);
    }

    ~PrintLogFixture() {
        // The model goes first because it was given pointers and callbacks into this fixture. Work
        // left in the library then ends while its directory still exists.
        model.reset();
        library.waitForDone();
    }

    // With the clock at 07:00, at(60) stands for 06:59, the moment record uses by default. A
    // negative argument gives a time after the clock.
    double at(qint64 secondsBeforeNow) const {
        return ReferenceDate::fromDateTime(clock.addSecs(-secondsBeforeNow));
    }

    // Stores the receipt as opened `secondsAgo` before the clock.
    void record(const ExportReceipt& receipt, qint64 secondsAgo = 60) {
        QVERIFY(AsyncTest::waitFor(history.recordOpen(receipt, user, clock.addSecs(-secondsAgo))));
    }

    void writeBook(const ProductionBook& book) {
        auto written = production.write(book, user);
        // Checks first that the write finished, then that it did not fail. QVERIFY returns from
        // this helper only, so the calling test runs on after a failure.
        QVERIFY(AsyncTest::waitFor(written));
        QVERIFY(!AsyncTest::failureOf(written));
    }

    // Imports a slice of `plates` plates into the library; its id.
    QUuid addSlice(const QString& name, int plates) {
        ThreeMf::Builder builder;
        for (int number = 1; number <= plates; ++number)
            builder.plate(ThreeMf::PlateSpec::generated(number));
        QDir().mkpath(dir.path() + QStringLiteral("/in"));
        const QString path = builder.write(dir.path() + QStringLiteral("/in/") + name);
        auto imported = library.importFiles({QUrl::fromLocalFile(path)}, false, std::nullopt, std::nullopt);
        // QVERIFY cannot return a value, so a failed import ends the whole run through qFatal. One
        // file goes in, so the first matched id is taken as the slice's.
        if (!AsyncTest::waitFor(imported) || AsyncTest::failureOf(imported) ||
            AsyncTest::finished(imported).result().matchedIDs.isEmpty())
            qFatal("the slice fixture could not be imported");
        return AsyncTest::finished(imported).result().matchedIDs.front();
    }

    // The preview the library holds for one plate of a slice.
    QByteArray plateImage(const QUuid& slice, int number) {
        auto loaded = library.loadPlates(slice);
        AsyncTest::waitFor(loaded);
        // Matches the plate's own number, which addSlice counts from 1, not its position in the
        // list.
        for (const Plate& plate : AsyncTest::finished(loaded).result()) {
            if (plate.number == number && plate.preview)
                return *plate.preview;
        }
        qFatal("the slice fixture has no such preview");
        return {};
    }

    QByteArray historyFile() const {
        return FileHelpers::readAll(files.current() + QStringLiteral("/history.json"));
    }

    void reload() { QVERIFY(AsyncTest::waitFor(model->reload())); }
};

// The id also shapes the file name: 3 gives 零件3.gcode.3mf.
inline ExportReceipt::Item item(int id, int plate, std::optional<QByteArray> preview = std::nullopt) {
    return ExportReceipt::Item(id, QStringLiteral("零件%1.gcode.3mf").arg(id), plate, 1, std::move(preview));
}

// The default id is made afresh on each call, so two receipts differ unless the caller passes the
// same one.
inline ExportReceipt receipt(const QString& name, std::vector<ExportReceipt::Item> items,
                             QUuid id = QUuid::createUuid()) {
    return ExportReceipt(id, QStringLiteral("/srv/prints/") + name, 0, QStringLiteral("电控 RZT01"), 3,
                         std::move(items));
}

inline BatchRecord batch(const QUuid& id, std::vector<QueueDraft::Row> rows) {
    BatchRecord record;
    record.id = id;
    record.name = QStringLiteral("batch.gcode.3mf");
    record.rows = std::move(rows);
    return record;
}

// A tiny valid PNG.
inline QByteArray png(const QColor& colour = Qt::darkCyan, QSize size = QSize(40, 25)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    // The buffer must be open for writing before save can use it. The bytes go straight into data,
    // so nothing needs flushing before the return.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}
