/*
 * Checks what PlanningQueries::detail works out for one plan of a small production book, and what
 * storePlan accepts into such a book. The detail tests add plans to a fresh Book, ask about one of
 * them and compare the result, including the copy that handOver makes for the queue. The plan
 * asked about is passed separately from the book, so a test can show a version that differs from
 * the stored one. Other plans and batch records come from the book, plate titles from the slice
 * catalog. Each test builds its own Book, so no state passes between them.
 */
#include "composer/platerror.h"
#include "planfixtures.h"
#include "planning/plandetail.h"
#include "support/testsupport.h"

#include <QtTest>

using namespace PlanFixtures;

namespace {
// Members are initialised in the order they are declared, so product is ready when the constructor
// copies it into the book. Later changes to product do not reach book.products.
struct Book {
    Product product = stand();
    SliceCatalog catalog = library();
    ProductionBook book;

    Book() { book.products = {product}; }

    // The reference points into book.plans, and the next add may move the vector's elements.
    // Finish changing a plan through it before adding another, or fetch the plan again by index.
    ProductionPlan& add(double date, const QString& printer, std::vector<ProductionRun> runs) {
        book.plans.push_back(plan(product, date, printer, std::move(runs)));
        return book.plans.back();
    }

    PlanDetail detail(const ProductionPlan& shown, qint64 chosenBatch = 1) const {
        return PlanningQueries::detail(book, catalog, shown, product, chosenBatch);
    }
};

// One print of the first fixture plate, which conflicts() pins at exactly 3600 seconds; its start
// offsets are chosen around that length.
std::vector<ProductionRun> hour() {
    return {ProductionRun{key(1), 1}};
}
} // namespace

// What the detail of a plan shows: conflicts on its printer, the lock, the
// rack batches and the copy handed to the queue.
class PlanDetailTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conflicts_data() {
        QTest::addColumn<double>("otherStart");
        QTest::addColumn<bool>("otherFinished");
        QTest::addColumn<bool>("otherHasRuns");
        QTest::addColumn<bool>("matchByName");
        QTest::addColumn<bool>("conflict");
        // The shown plan runs from 0 to 3600. Starting at 3599 leaves one shared second, while a
        // start at 3600 or at -3600 only touches an end and must not count.
        QTest::newRow("one second of overlap") << 3599.0 << false << true << false << true;
        QTest::newRow("starts before, ends one second in") << -3599.0 << false << true << false << true;
        QTest::newRow("touching after") << 3600.0 << false << true << false << false;
        QTest::newRow("touching before") << -3600.0 << false << true << false << false;
        // Both of the next rows start together with the shown plan, so only the finished mark or
        // the lack of runs can keep them from conflicting.
        QTest::newRow("finished") << 0.0 << true << true << false << false;
        QTest::newRow("no interval") << 0.0 << false << false << false << false;
        // Here the other plan's printer name is the text that the shown plan has as its printer
        // id, which must be enough to match them.
        QTest::newRow("id equal to the other's name") << 0.0 << false << true << true << true;
    }

    void conflicts() {
        QFETCH(double, otherStart);
        QFETCH(bool, otherFinished);
        QFETCH(bool, otherHasRuns);
        QFETCH(bool, matchByName);
        QFETCH(bool, conflict);
        Book f;
        ProductionPlan& shown = f.add(0, QStringLiteral("一号"), hour());
        // Set before the second add, which may move the plans and leave this reference dangling.
        shown.printerID = QStringLiteral("DEV-1");
        ProductionPlan& other =
            f.add(otherStart, matchByName ? QStringLiteral("DEV-1") : QStringLiteral("别名"),
                  otherHasRuns ? hour() : std::vector<ProductionRun>{});
        if (!matchByName)
            other.printerID = QStringLiteral("DEV-1");
        if (otherFinished)
            other.finishedUnits = 1;
        // Copies, so the checks below do not hang on references into the vector.
        const ProductionPlan shownPlan = f.book.plans[0];
        const ProductionPlan otherPlan = f.book.plans[1];

        const PlanDetail detail = f.detail(shownPlan);
        QVERIFY(detail.interval);
        QCOMPARE(detail.interval->duration, 3600.0);
        QCOMPARE(detail.conflicts.size(), size_t(conflict ? 1 : 0));
        // Both plans are for the same product, so one conflict lists that product's name once.
        QCOMPARE(detail.conflictNames(f.book),
                 conflict ? QStringList{QStringLiteral("支架")} : QStringList{});
        // Overlap works both ways, so asking from the other plan must give the same count. Rows
        // with a finished other plan or one without runs are left out: the shown plan is still
        // open and has an interval there, so the answer need not mirror.
        if (!otherFinished && otherHasRuns)
            QCOMPARE(f.detail(otherPlan).conflicts.size(), size_t(conflict ? 1 : 0));
    }

    void plansWithoutPrinterIdCompareTheirNames() {
        Book f;
        // With no id on any of the three plans, the name is all that is left to compare. The
        // starts at 0, 10 and 20 seconds make all three hours overlap, so the third plan drops out
        // by its name alone.
        f.add(0, QStringLiteral("工位"), hour()).printerID.reset();
        f.add(10, QStringLiteral("工位"), hour()).printerID.reset();
        f.add(20, QStringLiteral("别处"), hour()).printerID.reset();
        QCOMPARE(f.detail(f.book.plans[0]).conflicts.size(), size_t(1));
        QCOMPARE(f.detail(f.book.plans[0]).conflicts.front().id, f.book.plans[1].id);
    }

    void aPlanWithoutTimeHasNoInterval() {
        Book f;
        // No runs means no duration. The second plan has the same printer and start, so an
        // interval made up for the first could turn into a conflict.
        f.add(0, QStringLiteral("工位"), {});
        f.add(0, QStringLiteral("工位"), hour());
        const PlanDetail detail = f.detail(f.book.plans[0]);
        QVERIFY(!detail.interval);
        QVERIFY(detail.conflicts.empty());
    }

    void lock() {
        Book f;
        const ProductionPlan open =
            f.add(0, QStringLiteral("工位"), {ProductionRun{key(1), 1}, ProductionRun{key(2), 1}});
        QVERIFY(!f.detail(open).locked);

        BatchRecord record;
        // Only the plan id links the record to the plan; one such record is enough to lock it.
        record.plan = open.id;
        f.book.batches = std::vector<BatchRecord>{record};
        const PlanDetail exported = f.detail(open);
        QVERIFY(exported.locked);
        QVERIFY(!exported.finished);
        QVERIFY(exported.transferable); // its batches can still go to the queue

        // Without the record, the lock checked next can come from finishedUnits alone.
        f.book.batches.reset();
        // The book still holds the open plan under this id, so the result shows that the finished
        // mark is read from the plan passed in.
        ProductionPlan finished = open;
        finished.finishedUnits = 1;
        const PlanDetail done = f.detail(finished);
        QVERIFY(done.locked);
        QVERIFY(done.finished);
        QVERIFY(!done.transferable);
    }

    void handsOverOneBatch_data() {
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<int>("plate");
        QTest::addColumn<qint64>("copies");
        // Four prints of plate 1 fill two equal racks of 2 and plate 2 takes a third. The equal
        // racks form one segment, hence 2 segments but 3 batches, and batches 1 and 2 both hand
        // over plate 1 twice.
        QTest::newRow("default") << qint64(1) << qint64(1) << 1 << qint64(2);
        QTest::newRow("second of the repeated rack") << qint64(2) << qint64(2) << 1 << qint64(2);
        QTest::newRow("third") << qint64(3) << qint64(3) << 2 << qint64(1);
        // The choice is clamped to 1 through the total: 5 becomes 3 and -4 becomes 1.
        QTest::newRow("past the end") << qint64(5) << qint64(3) << 2 << qint64(1);
        QTest::newRow("below one") << qint64(-4) << qint64(1) << 1 << qint64(2);
    }

    void handsOverOneBatch() {
        QFETCH(qint64, chosen);
        QFETCH(qint64, current);
        QFETCH(int, plate);
        QFETCH(qint64, copies);
        Book f;
        // Two full racks of plate 1, then one rack with plate 2.
        const ProductionPlan shown =
            f.add(0, QStringLiteral("工位"), {ProductionRun{key(1), 4}, ProductionRun{key(2), 1}});
        const PlanDetail detail = f.detail(shown, chosen);
        QCOMPARE(detail.segments.size(), size_t(2));
        QCOMPARE(detail.total, qint64(3));
        QCOMPARE(detail.current, current);
        QVERIFY(detail.transferable);
        const std::optional<ProductionPlan> copy = detail.handOver(shown);
        QVERIFY(copy);
        QCOMPARE(copy->runs, (std::vector<ProductionRun>{ProductionRun{key(plate), copies}}));
        QCOMPARE(copy->transferBatch, std::optional<int>(int(current)));
        // Putting back the two fields that handOver sets allows one comparison of the whole plan,
        // instead of a list of fields to keep up to date.
        ProductionPlan rest = *copy;
        rest.runs = shown.runs;
        rest.transferBatch.reset();
        QCOMPARE(rest, shown); // nothing else changes
    }

    void twoBatchesClampAChoiceOfFive() {
        Book f;
        // Three prints at two to a rack give batches of 2 and 1, so the clamped choice hands over
        // the single print left.
        const ProductionPlan shown = f.add(0, QStringLiteral("工位"), {ProductionRun{key(1), 3}});
        const PlanDetail detail = f.detail(shown, 5);
        QCOMPARE(detail.total, qint64(2));
        QCOMPARE(detail.current, qint64(2));
        QCOMPARE(detail.handOver(shown)->runs, (std::vector<ProductionRun>{ProductionRun{key(1), 1}}));
    }

    void noPresetCannotBeGrouped() {
        Book f;
        ProductionPlan& shown = f.add(0, QStringLiteral("工位"), hour());
        shown.machine.reset();
        const PlanDetail detail = f.detail(f.book.plans[0]);
        QCOMPARE(detail.groupingError, std::optional<QString>(QStringLiteral("盘架容量应为 1–99。")));
        QVERIFY(detail.segments.empty());
        QCOMPARE(detail.total, qint64(0));
        // With a total of 0 the lower bound wins, so the current batch stays 1.
        QCOMPARE(detail.current, qint64(1));
        QVERIFY(!detail.transferable);
        QVERIFY(!detail.handOver(f.book.plans[0]));
    }

    void unknownPlateIsNamedNowhere() {
        Book f;
        // A fresh id that no slice in the library has, so the run cannot be resolved.
        const SlicePlateKey gone{QUuid::createUuid(), 1};
        const ProductionPlan shown = f.add(0, QStringLiteral("工位"), {ProductionRun{gone, 1}});
        const PlanDetail detail = f.detail(shown);
        QVERIFY(!detail.names.count(gone));
        // The names cover the plates on offer, not just those the plan runs: plate 1 is named
        // although this plan does not use it.
        QCOMPARE(detail.names.at(key(1)), f.detail(shown).candidates.front().title());
        QCOMPARE(detail.report.unresolvedRuns, qint64(1));
        QVERIFY(!detail.transferable);
    }

    void storingRefusesToReopenAFinishedPlan() {
        Book f;
        ProductionPlan& stored = f.add(0, QStringLiteral("工位"), hour());
        // Changed through the reference, so the stored plan is finished before the copy is taken
        // and reopened.
        stored.finishedUnits = 3;
        ProductionPlan edited = f.book.plans[0];
        edited.finishedUnits.reset();
        // Compared afterwards to prove that a refused store leaves the whole book as it was, not
        // half changed.
        const ProductionBook before = f.book;
        QCOMPARE(TestSupport::failure([&] { PlanningQueries::storePlan(f.book, edited); }),
                 QStringLiteral("计划已结束。"));
        QVERIFY(f.book == before);
    }

    void storingKeepsThePresetOnlyWithIdAndPreset() {
        Book f;
        ProductionPlan withBoth = plan(f.product, 0, QStringLiteral("工位"));
        withBoth.printerID = QStringLiteral("DEV-7");
        withBoth.machine = preset(5);
        PlanningQueries::storePlan(f.book, withBoth);
        QCOMPARE(f.book.machines->at(QStringLiteral("DEV-7")), preset(5));

        // A preset without an id has no key to be kept under, and an id without a preset has
        // nothing to keep. Both plans are still stored: three plans, one preset.
        ProductionPlan noID = plan(f.product, 0, QStringLiteral("工位"));
        noID.machine = preset(9);
        PlanningQueries::storePlan(f.book, noID);
        ProductionPlan noPreset = plan(f.product, 0, QStringLiteral("工位"));
        noPreset.printerID = QStringLiteral("DEV-8");
        noPreset.machine.reset();
        PlanningQueries::storePlan(f.book, noPreset);
        QCOMPARE(f.book.machines->size(), size_t(1));
        QCOMPARE(f.book.plans.size(), size_t(3));
    }
};

// These queries need no windows, so a core application is enough.
QTEST_GUILESS_MAIN(PlanDetailTest)
#include "tst_plandetail.moc"
