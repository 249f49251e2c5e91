/*
 * Drives the print queue through loads that replace its contents and checks what the queue and its
 * workspace hold afterwards. Each test starts a load with loadProduction, handOver or retry, then
 * plays the library itself: it answers or fails the pending entries in f->calls and looks at rows,
 * options, page, error text and busy flag. Nothing may change until the last slice is answered, so
 * the failure tests let the first load succeed and break the second. The fixture is new for each
 * test, while the two slice ids last for the whole run.
 */
#include "data/batchrecord.h"
#include "queuefixture.h"

#include <QtTest>

namespace {
// Compared with the workspace's error text as a whole, for plan loads and refills alike, so it
// must match the queue's wording exactly.
const QString badCopies = QStringLiteral("每个打印盘的次数必须为 1–99。");
}

// Production batches replacing the queue: a plan's rack batch handed over
// from the planning page, and the remainder of an accepted batch.
class PrintQueueLoadsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    const QUrl exported = QUrl::fromLocalFile(QStringLiteral("/tmp/out.gcode.3mf"));

    // Whatever the slice, only plates 1 and 2 exist. Tests that need a missing plate ask for
    // number 9 or 7.
    std::vector<Plate> platesOf(const QUuid& slice) { return {f->plateOf(slice, 1), f->plateOf(slice, 2)}; }

    // Answers every pending plate load from the two slices.
    void answerLoads() {
        // Ends only because finishLoad takes the entry it answers off the list. Loads that are
        // asked for during an answer are served too, and with nothing pending this does nothing.
        while (!f->calls->loads.empty())
            f->finishLoad(platesOf(f->calls->loads.front().first));
    }

    // A hand-made queue with a remembered export and custom settings.
    void fillQueue() {
        // The slice id is new, so rows() shows this plate as "B1x1". The options differ from the
        // plan kit's in everything but the last value, head detection, which a load has to carry
        // over.
        f->queue().appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
        f->queue().setOptions(SwapOptions(Profile::electric, false, 60, 30, false));
        f->workspace->setLatestExport(exported);
    }

    // Rows as short text: plate 2 of slice a with three copies reads "A2x3". Any slice other than
    // a reads as B, the plate from fillQueue included.
    QStringList rows() {
        QStringList list;
        for (const Plate& plate : f->queue().plates())
            list.append(QString(plate.source.toLocalFile().contains(Json::uuidText(a)) ? "A" : "B") +
                        QString::number(plate.number) + "x" + QString::number(plate.copies));
        return list;
    }

    // The accepted map goes from row index to copies already accepted; a row without an entry has
    // none accepted. The plan id is random, so no stored plan matches it unless a test gives a
    // plan the same id.
    static BatchRecord batchOf(std::vector<QueueDraft::Row> rows, std::map<qint64, qint64> accepted) {
        BatchRecord batch;
        batch.plan = QUuid::createUuid();
        batch.index = 4;
        batch.printer = QStringLiteral("三号机");
        batch.rows = std::move(rows);
        batch.accepted = std::move(accepted);
        batch.state = BatchState::accepted;
        return batch;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<QueueFixture>();
        f->script();
    }
    // Destroys the old fixture before init builds the next. With the assignment in init alone, the
    // new one would be built while the old one still existed.
    void cleanup() { f.reset(); }

    void planBatchLoad() {
        fillQueue();
        f->workspace->setPage(WorkspacePage::Planning);
        const ProductionPlan plan = QueueFixture::plan(
            {QueueFixture::run(a, 2, 3), QueueFixture::run(b, 1, 1), QueueFixture::run(a, 1, 2)}, 0);
        // The spies come after fillQueue, so they count only the signals of the load itself.
        QSignalSpy reset(&f->queue(), &QAbstractItemModel::modelReset);
        QSignalSpy ids(&f->queue(), &PrintQueue::libraryPlateIDsChanged);
        f->queue().loadProduction(plan);
        QVERIFY(f->workspace->busy());
        QCOMPARE(f->workspace->operation(), QStringLiteral("正在载入排产批次…"));
        answerLoads();
        QVERIFY(!f->workspace->busy());
        // Each slice is read once, however many runs name it.
        QCOMPARE(f->calls->loadedSlices, (QList<QUuid>{a, b}));
        // Rows follow the order of the runs and are not grouped by slice, although slice a was
        // read only once. The hand-made row is gone.
        QCOMPARE(rows(), (QStringList{"A2x3", "B1x1", "A1x2"}));
        // The whole replacement is a single model reset, and the library plate ids are announced
        // once, not per row.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(ids.size(), 1);
        QCOMPARE(f->queue().libraryPlateIDs().at(a).size(), std::size_t(2));
        QCOMPARE(f->queue().planID(), std::optional<QUuid>(plan.id));
        QCOMPARE(f->queue().batchIndex(), std::optional<int>(2));
        QCOMPARE(f->queue().queuePrinter(), std::optional<QString>(QStringLiteral("一号机")));
        // The remembered export was made before the replacement, so it must not outlive the queue
        // it was remembered with.
        QVERIFY(!f->workspace->latestExport());
        QCOMPARE(f->workspace->page(), WorkspacePage::Queue);
        QVERIFY(f->idsUnique());
    }

    void kitOptions_data() {
        QTest::addColumn<int>("wait");
        QTest::addColumn<std::optional<int>>("waitSeconds");
        // A wait of 0 in the plan means no wait at all, so the option is empty and not zero.
        QTest::newRow("wait 0") << 0 << std::optional<int>();
        QTest::newRow("wait 5") << 5 << std::optional<int>(5);
    }

    void kitOptions() {
        QFETCH(int, wait);
        QFETCH(std::optional<int>, waitSeconds);
        fillQueue();
        f->queue().loadProduction(QueueFixture::plan({QueueFixture::run(a, 1, 1)}, wait));
        answerLoads();
        // The plan's kit, no bed target, and the operator's head detection.
        QCOMPARE(f->queue().options(),
                 SwapOptions(Profile::mechanical, true, std::nullopt, waitSeconds, false));
    }

    // Two runs of one plate are not merged into a row of five copies. Each row has its own id,
    // without which removing the second could take the first as well.
    void repeatedPlateGetsItsOwnRow() {
        f->queue().loadProduction(
            QueueFixture::plan({QueueFixture::run(a, 1, 2), QueueFixture::run(a, 1, 3)}));
        answerLoads();
        QCOMPARE(rows(), (QStringList{"A1x2", "A1x3"}));
        QVERIFY(f->idsUnique());
        f->queue().removePlate(f->queue().plates()[1]);
        QCOMPARE(rows(), QStringList{"A1x2"});
    }

    // The text for the missing plate comes from the queue itself. The other is handed to failLoad,
    // so that row checks that the library's own message reaches the operator unchanged.
    void failedLoadChangesNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("plate missing") << "missing"
                                       << "找不到排产中指定的打印盘。";
        QTest::newRow("slice gone") << "store"
                                    << "切片库中找不到这份切片。";
    }

    void failedLoadChangesNothing() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        fillQueue();
        const QueueDraft before = f->queue().draft();
        f->queue().loadProduction(
            QueueFixture::plan({QueueFixture::run(a, 1, 1), QueueFixture::run(b, 9, 1)}));
        // Answers go to the oldest pending load, here slice a. It succeeds, and the queue must
        // still hold its result back until b has answered.
        f->finishLoad(platesOf(a));
        if (failure == "missing")
            f->finishLoad(platesOf(b));
        else
            f->failLoad(message);
        QVERIFY(!f->workspace->busy());
        QCOMPARE(f->workspace->errorText(), std::optional<QString>(message));
        QCOMPARE(f->queue().draft(), before);
        QCOMPARE(f->workspace->latestExport(), std::optional<QUrl>(exported));
        QCOMPARE(f->workspace->page(), WorkspacePage::Monitor);
    }

    // An empty message means the load is refused silently. 1 and 99 are the limits, so 0 and 100
    // are the nearest refused counts. The huge count is 4294967299, whose low 32 bits are 3:
    // narrowed before the check, it would pass as three copies.
    void refusedLoads_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("no kit preset") << "machine" << QString();
        QTest::newRow("no runs") << "runs" << QString();
        QTest::newRow("busy") << "busy" << QString();
        QTest::newRow("copies 0") << "copies 0" << badCopies;
        QTest::newRow("copies 100") << "copies 100" << badCopies;
        QTest::newRow("copies beyond 32 bits") << "copies huge" << badCopies;
    }

    void refusedLoads() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        // Sound as it stands, so only the change made below can cause the refusal. Bad runs are
        // added second, which shows that every run is checked before the first slice is read.
        ProductionPlan plan = QueueFixture::plan({QueueFixture::run(a, 1, 2)});
        if (situation == "machine")
            plan.machine.reset();
        else if (situation == "runs")
            plan.runs.clear();
        else if (situation == "busy")
            f->workspace->setBusy(true);
        else if (situation == "copies 0")
            plan.runs.push_back(QueueFixture::run(b, 1, 0));
        else if (situation == "copies 100")
            plan.runs.push_back(QueueFixture::run(b, 1, 100));
        else if (situation == "copies huge")
            plan.runs.push_back(QueueFixture::run(b, 1, qint64(1) << 32 | 3));
        // The queue is empty, so handOver has no plates to ask about and goes straight on to the
        // load.
        f->queue().handOver(plan);
        QVERIFY(f->calls->loads.empty());
        QCOMPARE(f->workspace->busy(), situation == "busy");
        QCOMPARE(f->workspace->errorText(),
                 message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(f->queue().rowCount(), 0);
    }

    void handOverAsksFirstWhenTheQueueHoldsPlates() {
        const ProductionPlan plan = QueueFixture::plan({QueueFixture::run(a, 1, 2)});
        fillQueue();
        QSignalSpy pending(&f->queue(), &PrintQueue::pendingPlanChanged);
        f->queue().handOver(plan);
        QCOMPARE(f->queue().pendingPlan(), std::optional<ProductionPlan>(plan));
        QVERIFY(f->calls->loads.empty());
        f->queue().dropPendingPlan();
        QVERIFY(!f->queue().pendingPlan());
        QCOMPARE(f->queue().rowCount(), 1);
        f->queue().handOver(plan);
        f->queue().confirmPendingPlan();
        QVERIFY(!f->queue().pendingPlan());
        // One signal each for the first hand-over, the drop, the second hand-over and the
        // confirmation.
        QCOMPARE(pending.size(), 4);
        answerLoads();
        QCOMPARE(rows(), QStringList{"A1x2"});
        // Through the window, a busy window ignores the planning page.
        f->workspace->setBusy(true);
        // The queue holds A1x2 by now, so without the busy flag this plan would be left pending.
        f->workspace->queuePlan(plan);
        QVERIFY(!f->queue().pendingPlan());
    }

    void refillQueuesTheRemainder() {
        // Row 0 has 5 of 5 accepted and drops out, row 1 keeps 3 - 1 = 2, and row 2 has no entry
        // and keeps all 4. That gives A2x2 and B1x4.
        const BatchRecord batch = batchOf({{a, 1, 5}, {a, 2, 3}, {b, 1, 4}}, {{0, 5}, {1, 1}});
        f->workspace->setLatestExport(exported);
        f->queue().retry(batch);
        QVERIFY(f->workspace->busy());
        answerLoads();
        QVERIFY(!f->workspace->busy());
        QCOMPARE(rows(), (QStringList{"A2x2", "B1x4"}));
        for (const Plate& plate : f->queue().plates())
            QVERIFY(plate.queueID);
        QCOMPARE(f->queue().planID(), batch.plan);
        QCOMPARE(f->queue().batchIndex(), std::optional<int>(4));
        QCOMPARE(f->queue().queuePrinter(), std::optional<QString>(QStringLiteral("三号机")));
        // Counts rows, not copies: the one row left of slice a has two copies.
        QCOMPARE(f->queue().queuedCount(a), 1);
        QCOMPARE(f->workspace->page(), WorkspacePage::Queue);
        QVERIFY(!f->workspace->latestExport());
    }

    // The order of preference: the plan's kit preset, then the options recorded with the batch,
    // then the queue's current ones.
    void refillOptions_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("plan with a kit preset") << "kit";
        QTest::newRow("plan without a preset, recorded options") << "recorded";
        QTest::newRow("no plan, recorded options") << "recorded, no plan";
        QTest::newRow("no plan, nothing recorded") << "current";
    }

    void refillOptions() {
        QFETCH(QString, source);
        BatchRecord batch = batchOf({{a, 1, 2}}, {});
        // Head detection is left empty here but is false in the current options. The kit case
        // expects false, so it shows that value coming from the queue and not from the record.
        const SwapOptions recorded(Profile::electric, true, 80, 12, std::nullopt);
        const SwapOptions current(Profile::electric, false, 60, 30, false);
        if (source != "current")
            batch.options = recorded;
        ProductionPlan plan = QueueFixture::plan({}, 7);
        // The refill finds the plan by this id. In the kit case the batch has recorded options as
        // well, and the preset must win over them.
        plan.id = *batch.plan;
        if (source == "recorded")
            plan.machine.reset();
        if (source == "kit" || source == "recorded")
            QVERIFY(f->addPlan(plan));
        f->queue().setOptions(current);
        f->queue().retry(batch);
        answerLoads();
        QCOMPARE(f->queue().rowCount(), 1);
        if (source == "kit")
            QCOMPARE(f->queue().options(), SwapOptions(Profile::mechanical, true, std::nullopt, 7, false));
        else if (source == "current")
            QCOMPARE(f->queue().options(), current);
        else
            QCOMPARE(f->queue().options(), recorded);
    }

    void refillQuestion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("replace") << "yes" << true;
        QTest::newRow("cancel") << "no" << false;
        QTest::newRow("nobody to ask") << "none" << false;
        QTest::newRow("busy by the time of the answer") << "late" << false;
    }

    void refillQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        fillQueue();
        QStringList asked;
        // QPromise can only be moved, so the question and the test share it through a pointer.
        // That lets the test answer after retry has returned.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        if (answer != "none") {
            f->queue().setQuestion([&asked, promise](const PrintQueue::Query& query) {
                asked.append(query.text + QLatin1Char('|') + query.details + QLatin1Char('|') +
                             query.confirm);
                return promise->future();
            });
        }
        f->queue().retry(batchOf({{a, 1, 2}}, {}));
        // Waiting for the operator's answer does not make the window busy.
        QVERIFY(!f->workspace->busy());
        if (answer == "late")
            f->workspace->setBusy(true);
        // The late case answers yes, so only the busy flag set above keeps the queue from being
        // replaced.
        promise->addResult(answer != "no");
        promise->finish();
        f->settle();
        if (answer != "none")
            QCOMPARE(asked, QStringList{QStringLiteral("用剩余打印盘替换当前队列？||替换")});
        QCOMPARE(f->calls->loads.size(), std::size_t(replaced ? 1 : 0));
        answerLoads();
        QCOMPARE(rows(), replaced ? QStringList{"A1x2"} : QStringList{"B1x1"});
    }

    void failedRefillChangesNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("plate missing") << "missing"
                                       << "找不到待补打的源盘。";
        QTest::newRow("stored file missing") << "store"
                                             << "找不到切片库中的源文件。";
    }

    void failedRefillChangesNothing() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // Slice b has no plate 7. The good row for a must not reach the queue on its own, nor may
        // the batch's plan id.
        f->queue().retry(batchOf({{a, 1, 2}, {b, 7, 1}}, {}));
        f->finishLoad(platesOf(a));
        if (failure == "missing")
            f->finishLoad(platesOf(b));
        else
            f->failLoad(message);
        QVERIFY(!f->workspace->busy());
        QCOMPARE(f->workspace->errorText(), std::optional<QString>(message));
        QCOMPARE(f->queue().rowCount(), 0);
        QVERIFY(!f->queue().planID());
    }

    // The remainder is copies minus accepted: 5 + 200 = 205, and 150 - 0 = 150. Half the minimum
    // is -2^62, so the last case gives 2^62 + 5, which fits in 64 bits but would be cut to a valid
    // 5 in 32. The full minimum would overflow the subtraction.
    void refillWithBadCopies_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<qint64>("accepted");
        QTest::newRow("negative accepted count") << 5 << qint64(-200);
        QTest::newRow("row copies 150") << 150 << qint64(0);
        QTest::newRow("accepted far below zero") << 5 << std::numeric_limits<qint64>::min() / 2;
    }

    void refillWithBadCopies() {
        QFETCH(int, copies);
        QFETCH(qint64, accepted);
        // The bad count sits in row 1, behind a good row, so the refusal has to come before any
        // slice is asked for.
        f->queue().retry(batchOf({{a, 1, 2}, {b, 1, copies}}, {{1, accepted}}));
        QVERIFY(f->calls->loads.empty());
        QVERIFY(!f->workspace->busy());
        QCOMPARE(f->workspace->errorText(), std::optional<QString>(badCopies));
        QCOMPARE(f->queue().rowCount(), 0);
    }
};

QTEST_MAIN(PrintQueueLoadsTest)
#include "tst_printqueueloads.moc"
