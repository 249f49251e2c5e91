/*
 * Tests how a production book moves pieces between batches, stock and plans. The path runs from
 * accept, which adds a batch's printed pieces to stock and reserves what its plan still needs,
 * through reserveArrivals, which binds free stock to an open plan, to finish, which takes the
 * pieces out and records units and unit cost. The tests start from a fresh fixture and bend it. A
 * refused call is checked twice: by the message caught with failure, and by comparing the whole
 * book with a copy taken before the call.
 */
#include "composer/json.h"
#include "data/productionbook.h"
#include "data/rackgrouping.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

const QUuid bookedProductID = QUuid::fromString(QStringLiteral("55555555-6666-4777-8888-999999999999"));
const QUuid bookedSliceID = QUuid::fromString(QStringLiteral("66666666-7777-4888-8999-aaaaaaaaaaaa"));
// Stock key of a component that names no stock code: product id, slash, component name. With a
// stock code, the pieces are booked under that code instead.
const QString keyA = Json::uuidText(bookedProductID) + "/A";
const QString keyB = Json::uuidText(bookedProductID) + "/B";
const QString keyK = Json::uuidText(bookedProductID) + "/K";

using Counts = std::map<qint64, qint64>;

using TestSupport::failure;

// A ×2 and B ×1 printed, K ×1 bought ("螺丝"). Plate 1 yields A ×2 and
// B ×1; plate 2 yields B ×3.
Product bookedProduct() {
    Product out;
    out.id = bookedProductID;
    out.name = QStringLiteral("台灯");
    // The bill for one finished unit. A plan needs this times its target, so the fixture's 3 units
    // need A 6, B 3 and K 3.
    out.assembly = {ComponentAmount{"A", 2}, ComponentAmount{"B", 1},
                    ComponentAmount{"K", 1, QString("螺丝"), true}};
    out.slices = {ProductSlice{bookedSliceID,
                               {ProductPlate{1, 600, 10, {ComponentAmount{"A", 2}, ComponentAmount{"B", 1}}},
                                ProductPlate{2, 600, 10, {ComponentAmount{"B", 3}}}}}};
    return out;
}

// One open plan for 3 units and one exported batch of it: row 0 prints
// plate 1 twice, row 1 prints plate 2 once.
struct BookingsFixture {
    ProductionBook book;
    QUuid planID;
    QUuid batchID;
};

BookingsFixture fixture() {
    BookingsFixture f;
    f.book.products = {bookedProduct()};
    ProductionPlan plan{.product = bookedProductID};
    plan.target = 3;
    plan.printer = QStringLiteral("A1");
    f.planID = plan.id;
    f.book.plans = {plan};
    BatchRecord batch;
    batch.plan = plan.id;
    // The position in this list is the key in the counts given to accept, and the last number is
    // the upper limit for that count: 0 to 2 for row 0, 0 to 1 for row 1.
    batch.rows = {QueueDraft::Row(bookedSliceID, 1, 2), QueueDraft::Row(bookedSliceID, 2, 1)};
    f.batchID = batch.id;
    f.book.batches = std::vector<BatchRecord>{batch};
    return f;
}

const ProductionPlan& planOf(const BookingsFixture& f) {
    return f.book.plans.front();
}

} // namespace

class ProductionBookingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptRefusals_data() {
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<int>("setup"); // 0 plain, 1 already accepted, 2 plan finished, 3 foreign row,
                                        // 4 output outside the bill, 5 unknown batch, 6 no batch list
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("验收盘数无效或已登记。");
        QTest::newRow("count above the copies") << Counts{{0, 3}} << 0 << invalid;
        QTest::newRow("negative count") << Counts{{1, -1}} << 0 << invalid;
        // Two rows have the keys 0 and 1, so 2 is refused even with a count of 0.
        QTest::newRow("key equal to the row count") << Counts{{2, 0}} << 0 << invalid;
        QTest::newRow("negative key") << Counts{{-1, 0}} << 0 << invalid;
        QTest::newRow("second acceptance") << Counts{{0, 1}} << 1 << invalid;
        QTest::newRow("plan finished") << Counts{{0, 1}} << 2 << "计划已经完工。";
        QTest::newRow("row outside the plan's slices") << Counts{{0, 1}} << 3 << "此批次含计划以外的切片。";
        // The foreign row lands at index 2 and these counts leave it out. The refusal shows that
        // uncounted rows are checked against the plan's slices too.
        QTest::newRow("row counted 0 outside the plan's slices")
            << Counts{} << 3 << "此批次含计划以外的切片。";
        QTest::newRow("output outside the bill") << Counts{{0, 1}} << 4 << "组件资料不完整。";
        QTest::newRow("unknown batch") << Counts{} << 5 << "找不到批次。";
        QTest::newRow("no batch list") << Counts{} << 6 << "找不到批次。";
    }

    void acceptRefusals() {
        QFETCH(Counts, counts);
        QFETCH(int, setup);
        QFETCH(QString, message);
        BookingsFixture f = fixture();
        QUuid batchID = f.batchID;
        switch (setup) {
        case 1:
            f.book.accept(f.batchID, {});
            break;
        case 2:
            // One unit of 3 is enough: a plan counts as finished once this value is set, whatever
            // the target says.
            f.book.plans.front().finishedUnits = 1;
            break;
        case 3:
            f.book.batches->front().rows.push_back(QueueDraft::Row(bookedSliceID, 9, 1));
            break;
        case 4:
            f.book.products.front().slices[0].plates[0].output.push_back(ComponentAmount{"Q", 1});
            break;
        case 5:
            batchID = QUuid::createUuid();
            break;
        case 6:
            f.book.batches.reset();
            break;
        }
        // Copied after the setup, so that the comparison covers just what accept itself did.
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.accept(batchID, counts); }), message);
        QCOMPARE(f.book, before);
    }

    void acceptBooksStockAndReservations() {
        BookingsFixture f = fixture();
        f.book.stock = CountMap{{keyA, 1}};
        // Needs for 3 units: A 6, B 3. Plate 1 twice gives A 4, B 2; plate 2
        // counted 0 still creates its entries.
        f.book.accept(f.batchID, {{0, 2}});
        // 1 piece of A at hand plus 2 copies × 2 makes 5. The plan reserves just the 4 that were
        // produced, although it needs 6; the older piece stays unreserved.
        QCOMPARE(*f.book.stock, (CountMap{{keyA, 5}, {keyB, 2}}));
        QCOMPARE(*planOf(f).reserved, (CountMap{{keyA, 4}, {keyB, 2}}));
        // Reservations are kept twice, by stock key and by component name. Both have to be booked
        // in step.
        QCOMPARE(*planOf(f).componentReserved, (CountMap{{"A", 4}, {"B", 2}}));
        const BatchRecord& batch = f.book.batches->front();
        QCOMPARE(batch.state, QString("已验收"));
        QCOMPARE(batch.accepted, (std::map<qint64, qint64>{{0, 2}}));

        // A second batch produces more than the plan still needs: the excess
        // stays in stock unreserved.
        BatchRecord more;
        more.plan = f.planID;
        more.rows = {QueueDraft::Row(bookedSliceID, 2, 3)};
        // Adding to the vector may move its elements, so the reference batch above must not be
        // used after this line.
        f.book.batches->push_back(more);
        f.book.accept(more.id, {{0, 3}});
        // 3 copies of plate 2 give B 9, so stock goes from 2 to 11. The plan needs 3 and holds 2,
        // so 1 more is reserved and 8 remain free.
        QCOMPARE(f.book.stock->at(keyB), qint64(11));
        QCOMPARE(planOf(f).reserved->at(keyB), qint64(3));
        QCOMPARE(planOf(f).componentReserved->at("B"), qint64(3));
    }

    void acceptWithoutPlanOnlyMarksTheBatch_data() {
        QTest::addColumn<int>("setup"); // 0 plan deleted, 1 product deleted, 2 no plan named
        QTest::newRow("plan deleted") << 0;
        QTest::newRow("product deleted, no snapshot") << 1;
        QTest::newRow("queue made by hand") << 2;
    }

    void acceptWithoutPlanOnlyMarksTheBatch() {
        QFETCH(int, setup);
        BookingsFixture f = fixture();
        if (setup == 0)
            f.book.plans.clear();
        if (setup == 1)
            f.book.products.clear();
        if (setup == 2)
            f.book.batches->front().plan.reset();
        // The expected book is the starting one with two fields of the batch changed. Comparing
        // whole books shows that no stock and no reservation was booked.
        ProductionBook expected = f.book;
        expected.batches->front().accepted = {{0, 1}};
        expected.batches->front().state = QStringLiteral("已验收");
        f.book.accept(f.batchID, {{0, 1}});
        QCOMPARE(f.book, expected);
    }

    void acceptUsesTheSnapshot() {
        BookingsFixture f = fixture();
        Product frozen = bookedProduct();
        frozen.assembly[0].stockCode = QStringLiteral("共享件");
        f.book.plans.front().snapshot = frozen;
        f.book.products.clear();
        // One copy of plate 1 gives A 2. The product list is empty by now, so both the bill and
        // the stock code must come from the snapshot.
        f.book.accept(f.batchID, {{0, 1}});
        QCOMPARE(f.book.stock->at("共享件"), qint64(2));
    }

    void acceptOverflowIsRefused() {
        BookingsFixture f = fixture();
        // Stock is one below the largest qint64 and one copy of plate 1 adds 2, so the sum would
        // be one too large. The B of the same plate would fit, yet nothing of the batch may be
        // booked.
        f.book.stock = CountMap{{keyA, std::numeric_limits<qint64>::max() - 1}};
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.accept(f.batchID, {{0, 1}}); }), QString("数量或金额过大，无法登记。"));
        QCOMPARE(f.book, before);
    }

    void reserveArrivals() {
        BookingsFixture f = fixture();
        ProductionBook empty = f.book;
        // Nothing free: every line still gets its entries, at 0.
        empty.reserveArrivals(f.planID);
        QCOMPARE(*empty.plans.front().reserved, (CountMap{{keyA, 0}, {keyB, 0}, {keyK, 0}}));
        QCOMPARE(*empty.plans.front().componentReserved, (CountMap{{"A", 0}, {"B", 0}, {"K", 0}}));
        QCOMPARE(*empty.plans.front().externalReady, (CountMap{{"K", 0}}));

        // Another open plan holds 2 of the 10 screws; 4 pieces of A are at
        // hand and the plan already holds 1 of them.
        ProductionPlan other = planOf(f);
        other.id = QUuid::createUuid();
        other.reserved = CountMap{{keyK, 2}};
        f.book.plans.push_back(other);
        f.book.plans.front().reserved = CountMap{{keyA, 1}};
        f.book.plans.front().componentReserved = CountMap{{"A", 1}};
        f.book.stock = CountMap{{keyA, 4}, {keyK, 10}};
        f.book.reserveArrivals(f.planID);
        const ProductionPlan& plan = planOf(f);
        // A: 4 in stock less the 1 already held leaves 3 free, and the plan lacks 5, so it takes 3
        // and ends at 4. K: 10 less the other plan's 2 leaves 8, and the plan takes the 3 it
        // needs. B has no stock and gets an entry at 0.
        QCOMPARE(*plan.reserved, (CountMap{{keyA, 4}, {keyB, 0}, {keyK, 3}}));
        QCOMPARE(*plan.componentReserved, (CountMap{{"A", 4}, {"B", 0}, {"K", 3}}));
        QCOMPARE(*plan.externalReady, (CountMap{{"K", 3}}));
    }

    void reserveArrivalsRefusals_data() {
        QTest::addColumn<int>("setup"); // 0 unknown plan, 1 finished, 2 product gone
        QTest::newRow("unknown plan") << 0;
        QTest::newRow("finished plan") << 1;
        QTest::newRow("product gone") << 2;
    }

    void reserveArrivalsRefusals() {
        QFETCH(int, setup);
        BookingsFixture f = fixture();
        QUuid planID = setup == 0 ? QUuid::createUuid() : f.planID;
        if (setup == 1)
            f.book.plans.front().finishedUnits = 3;
        if (setup == 2)
            f.book.products.clear();
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.reserveArrivals(planID); }), QString("计划已结束。"));
        QCOMPARE(f.book, before);
    }

    void sharedStockCodeThroughFinish_data() {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("message");
        // A needs 1 and B needs 2 per unit, both from stock code "板材":
        // 3 units take 9 pieces.
        QTest::newRow("at the target") << qint64(9) << qint64(3) << QString();
        QTest::newRow("fewer units") << qint64(9) << qint64(2) << QString();
        QTest::newRow("target + 1") << qint64(20) << qint64(4) << "请检查合格件数和实耗成本。";
        QTest::newRow("units 0") << qint64(9) << qint64(0) << "请检查合格件数和实耗成本。";
        // A comes first and gets its 3 pieces; B then finds 5 of the 6 it needs. That is why the
        // message names B.
        QTest::newRow("one piece short")
            << qint64(8) << qint64(3) << "组件 B 尚未到位。请先验收打印件或预留配件。";
    }

    void sharedStockCodeThroughFinish() {
        QFETCH(qint64, stock);
        QFETCH(qint64, units);
        QFETCH(QString, message);
        BookingsFixture f = fixture();
        Product& p = f.book.products.front();
        p.assembly = {ComponentAmount{"A", 1}, ComponentAmount{"B", 2}};
        p.assembly[0].stockCode = QStringLiteral("板材");
        p.assembly[1].stockCode = QStringLiteral(" 板材 ");
        f.book.stock = CountMap{{"板材", stock}};
        f.book.reserveArrivals(f.planID);
        QCOMPARE(planOf(f).reserved->at("板材"), std::min<qint64>(stock, 9));
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.finish(f.planID, units, 6.0); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(f.book, before);
            return;
        }
        // With 9 in stock and 2 units, 6 pieces leave and 3 remain. Those 3 must be available
        // afterwards, although the plan had reserved them.
        QCOMPARE(f.book.stock->at("板材"), stock - 3 * units);
        QCOMPARE(planOf(f).finishedUnits, std::optional<qint64>(units));
        QCOMPARE(planOf(f).actualUnitCost, std::optional<double>(6.0 / double(units)));
        // A finished plan no longer binds stock.
        QCOMPARE(f.book.available("板材"), stock - 3 * units);
    }

    void finishPricesBoughtParts_data() {
        QTest::addColumn<std::optional<PriceMap>>("snapshot");
        QTest::addColumn<std::optional<PriceMap>>("prices");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("unitCost");
        using Prices = std::optional<PriceMap>;
        const QString priceKey = "配件/" + keyK;
        // The parts are added to the given total before it is divided: (2 × 3 + 9) / 3 = 5 with
        // the snapshot price, and (5 × 3 + 9) / 3 = 8 with the book price below.
        QTest::newRow("snapshot before book")
            << Prices(PriceMap{{priceKey, 2}}) << Prices(PriceMap{{priceKey, 5}}) << QString()
            << (2.0 * 3 + 9) / 3;
        // A snapshot that exists but lacks the key does not end the search; the book's price is
        // used.
        QTest::newRow("book price") << Prices(PriceMap{}) << Prices(PriceMap{{priceKey, 5}}) << QString()
                                    << (5.0 * 3 + 9) / 3;
        QTest::newRow("no price names the key")
            << Prices() << Prices(PriceMap{{"配件/other", 1}}) << "请先填写配件单价：" + keyK << 0.0;
        // 1e308 is a valid double, but three times that exceeds the largest one, about 1.8e308,
        // and becomes infinite.
        QTest::newRow("price too large")
            << Prices(PriceMap{{priceKey, 1e308}}) << Prices() << "数量或金额过大，无法登记。" << 0.0;
    }

    void finishPricesBoughtParts() {
        QFETCH(std::optional<PriceMap>, snapshot);
        QFETCH(std::optional<PriceMap>, prices);
        QFETCH(QString, message);
        QFETCH(double, unitCost);
        BookingsFixture f = fixture();
        f.book.stock = CountMap{{keyA, 6}, {keyB, 3}, {keyK, 3}};
        f.book.reserveArrivals(f.planID);
        f.book.plans.front().priceSnapshot = snapshot;
        f.book.prices = prices;
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.finish(f.planID, 3, 9.0); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(f.book, before);
            return;
        }
        QCOMPARE(planOf(f).actualUnitCost, std::optional<double>(unitCost));
        QCOMPARE(*f.book.stock, (CountMap{{keyA, 0}, {keyB, 0}, {keyK, 0}}));
    }

    void finishRefusals_data() {
        QTest::addColumn<int>("setup"); // 0 unknown plan, 1 finished, 2 product gone, 3 bad cost
        QTest::addColumn<double>("cost");
        QTest::newRow("unknown plan") << 0 << 1.0;
        QTest::newRow("already finished") << 1 << 1.0;
        QTest::newRow("product gone") << 2 << 1.0;
        QTest::newRow("negative cost") << 3 << -0.01;
        QTest::newRow("infinite cost") << 3 << std::numeric_limits<double>::infinity();
        QTest::newRow("cost not a number") << 3 << std::numeric_limits<double>::quiet_NaN();
    }

    void finishRefusals() {
        QFETCH(int, setup);
        QFETCH(double, cost);
        BookingsFixture f = fixture();
        f.book.stock = CountMap{{keyA, 6}, {keyB, 3}, {keyK, 3}};
        f.book.prices = PriceMap{{"配件/" + keyK, 1}};
        // Reservations are made before the setup, because reserveArrivals itself refuses a
        // finished plan and one whose product is gone. Stock, price and reservations are in order,
        // so just the setup or the cost can cause the refusal.
        f.book.reserveArrivals(f.planID);
        const QUuid planID = setup == 0 ? QUuid::createUuid() : f.planID;
        if (setup == 1)
            f.book.plans.front().finishedUnits = 3;
        if (setup == 2)
            f.book.products.clear();
        const ProductionBook before = f.book;
        QCOMPARE(failure([&] { f.book.finish(planID, 3, cost); }), QString("请检查合格件数和实耗成本。"));
        QCOMPARE(f.book, before);
    }

    void finishNeedsReservationsAsWellAsStock() {
        BookingsFixture f = fixture();
        f.book.stock = CountMap{{keyA, 6}, {keyB, 3}, {keyK, 3}};
        f.book.prices = PriceMap{{"配件/" + keyK, 1}};
        const ProductionBook before = f.book;
        // Stock covers all 3 units, but reserveArrivals was not called, so the plan holds nothing
        // and even 1 unit is refused. A is named because it is the first component of the bill.
        QCOMPARE(failure([&] { f.book.finish(f.planID, 1, 0); }),
                 QString("组件 A 尚未到位。请先验收打印件或预留配件。"));
        QCOMPARE(f.book, before);
    }
};

QTEST_GUILESS_MAIN(ProductionBookingsTest)
#include "tst_productionbookings.moc"
