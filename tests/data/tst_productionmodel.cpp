/*
 * Tests the model that holds the production book and the slice catalogue in memory while files are
 * read and written in the background. A load fetches the book from the store and the catalogue
 * from a reader function; a change runs a mutation, writes the result and publishes it once the
 * write has ended. The store here can fail a write or pause a read, and the reader can fail a set
 * number of times, so the tests can stop the model between these steps. Futures are awaited
 * through outcomeOf, which keeps the event loop running.
 */
#include "composer/durable.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "data/serialexecutor.h"
#include "support/asynctest.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>
#include <optional>

namespace {

const QString modelUser = QStringLiteral("Maker");
const QString busy = QStringLiteral("数据正在读取或保存，请稍后重试。");

// A store over a temporary root that can be told to fail writes, or to hold
// a read after it has read the file until the test lets it go.
class TestStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    // Waits here and not in the base class: once this destructor has run, the semaphores and the
    // overrides below are gone, and a read or write still under way would use them.
    ~TestStore() override { waitForDone(); }

    std::atomic<bool> failWrites = false;
    std::atomic<bool> holdNextRead = false;
    std::atomic<int> reads = 0;
    QSemaphore readTaken, readRelease;

protected:
    ProductionBook readNow(const QString& name) override {
        // The file is read before the pause, so a held read returns the book as it was, even if
        // the file is replaced meanwhile. A read that throws is not counted.
        ProductionBook book = ProductionStore::readNow(name);
        ++reads;
        // Testing and clearing the flag in one step holds just one read; the next one passes
        // without waiting. readTaken tells the test that the old book is in hand, readRelease lets
        // the read go on.
        if (holdNextRead.exchange(false)) {
            readTaken.release();
            readRelease.acquire();
        }
        return book;
    }

    void writeNow(const ProductionBook& book, const QString& name) override {
        if (failWrites)
            throw PlateError(QStringLiteral("磁盘已满。"));
        ProductionStore::writeNow(book, name);
    }
};

ProductionBook bookWithProduct(const QString& name) {
    ProductionBook book;
    Product product;
    product.name = name;
    book.products = {product};
    return book;
}

// The order of the members matters. files is built from dir, the store from files, and the model
// from the store. Destruction runs in reverse, so the model goes first, then what it reads from,
// and the temporary folder last.
struct ModelFixture {
    QTemporaryDir dir;
    AccountFiles files{modelUser, dir.path() + QStringLiteral("/Zarvo")};
    TestStore store{files.base + QStringLiteral("/Accounts")};
    QString file = files.current() + QStringLiteral("/products.json");
    SerialExecutor catalogThread;
    SliceCatalog catalog;
    int catalogFailures = 0;
    ProductionModel model{store, [this](const QString&) {
                              // Counts down one per read and stops at 0: with 1, the next read
                              // fails and the one after it succeeds. The decision and the
                              // catalogue are copied before the work is handed over, so that work
                              // touches no member of the fixture.
                              const bool fail = catalogFailures > 0 && catalogFailures-- > 0;
                              const SliceCatalog result = catalog;
                              return catalogThread.run([fail, result] {
                                  if (fail)
                                      throw PlateError(QStringLiteral("切片库无法读取。"));
                                  return result;
                              });
                          }};

    ModelFixture() { FileHelpers::makeFolders(files.current()); }

    // Writes the file directly, past the store and the model, as a restore from outside would. The
    // model learns of it just by reading again.
    void storeBook(const ProductionBook& book) {
        FileHelpers::writeAtomically(file, Json::encodeDocument(book));
    }
};

// Waits, with the event loop running, until the future has finished; then
// the error's message, or "ok".
QString outcomeOf(QFuture<void> future) {
    // Checked first because waitForFinished below would block without a limit. That call is made
    // for its other effect: it throws again the error that the future holds.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }))
        return QStringLiteral("not finished");
    try {
        AsyncTest::finished(future).waitForFinished();
        return QStringLiteral("ok");
    } catch (const PlateError& error) {
        return error.message();
    }
}

ProductionModel::Mutation addProduct(const QString& name) {
    return [name](ProductionBook& book) {
        Product product;
        product.name = name;
        book.products.push_back(product);
    };
}

} // namespace

class ProductionModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changeBeforeLoadingIsRefused() {
        ModelFixture f;
        bool called = false;
        // The refusal is reported through the future. The mutation is not run, and no read is
        // started to make up for the missing load.
        QCOMPARE(outcomeOf(f.model.change(modelUser, [&](ProductionBook&) { called = true; })), busy);
        QVERIFY(!called);
        QVERIFY(!f.model.saving());
        QCOMPARE(f.store.reads.load(), 0);
    }

    void loadPublishesBookAndCatalogue() {
        ModelFixture f;
        f.storeBook(bookWithProduct(QStringLiteral("支架")));
        f.catalog.addCategory(QStringLiteral("支架"));
        QSignalSpy ready(&f.model, &ProductionModel::readyChanged);
        QSignalSpy book(&f.model, &ProductionModel::bookChanged);
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QVERIFY(f.model.ready());
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("支架"));
        QCOMPARE(f.model.library(), f.catalog);
        QVERIFY(!f.model.loadError());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(book.count(), 1);

        // Once ready, a later load keeps the book and reads only the catalogue.
        f.storeBook(ProductionBook());
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QCOMPARE(f.model.book().products.size(), size_t(1));
        QCOMPARE(f.store.reads.load(), 1);
    }

    void failedLoads() {
        ModelFixture f;
        FileHelpers::writeAtomically(f.file, "{");
        // The future ends without an error although the file is not valid JSON. A failed load is
        // told by loadError and ready, not by the future.
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QVERIFY(!f.model.ready());
        QVERIFY(f.model.loadError() && f.model.loadError()->startsWith(QStringLiteral("数据无法读取")));
        QCOMPARE(FileHelpers::readAll(f.file), QByteArray("{"));

        // A catalogue failure after a good book read: book shown, not ready.
        f.storeBook(bookWithProduct(QStringLiteral("A")));
        f.catalogFailures = 1;
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("A"));
        QVERIFY(!f.model.ready());
        QCOMPARE(f.model.loadError(), std::optional<QString>(QStringLiteral("切片库无法读取。")));
        // A change says what could not be read, and that it was not saved.
        QCOMPARE(outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("B")))),
                 QStringLiteral("切片库无法读取。这次改动没有保存。"));
        QCOMPARE(f.model.book().products.size(), size_t(1));

        // The next load reads the book again and clears the error.
        f.storeBook(bookWithProduct(QStringLiteral("C")));
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QVERIFY(f.model.ready());
        QVERIFY(!f.model.loadError());
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("C"));
    }

    void changeWritesThenPublishes() {
        ModelFixture f;
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QSignalSpy saving(&f.model, &ProductionModel::savingChanged);
        QFuture<void> first = f.model.change(modelUser, addProduct(QStringLiteral("支架")));
        // Until the write has ended the model reports saving but still shows the old book, so a
        // view does not see a product whose write could still fail.
        QVERIFY(f.model.saving());
        QVERIFY(f.model.book().products.empty());
        bool secondCalled = false;
        QCOMPARE(outcomeOf(f.model.change(modelUser, [&](ProductionBook&) { secondCalled = true; })), busy);
        QVERIFY(!secondCalled);
        QCOMPARE(outcomeOf(first), QStringLiteral("ok"));
        QVERIFY(!f.model.saving());
        QCOMPARE(saving.count(), 2);
        QCOMPARE(f.model.book().products.size(), size_t(1));
        QCOMPARE(Json::decodeDocument<ProductionBook>(FileHelpers::readAll(f.file)), f.model.book());
    }

    void failingMutationChangesNothing() {
        ModelFixture f;
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        QCOMPARE(outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("支架")))),
                 QStringLiteral("ok"));
        const ProductionBook before = f.model.book();
        const QByteArray file = FileHelpers::readAll(f.file);
        // A mutation that fails halfway: its partial change must not show.
        QCOMPARE(outcomeOf(f.model.change(modelUser,
                                          [](ProductionBook& book) {
                                              // The mutation works on a copy. The stock set and
                                              // the products cleared here must be gone after the
                                              // throw, and the file must keep its bytes.
                                              book.stock = CountMap{{QStringLiteral("A"), 1}};
                                              book.products.clear();
                                              throw PlateError(QStringLiteral("库存不足。"));
                                          })),
                 QStringLiteral("库存不足。"));
        QVERIFY(!f.model.saving());
        QCOMPARE(f.model.book(), before);
        QCOMPARE(FileHelpers::readAll(f.file), file);
        // The failure has to end the saving state as well, or the model would refuse this change
        // as busy.
        QCOMPARE(outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("底座")))),
                 QStringLiteral("ok"));
    }

    void failedWriteKeepsBookAndFile() {
        ModelFixture f;
        f.storeBook(bookWithProduct(QStringLiteral("支架")));
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        const ProductionBook before = f.model.book();
        const QByteArray file = FileHelpers::readAll(f.file);
        f.store.failWrites = true;
        QCOMPARE(outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("底座")))),
                 QStringLiteral("磁盘已满。"));
        QVERIFY(!f.model.saving());
        QCOMPARE(f.model.book(), before);
        QCOMPARE(FileHelpers::readAll(f.file), file);
        f.store.failWrites = false;
        QCOMPARE(outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("底座")))),
                 QStringLiteral("ok"));
        // 2 products, not 3: had the failed change stayed in memory, this second try would have
        // added 底座 again.
        QCOMPARE(f.model.book().products.size(), size_t(2));
    }

    // A book renamed into place whose folder sync then failed is the book on
    // the disk: the model holds it, and the failure is still told.
    void unconfirmedWriteHoldsTheWrittenBook() {
        ModelFixture f;
        f.storeBook(bookWithProduct(QStringLiteral("支架")));
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        // The fault outlives the test function, and a failed check returns from it early. Without
        // the guard the fault would then stay set for later tests.
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        // Returns the error code to report, with 0 for no fault. Just the folder sync fails; the
        // other steps go through, so the new file is in place. It is set after loading, so that
        // the preparation is not hit.
        Durable::setFault([](Durable::Kind kind, int) { return kind == Durable::Kind::Folder ? EIO : 0; });
        const QString outcome = outcomeOf(f.model.change(modelUser, addProduct(QStringLiteral("底座"))));
        Durable::setFault({});
        QVERIFY2(outcome.contains(QStringLiteral("磁盘没有确认它已保存")), qPrintable(outcome));
        QVERIFY(!f.model.saving());
        QCOMPARE(f.model.book().products.size(), size_t(2));
        QCOMPARE(f.model.book(), Json::decodeDocument<ProductionBook>(FileHelpers::readAll(f.file)));
    }

    void reloadReadsTheStoredBook() {
        ModelFixture f;
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        f.storeBook(bookWithProduct(QStringLiteral("恢复的")));
        const QFuture<void> reloaded = f.model.reload(modelUser);
        // ready drops at once, before the read has ended. Unlike load, reload reads the book again
        // even when the model was ready.
        QVERIFY(!f.model.ready());
        QCOMPARE(outcomeOf(reloaded), QStringLiteral("ok"));
        QVERIFY(f.model.ready());
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("恢复的"));
    }

    void reloadDuringLoadReadsAgain() {
        ModelFixture f;
        f.storeBook(bookWithProduct(QStringLiteral("旧")));
        f.store.holdNextRead = true;
        const QFuture<void> loading = f.model.load(modelUser);
        // The load has read the old book and is about to hand it over...
        f.store.readTaken.acquire();
        // ...when a package restore replaces the files and asks for a reload.
        f.storeBook(bookWithProduct(QStringLiteral("新")));
        const QFuture<void> reloading = f.model.reload(modelUser);
        // A load asked for now waits for the pending work and does not finish at once. It adds no
        // read of its own, as the count of 2 below shows.
        QVERIFY(!f.model.load(modelUser).isFinished());
        // Must come after the reload call, or the first load could finish before the model hears
        // of the reload.
        f.store.readRelease.release();
        QCOMPARE(outcomeOf(reloading), QStringLiteral("ok"));
        QVERIFY(loading.isFinished());
        QVERIFY(f.model.ready());
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("新"));
        QCOMPARE(f.store.reads.load(), 2);
    }

    void reloadAskedFromALoadSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("book published") << 0;
        QTest::newRow("library published") << 1;
        QTest::newRow("ready published") << 2;
        QTest::newRow("load error cleared") << 3;
    }

    // A view reacting to the load's own signals asks for a reload (the files
    // were just replaced): the model must end on the book stored then.
    void reloadAskedFromALoadSignal() {
        QFETCH(int, signal);
        ModelFixture f;
        f.storeBook(bookWithProduct(QStringLiteral("旧")));
        const std::array<void (ProductionModel::*)(), 4> signals_{
            &ProductionModel::bookChanged, &ProductionModel::libraryChanged, &ProductionModel::readyChanged,
            &ProductionModel::loadErrorChanged};
        std::optional<QFuture<void>> reloading;
        bool asked = false;
        connect(&f.model, signals_[size_t(signal)], this, [&] {
            // The reload can emit the same signal, so without this flag the handler would ask for
            // another reload each time and might go on without end.
            if (std::exchange(asked, true))
                return;
            f.storeBook(bookWithProduct(QStringLiteral("新")));
            reloading = f.model.reload(modelUser);
        });
        QCOMPARE(outcomeOf(f.model.load(modelUser)), QStringLiteral("ok"));
        // Empty if the signal was not emitted during the load; the row would then have tested
        // nothing.
        QVERIFY(reloading);
        QCOMPARE(outcomeOf(*reloading), QStringLiteral("ok"));
        QVERIFY(f.model.ready());
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("新"));
    }

    void updateLibraryPublishes() {
        ModelFixture f;
        QSignalSpy library(&f.model, &ProductionModel::libraryChanged);
        SliceCatalog catalog;
        catalog.addCategory(QStringLiteral("新分类"));
        // Needs no load before it: the new catalogue is in place and announced by the time the
        // call returns.
        f.model.updateLibrary(catalog);
        QCOMPARE(f.model.library(), catalog);
        QCOMPARE(library.count(), 1);
    }
};

QTEST_GUILESS_MAIN(ProductionModelTest)
#include "tst_productionmodel.moc"
