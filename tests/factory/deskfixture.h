#pragma once

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "factory/factorydeskmodel.h"
#include "support/asynctest.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

// A small production book for the desk's tests, a model over a store in a
// temporary folder, and a desk model over both. The book holds one product
// (A ×2 printed from one linked slice, B ×1 bought), one plan for 5 units and
// three exported batches A, B and C, stored in that order.
namespace DeskFixture {

inline const QString user = QStringLiteral("Maker");
inline const QString busy = QStringLiteral("数据正在读取或保存，请稍后重试。");

// A store whose writes can be made to fail.
class Store : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    ~Store() override { waitForDone(); }

    std::atomic<bool> failWrites = false;

protected:
    void writeNow(const ProductionBook& book, const QString& name) override {
        if (failWrites)
            throw PlateError(QStringLiteral("磁盘已满。"));
        ProductionStore::writeNow(book, name);
    }
};

struct Ids {
    QUuid slice = QUuid::createUuid();
    QUuid product = QUuid::createUuid();
    QUuid plan = QUuid::createUuid();
    QUuid batchA = QUuid::createUuid();
    QUuid batchB = QUuid::createUuid();
    QUuid batchC = QUuid::createUuid();
};

inline SliceCatalog library(const Ids& ids) {
    SliceCatalog catalog;
    SavedSlice slice;
    slice.id = ids.slice;
    slice.filename = QStringLiteral("支架.gcode.3mf");
    slice.fingerprint = QString(64, u'a');
    slice.plateCount = 1;
    catalog.entries.push_back(slice);
    return catalog;
}

inline Product product(const Ids& ids) {
    Product product;
    product.id = ids.product;
    product.name = QStringLiteral("台灯");
    ComponentAmount a;
    a.code = QStringLiteral("A");
    a.quantity = 2;
    a.name = QStringLiteral("灯罩");
    ComponentAmount b;
    b.code = QStringLiteral("B");
    b.quantity = 1;
    b.external = true;
    b.stockCode = QStringLiteral("LED-01");
    product.assembly = {a, b};
    ProductPlate plate;
    plate.number = 1;
    plate.seconds = 3600;
    plate.grams = 20;
    plate.nozzle = QStringLiteral("0.4");
    plate.uses =
        std::vector<MaterialUse>{{QStringLiteral("1"), QStringLiteral("PLA"), QStringLiteral("ff0000"), 20}};
    ComponentAmount output;
    output.code = QStringLiteral("A");
    output.quantity = 1;
    plate.output = {output};
    product.slices = {ProductSlice{ids.slice, {plate}}};
    return product;
}

inline BatchRecord batch(const QUuid& id, const QString& name, double created) {
    BatchRecord record;
    record.id = id;
    record.name = name;
    record.created = created;
    return record;
}

inline ProductionBook book(const Ids& ids) {
    ProductionBook book;
    book.products = {product(ids)};
    ProductionPlan plan;
    plan.id = ids.plan;
    plan.product = ids.product;
    plan.target = 5;
    plan.date = 800000000;
    plan.printer = QStringLiteral("A1-1");
    plan.runs = {ProductionRun{SlicePlateKey{ids.slice, 1}, 10}};
    book.plans = {plan};

    // A: a plan's batch on a printer, with its estimated cost.
    BatchRecord a = batch(ids.batchA, QStringLiteral("A"), 800000000);
    a.plan = ids.plan;
    a.printer = QStringLiteral("A1-1");
    a.materialCost = 1.5;
    a.rows = {QueueDraft::Row(ids.slice, 1, 3), QueueDraft::Row(ids.slice, 1, 2)};
    // B: queued by hand, from a slice no longer in the library.
    BatchRecord b = batch(ids.batchB, QStringLiteral("B"), 800003600);
    b.rows = {QueueDraft::Row(QUuid::createUuid(), 2, 4)};
    // C: accepted with one row short.
    BatchRecord c = batch(ids.batchC, QStringLiteral("C"), 800007200);
    c.rows = {QueueDraft::Row(ids.slice, 1, 2)};
    c.state = BatchState::accepted;
    c.accepted = {{0, 1}};
    book.batches = std::vector<BatchRecord>{a, b, c};
    return book;
}

// Waits with the event loop running; the refusal's text, or "ok".
inline QString outcome(QFuture<void> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }))
        return QStringLiteral("not finished");
    try {
        AsyncTest::finished(future).waitForFinished();
    } catch (const PlateError& error) {
        return error.message();
    }
    return QStringLiteral("ok");
}

struct Desk {
    QTemporaryDir dir;
    Ids ids;
    Store store{dir.path() + QStringLiteral("/Accounts"), false};
    SliceCatalog catalog = library(ids);
    // When set, catalogue reads wait for the test to finish this promise.
    std::shared_ptr<QPromise<SliceCatalog>> heldCatalog;
    ProductionModel production{store, [this](const QString&) {
                                   if (heldCatalog)
                                       return heldCatalog->future();
                                   return QtFuture::makeReadyFuture(catalog);
                               }};
    std::vector<BatchRecord> retried;
    FactoryDeskModel desk{production, user, [this](const BatchRecord& record) { retried.push_back(record); }};

    explicit Desk(bool load = true) { prepare(book(ids), load); }
    // A book made from `given`, so the library matches its slice.
    Desk(const Ids& given, const ProductionBook& initial, bool load)
        : ids(given) {
        prepare(initial, load);
    }

    void prepare(const ProductionBook& initial, bool load) {
        desk.setTimeZone(QTimeZone::utc());
        desk.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        AsyncTest::finished(store.write(initial, user)).waitForFinished();
        if (load) {
            const QFuture<void> loaded = desk.start();
            QVERIFY(QTest::qWaitFor([&] { return loaded.isFinished(); }));
            QVERIFY(production.ready());
        }
    }

    const ProductionBook& stored() const { return production.book(); }

    const ProductionPlan& plan() const { return production.book().plans.front(); }
};

} // namespace DeskFixture
