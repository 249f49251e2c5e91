/*
 * Checks batch tracking as plain functions on values, with no store or window. The first half asks
 * which state updates a monitor snapshot yields for given batches; the second applies such updates
 * to a production book and checks states, times and the returned number of changes. The two steps
 * are tested apart because a book may change between observation and write, so applying has to
 * check the batch again. The helpers build a batch and a printer that match by default, and each
 * case then spoils or varies one detail.
 */
#include "app/batchtracking.h"
#include "data/referencedate.h"

#include <QtTest>

// QFETCH and addColumn carry these types through QVariant, which needs them declared as metatypes.
Q_DECLARE_METATYPE(BatchRecord)
Q_DECLARE_METATYPE(MonitorSnapshot)

namespace {

const QUuid batchID = QUuid::fromString(QStringLiteral("{3f2a9c1e-77aa-4b1c-9d0e-1234567890ab}"));
// The first eight hex digits of batchID in upper case, written out by hand so that the test does
// not derive its expectation from the code it checks.
const QString batchTag = QStringLiteral("3F2A9C1E");

// A batch that can be matched by printer name and tag. It has no device ID, and its state, opened,
// still allows a start, a finish or a failure.
BatchRecord trackedBatch() {
    BatchRecord batch;
    batch.id = batchID;
    batch.printer = QStringLiteral("一号机");
    batch.name = batchTag + QStringLiteral("-12盘 - 齿轮.gcode.3mf");
    batch.state = BatchState::opened;
    return batch;
}

// By default the job carries the batch's tag. The stale flag is left as the record has it; rows
// that need a value set it themselves.
MonitoredPrinter printer(const QString& name, std::optional<QString> device, std::optional<QString> state,
                         std::optional<QString> file = batchTag + QStringLiteral("-12盘 - 齿轮.gcode.3mf")) {
    MonitoredPrinter result;
    result.name = name;
    result.deviceID = std::move(device);
    result.state = std::move(state);
    result.fileName = std::move(file);
    return result;
}

// A snapshot counts as live unless the caller passes false or nullopt, both of which must stop
// updates.
MonitorSnapshot live(std::vector<MonitoredPrinter> printers, std::optional<bool> isLive = true) {
    MonitorSnapshot snapshot;
    snapshot.live = isLive;
    snapshot.printers = std::move(printers);
    return snapshot;
}

const QString running = QStringLiteral("RUNNING");
const QString one = QStringLiteral("一号机");

} // namespace

// Which state a snapshot gives a batch, and how the book takes the updates.
class BatchTrackingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tagIsTheUpperCaseStart() { QCOMPARE(BatchTracking::tag(batchID), batchTag); }

    // Each row pairs one batch with one snapshot. Unless a row says otherwise, the printer is
    // matched by name and its job carries the tag, so the named detail alone decides the result.
    void updates_data() {
        QTest::addColumn<BatchRecord>("batch");
        QTest::addColumn<MonitorSnapshot>("snapshot");
        QTest::addColumn<QString>("expected"); // empty: no update

        const BatchRecord batch = trackedBatch();
        BatchRecord withDevice = batch;
        // With a device ID the batch should be matched by device first, and by printer name only
        // when no device fits.
        withDevice.deviceID = QStringLiteral("DEV-1");
        BatchRecord started = batch;
        started.state = BatchState::machineStarted;
        started.machineStarted = 100;

        QTest::newRow("running") << batch << live({printer(one, {}, running)}) << BatchState::machineStarted;
        QTest::newRow("live false") << batch << live({printer(one, {}, running)}, false) << QString();
        QTest::newRow("live absent") << batch << live({printer(one, {}, running)}, std::nullopt) << QString();
        QTest::newRow("device match, another name")
            << withDevice << live({printer(QStringLiteral("改名了"), QStringLiteral("DEV-1"), running)})
            << BatchState::machineStarted;
        // DEV-9 is not the batch's DEV-1, so no device matches and the single printer of the right
        // name is taken.
        QTest::newRow("unknown device falls back to the name")
            << withDevice << live({printer(one, QStringLiteral("DEV-9"), running)})
            << BatchState::machineStarted;
        // By name alone both printers would fit and the match would be ambiguous. DEV-1 picks the
        // second, hence finished and not the idle first one.
        QTest::newRow("device beats a second printer of the same name")
            << withDevice
            << live({printer(one, QStringLiteral("DEV-2"), QStringLiteral("IDLE")),
                     printer(one, QStringLiteral("DEV-1"), QStringLiteral("FINISH"))})
            << BatchState::machineFinished;
        // An ambiguous device match ends the search: the third printer would fit by name, yet
        // taking it would be a guess.
        QTest::newRow("two device matches, names not tried")
            << withDevice
            << live({printer(QStringLiteral("甲"), QStringLiteral("DEV-1"), running),
                     printer(QStringLiteral("乙"), QStringLiteral("DEV-1"), running),
                     printer(one, {}, running)})
            << QString();
        // Nothing tells the two apart, so neither is believed although both report the same job.
        QTest::newRow("two printers of one name without devices")
            << batch << live({printer(one, {}, running), printer(one, {}, running)}) << QString();
        // Only a stale flag of true rules a printer out; the row after next shows that an explicit
        // false is treated like a fresh report.
        MonitoredPrinter stale = printer(one, {}, running);
        stale.stale = true;
        QTest::newRow("stale") << batch << live({stale}) << QString();
        MonitoredPrinter fresh = printer(one, {}, running);
        fresh.stale = false;
        QTest::newRow("stale false") << batch << live({fresh}) << BatchState::machineStarted;
        QTest::newRow("no file name")
            << batch << live({printer(one, {}, running, std::nullopt)}) << QString();
        QTest::newRow("no state") << batch << live({printer(one, {}, std::nullopt)}) << QString();
        QTest::newRow("job without the tag")
            << batch << live({printer(one, {}, running, QStringLiteral("别的文件.gcode.3mf"))}) << QString();
        // The job carries the right tag, but the batch's own name no longer does, and both are
        // required.
        BatchRecord renamed = batch;
        renamed.name = QStringLiteral("齿轮改名.gcode.3mf");
        QTest::newRow("tag missing from the batch's name")
            << renamed << live({printer(one, {}, running)}) << QString();
        // Tag comparison is case-sensitive: "3f2a9c1e" in the job does not stand for "3F2A9C1E".
        QTest::newRow("lower-case tag in the job")
            << batch
            << live({printer(one, {}, running, batchTag.toLower() + QStringLiteral("-12盘.gcode.3mf"))})
            << QString();
        // A start already recorded yields no further update, so repeated snapshots of a running
        // print cause no repeated writes.
        QTest::newRow("running after a start") << started << live({printer(one, {}, running)}) << QString();
        // A paused print must have begun, so PAUSE counts as a start when it is the first state
        // seen.
        QTest::newRow("pause first") << batch << live({printer(one, {}, QStringLiteral("PAUSE"))})
                                     << BatchState::machineStarted;
        // An end does not require a start to have been seen first; the monitor may have missed it.
        QTest::newRow("failed before any start")
            << batch << live({printer(one, {}, QStringLiteral("FAILED"))}) << BatchState::machineFailed;
        QTest::newRow("finish after a start")
            << started << live({printer(one, {}, QStringLiteral("FINISH"))}) << BatchState::machineFinished;
        QTest::newRow("idle") << batch << live({printer(one, {}, QStringLiteral("IDLE"))}) << QString();
        QTest::newRow("lower-case state")
            << batch << live({printer(one, {}, QStringLiteral("running"))}) << QString();
        // Acceptance is final for tracking: even a matching FINISH must not replace it.
        BatchRecord accepted = batch;
        accepted.state = BatchState::accepted;
        QTest::newRow("accepted") << accepted << live({printer(one, {}, QStringLiteral("FINISH"))})
                                  << QString();
        // The state is still opened here; the end time alone is enough to close the batch to
        // further updates.
        BatchRecord ended = batch;
        ended.machineEnded = 200;
        QTest::newRow("machineEnded set")
            << ended << live({printer(one, {}, QStringLiteral("FAILED"))}) << QString();
        // Without a printer name or a device ID there is nothing to match, although the job
        // carries the tag.
        BatchRecord handMade = batch;
        handMade.printer.reset();
        QTest::newRow("no printer") << handMade << live({printer(one, {}, running)}) << QString();
        QTest::newRow("no printers reported") << batch << live({}) << QString();
    }

    void updates() {
        QFETCH(BatchRecord, batch);
        QFETCH(MonitorSnapshot, snapshot);
        QFETCH(QString, expected);

        const auto result = BatchTracking::updates(snapshot, {batch});
        if (expected.isEmpty()) {
            QVERIFY(result.empty());
        } else {
            QCOMPARE(result.size(), std::size_t(1));
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(result.front(), (BatchTracking::Update{batchID, expected}));
        }
    }

    // Every batch is looked at on its own, and the updates keep the book's order.
    void updatesFollowTheBookOrder() {
        BatchRecord first = trackedBatch();
        BatchRecord second = trackedBatch();
        second.id = QUuid::fromString(QStringLiteral("{0badcafe-0000-4000-8000-000000000001}"));
        second.printer = QStringLiteral("二号机");
        second.name = QStringLiteral("0BADCAFE-3盘 - 支架.gcode.3mf");
        // Shares the first batch's printer and name but has an id of its own, so its tag does not
        // occur in them and it must yield nothing.
        BatchRecord idle = trackedBatch();
        idle.id = QUuid::createUuid();

        // The printers are listed in the opposite order to the batches, so a result in snapshot
        // order would fail the comparison.
        const auto result = BatchTracking::updates(
            live({printer(QStringLiteral("二号机"), {}, QStringLiteral("FAILED"), second.name),
                  printer(one, {}, running)}),
            {first, idle, second});
        const std::vector<BatchTracking::Update> expected{{first.id, BatchState::machineStarted},
                                                          {second.id, BatchState::machineFailed}};
        QCOMPARE(result, expected);
    }

    void applySetsStateAndTime_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("start") << BatchState::machineStarted;
        QTest::newRow("finish") << BatchState::machineFinished;
        QTest::newRow("fail") << BatchState::machineFailed;
    }

    void applySetsStateAndTime() {
        QFETCH(QString, state);
        ProductionBook book;
        book.batches = std::vector<BatchRecord>{trackedBatch()};
        const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

        // The return value is the number of updates that changed a batch, not the number passed
        // in.
        QCOMPARE(BatchTracking::apply(book, {{batchID, state}}, now), 1);

        const BatchRecord& batch = book.batches->front();
        QCOMPARE(batch.state, state);
        const double at = ReferenceDate::fromDateTime(now);
        // A start fills only machineStarted. A finish or failure fills only machineEnded and does
        // not invent a start time for a batch never seen running.
        if (state == BatchState::machineStarted) {
            QCOMPARE(batch.machineStarted, std::optional<double>(at));
            QVERIFY(!batch.machineEnded);
        } else {
            QCOMPARE(batch.machineEnded, std::optional<double>(at));
            QVERIFY(!batch.machineStarted);
        }
    }

    // Updates read from an older book meet a batch that moved on meanwhile.
    void applyKeepsWhatIsAlreadyRecorded() {
        const QDateTime first = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
        // Ten minutes apart, so a time overwritten by the second call would be noticed.
        const QDateTime later = first.addSecs(600);
        ProductionBook book;
        book.batches = std::vector<BatchRecord>{trackedBatch()};

        // Accepted between the observation and the write.
        book.batches->front().state = BatchState::accepted;
        // The update was valid when observed, but apply looks at the state now in the book and
        // leaves both state and end time alone.
        QCOMPARE(BatchTracking::apply(book, {{batchID, BatchState::machineFinished}}, first), 0);
        QCOMPARE(book.batches->front().state, BatchState::accepted);
        QVERIFY(!book.batches->front().machineEnded);

        // Running twice keeps the first start.
        book.batches->front().state = BatchState::opened;
        QCOMPARE(BatchTracking::apply(book, {{batchID, BatchState::machineStarted}}, first), 1);
        // The same update returns 1 and then 0, so a caller can tell from the count whether the
        // book changed.
        QCOMPARE(BatchTracking::apply(book, {{batchID, BatchState::machineStarted}}, later), 0);
        QCOMPARE(book.batches->front().machineStarted, ReferenceDate::fromDateTime(first));

        // Finish twice keeps the first end; a failure afterwards changes nothing.
        QCOMPARE(BatchTracking::apply(book, {{batchID, BatchState::machineFinished}}, first), 1);
        // A copy of the whole record, so the comparison below catches a change to any field, not
        // just to state and time.
        const BatchRecord ended = book.batches->front();
        QCOMPARE(
            BatchTracking::apply(
                book, {{batchID, BatchState::machineFinished}, {batchID, BatchState::machineFailed}}, later),
            0);
        QCOMPARE(book.batches->front(), ended);
        QCOMPARE(ended.machineEnded, ReferenceDate::fromDateTime(first));
        QCOMPARE(ended.state, BatchState::machineFinished);
    }

    // Two batches with one id: both updates land on the first, which takes
    // only what it still lacks; the second is never touched.
    void applyUsesTheFirstBatchOfAnId() {
        ProductionBook book;
        // Same id, different printer: the twin stays distinguishable, and a wrongly updated one
        // would show in the last comparison.
        BatchRecord twin = trackedBatch();
        twin.printer = QStringLiteral("二号机");
        book.batches = std::vector<BatchRecord>{trackedBatch(), twin};
        const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);

        const int changed = BatchTracking::apply(
            book, {{batchID, BatchState::machineStarted}, {batchID, BatchState::machineStarted}}, now);

        // The first update moves the first batch from opened to started; the second finds it
        // started and adds nothing. Had it gone on to the twin, the count would be 2.
        QCOMPARE(changed, 1);
        QCOMPARE(book.batches->at(0).state, BatchState::machineStarted);
        QCOMPARE(book.batches->at(1), twin);
    }

    void applyWithoutMatchingBatchesChangesNothing() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ProductionBook empty;
        QCOMPARE(BatchTracking::apply(empty, {{batchID, BatchState::machineFailed}}, now), 0);
        // A book without a batch list must stay without one; creating an empty list would already
        // alter the book.
        QVERIFY(!empty.batches);

        ProductionBook book;
        book.batches = std::vector<BatchRecord>{trackedBatch()};
        const ProductionBook before = book;
        // Two ways to miss: an id the book does not hold, and then a known id with a state that is
        // not one of the machine's three.
        QCOMPARE(BatchTracking::apply(book, {{QUuid::createUuid(), BatchState::machineFailed}}, now), 0);
        QCOMPARE(BatchTracking::apply(book, {{batchID, QStringLiteral("已验收")}}, now), 0);
        QCOMPARE(book, before);
    }
};

// No widgets are involved, so the guiless main lets this test run without a display.
QTEST_GUILESS_MAIN(BatchTrackingTest)
#include "tst_batchtracking.moc"
