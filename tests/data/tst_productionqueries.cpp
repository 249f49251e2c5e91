/*
 * Tests what a production book works out for a plan: the product it stands for, the time it
 * occupies its printer and the estimated cost of its material. A product or prices frozen in the
 * plan come before those in the book. The occupied time also needs the slice catalogue, from which
 * the plan's runs are resolved. Where something needed is missing, the answer is an empty optional
 * and not an error.
 */
#include "data/productionbook.h"
#include "data/slicecatalog.h"

#include <QtTest>

namespace {

const QUuid queriedProductID = QUuid::fromString(QStringLiteral("33333333-4444-4555-8666-777777777777"));
const QUuid queriedSliceID = QUuid::fromString(QStringLiteral("44444444-5555-4666-8777-888888888888"));

// Plate 1: 600 s, 10 g of red PLA, yields A; plate 2: the same without a
// nozzle, so it cannot be grouped.
Product queriedProduct() {
    Product out;
    out.id = queriedProductID;
    out.name = QStringLiteral("灯罩");
    out.assembly = {ComponentAmount{"A", 1}};
    // The colour is in lower case here, while the price key in estimatedMaterial is PLA FF0000:
    // the key is built with the colour in upper case.
    const std::vector<MaterialUse> red{MaterialUse{"1", "PLA", "ff0000", 10}};
    out.slices = {ProductSlice{queriedSliceID,
                               {ProductPlate{1, 600, 10, {ComponentAmount{"A", 1}}, QString("0.4"), red},
                                ProductPlate{2, 600, 10, {ComponentAmount{"A", 1}}, std::nullopt, red}}}};
    return out;
}

SliceCatalog library() {
    SavedSlice entry;
    entry.id = queriedSliceID;
    entry.filename = QStringLiteral("lamp.gcode.3mf");
    return SliceCatalog{{}, {entry}};
}

ProductionBook book() {
    ProductionBook out;
    out.products = {queriedProduct()};
    return out;
}

ProductionPlan queriedPlan(qint64 copies, std::optional<MachinePreset> machine = std::nullopt, int plate = 1) {
    ProductionPlan out{.product = queriedProductID};
    out.date = 1000;
    out.printer = QStringLiteral("A1");
    out.runs = {ProductionRun{SlicePlateKey{queriedSliceID, plate}, copies}};
    out.machine = machine;
    return out;
}

} // namespace

class ProductionQueriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void productForPlan() {
        ProductionBook b = book();
        ProductionPlan p = queriedPlan(1);
        QCOMPARE(b.product(p), std::optional<Product>(queriedProduct()));
        Product frozen = queriedProduct();
        frozen.name = QStringLiteral("旧灯罩");
        p.snapshot = frozen;
        b.products.front().name = QStringLiteral("新灯罩");
        // The snapshot wins over the product of the same id in the book, and it still serves after
        // that product is deleted.
        QCOMPARE(b.product(p)->name, QString("旧灯罩"));
        b.products.clear();
        QCOMPARE(b.product(p)->name, QString("旧灯罩"));
        p.snapshot.reset();
        QVERIFY(!b.product(p));
    }

    void occupied_data() {
        QTest::addColumn<ProductionPlan>("candidate");
        QTest::addColumn<double>("duration"); // 0: none
        // Up to 10 plates in a rack, and 30 + 60 = 90 s for each swap. 25 plates fill racks of 10,
        // 10 and 5; without a final swap each rack has one swap fewer than plates, 9 + 9 + 4 = 22.
        const MachinePreset preset{Profile::electric, 10, false, 30, 60};
        MachinePreset finalSwap = preset;
        finalSwap.finalSwap = true;
        QTest::newRow("no preset") << queriedPlan(25) << 15000.0;
        QTest::newRow("25 plates in 3 racks") << queriedPlan(25, preset) << 15000.0 + 22 * 90;
        QTest::newRow("swap after the last plate") << queriedPlan(25, finalSwap) << 15000.0 + 25 * 90;
        // The 25 plates are taken as a single rack, which leaves 24 swaps between them. The same
        // holds below for a capacity of 0.
        QTest::newRow("ungroupable counts one rack") << queriedPlan(25, preset, 2) << 15000.0 + 24 * 90;
        QTest::newRow("invalid capacity counts one rack")
            << queriedPlan(25, MachinePreset{Profile::electric, 0, false, 30, 60}) << 15000.0 + 24 * 90;
        QTest::newRow("unknown plate prints nothing") << queriedPlan(25, preset, 7) << 0.0;
        ProductionPlan none = queriedPlan(1);
        none.runs.clear();
        QTest::newRow("no runs") << none << 0.0;
        ProductionPlan orphan = queriedPlan(1);
        orphan.product = QUuid::createUuid();
        QTest::newRow("no product") << orphan << 0.0;
    }

    void occupied() {
        QFETCH(ProductionPlan, candidate);
        QFETCH(double, duration);
        const std::optional<DateInterval> busy = book().occupied(candidate, library());
        if (duration == 0) {
            QVERIFY(!busy);
            return;
        }
        QVERIFY(busy);
        QCOMPARE(busy->start, 1000.0);
        QCOMPARE(busy->duration, duration);
        QCOMPARE(busy->end(), 1000.0 + duration);
    }

    void occupiedNeedsTheLibrary() {
        // A slice gone from the library leaves its runs unresolved.
        QVERIFY(!book().occupied(queriedPlan(3), SliceCatalog()));
    }

    void estimatedMaterial() {
        ProductionBook b = book();
        ProductionPlan p = queriedPlan(1);
        const std::vector<QueueDraft::Row> rows{QueueDraft::Row(queriedSliceID, 1, 3),
                                                QueueDraft::Row(queriedSliceID, 2, 1)};
        // Nothing to print costs 0, even with no price known.
        QCOMPARE(b.estimatedMaterial({}, p), std::optional<double>(0));
        QVERIFY(!b.estimatedMaterial(rows, p)); // no price, no fallback
        // The rows make 4 copies of 10 g each. Prices of 50, 100 and 200 per kilogram give 0.5, 1
        // and 2 a plate, so the total shows which source was used: the product, the book or the
        // plan's snapshot.
        b.products.front().costPerKilogram = 50;
        QCOMPARE(b.estimatedMaterial(rows, p), std::optional<double>(4 * 0.5));
        b.prices = PriceMap{{"PLA FF0000", 100}};
        QCOMPARE(b.estimatedMaterial(rows, p), std::optional<double>(4 * 1.0));
        p.priceSnapshot = PriceMap{{"PLA FF0000", 200}};
        QCOMPARE(b.estimatedMaterial(rows, p), std::optional<double>(4 * 2.0));
        // The book's 100 is passed over although this snapshot names no material; the estimate
        // falls back to the product's 50.
        p.priceSnapshot = PriceMap{};
        QCOMPARE(b.estimatedMaterial(rows, p),
                 std::optional<double>(4 * 0.5)); // an empty snapshot still wins
        QVERIFY(!b.estimatedMaterial({QueueDraft::Row(queriedSliceID, 9, 1)}, p));
        QVERIFY(!b.estimatedMaterial({QueueDraft::Row(QUuid::createUuid(), 1, 1)}, p));
        // There are no rows to add up, yet there is no answer of 0 either: the product must be
        // found first.
        p.product = QUuid::createUuid();
        QVERIFY(!b.estimatedMaterial({}, p));
        // A sum beyond the finite range is no estimate.
        p = queriedPlan(1);
        p.priceSnapshot = PriceMap{{"PLA FF0000", 1e308}};
        QVERIFY(!b.estimatedMaterial({QueueDraft::Row(queriedSliceID, 1, 99)}, p));
    }
};

QTEST_GUILESS_MAIN(ProductionQueriesTest)
#include "tst_productionqueries.moc"
