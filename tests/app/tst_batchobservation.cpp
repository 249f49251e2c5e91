/*
 * Runs a real Workspace over a production store that can be told to fail, and feeds it monitor
 * snapshots as the window would. Before each test, init saves one batch and loads it into the
 * workspace; the test then calls observe and reads the outcome from the loaded book, the store's
 * write count and the alert flag. Recording happens asynchronously, so expected changes are polled
 * for, while expected silence is checked after a short settling time.
 */
#include "app/workspace.h"
#include "data/productionmodel.h"
#include "data/referencedate.h"
#include "workbenchfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <atomic>

using AsyncTest::waitFor;

namespace {

// A production store whose writes can be made to fail or to wait.
class ScriptedProductionStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    // Waiting here, not only in the base class, lets pending writes finish while this class's
    // override and counters still exist.
    ~ScriptedProductionStore() override { waitForDone(); }
    // Atomic, so a test can switch it without a lock whichever thread runs writeNow.
    std::atomic<bool> failWrites{false};
    std::atomic<int> writes{0};

protected:
    // Counts the attempt before it can throw, so refused writes show up in the total as well.
    void writeNow(const ProductionBook& book, const QString& user) override {
        ++writes;
        if (failWrites)
            throw PlateError(QStringLiteral("磁盘已满。"));
        ProductionStore::writeNow(book, user);
    }
};

// Builds the snapshot through fromJson, so the tests also depend on the monitor's JSON keys. Name
// and device ID are the ones init gives the batch; only state and file differ between calls.
MonitorSnapshot snapshotWith(const QString& state, const QString& fileName) {
    QJsonObject printer{{QStringLiteral("name"), QStringLiteral("A1 一号")},
                        {QStringLiteral("deviceID"), QStringLiteral("DEV1")},
                        {QStringLiteral("state"), state},
                        {QStringLiteral("fileName"), fileName}};
    return MonitorSnapshot::fromJson(
        QJsonObject{{QStringLiteral("live"), true}, {QStringLiteral("printers"), QJsonArray{printer}}});
}

} // namespace

// The window hands each monitor snapshot to batch tracking and reports a
// failed write once, never a change it merely had to pass over.
class BatchObservationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    std::unique_ptr<ScriptedProductionStore> store;
    std::unique_ptr<Workspace> workspace;
    BatchRecord batch;

    // An id beginning 3f2a9c1e gives "3F2A9C1E-3盘.gcode.3mf". The batch's name and the reported
    // job both come from here, so they carry the same tag.
    QString jobName() const {
        return batch.id.toString(QUuid::WithoutBraces).toUpper().left(8) + "-3盘.gcode.3mf";
    }

    // Needs a loaded book with at least one batch, which init guarantees.
    const BatchRecord& stored() const { return workspace->production().book().batches->front(); }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<WorkbenchFixture>();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QVERIFY(QDir().mkpath(AccountFiles(QStringLiteral("ada"), fixture->root()).current()));
        store =
            std::make_unique<ScriptedProductionStore>(fixture->root() + QStringLiteral("/Accounts"), true);
        batch.printer = QStringLiteral("A1 一号");
        batch.deviceID = QStringLiteral("DEV1");
        batch.name = jobName();
        batch.rows = {QueueDraft::Row(QUuid::createUuid(), 1, 3)};
        ProductionBook book;
        book.batches = std::vector<BatchRecord>{batch};
        QVERIFY(waitFor(store->write(book, QStringLiteral("ada"))));
        // The seeding write above was counted too; resetting lets the tests count only what
        // observe causes.
        store->writes = 0;

        AccountServices services = fixture->services();
        services.production = store.get();
        workspace = std::make_unique<Workspace>(*fixture->session, QStringLiteral("ada"), services);
        QVERIFY(waitFor(workspace->production().load(QStringLiteral("ada"))));
        QVERIFY(workspace->production().ready());
    }

    void cleanup() {
        // Reverse order of creation: the workspace uses the store and the fixture's session, so it
        // has to go first.
        workspace.reset();
        store.reset();
        fixture.reset();
    }

    void marksTheBatchStarted() {
        workspace->observe(snapshotWith(QStringLiteral("RUNNING"), jobName()));
        QTRY_COMPARE(stored().state, BatchState::machineStarted);
        // The expected start is the fixture's clock, not the wall clock, which makes an exact
        // comparison possible.
        QCOMPARE(stored().machineStarted, std::optional<double>(ReferenceDate::fromDateTime(fixture->now)));
        QVERIFY(!workspace->showError());
    }

    void nothingDuringATransfer() {
        workspace->setTransferring(true);
        workspace->observe(snapshotWith(QStringLiteral("FINISH"), jobName()));
        // Leaves time for an unwanted write to show itself before the count is checked.
        AsyncTest::settle(100);
        QCOMPARE(store->writes.load(), 0);
        QCOMPARE(stored().state, BatchState::exported);
    }

    void aSnapshotDuringASaveIsPassedOverSilently() {
        // Another change is being written.
        QFuture<void> other = workspace->production().change(QStringLiteral("ada"), [](ProductionBook&) {});
        // The empty change alters nothing but keeps the model saving, so the snapshot below really
        // arrives during a save.
        QVERIFY(workspace->production().saving());
        workspace->observe(snapshotWith(QStringLiteral("FINISH"), jobName()));
        QVERIFY(waitFor(other));
        AsyncTest::settle(50);
        QVERIFY(!workspace->showError());
        QCOMPARE(stored().state, BatchState::exported);
        // The next snapshot brings the same news and it is recorded.
        workspace->observe(snapshotWith(QStringLiteral("FINISH"), jobName()));
        QTRY_COMPARE(stored().state, BatchState::machineFinished);
    }

    void aFailingStoreIsReportedOnce() {
        store->failWrites = true;
        workspace->observe(snapshotWith(QStringLiteral("RUNNING"), jobName()));
        QTRY_VERIFY(workspace->showError());
        QCOMPARE(workspace->errorText(), std::optional<QString>(QStringLiteral("磁盘已满。")));
        workspace->setShowError(false);
        workspace->observe(snapshotWith(QStringLiteral("RUNNING"), jobName()));
        // A second attempt proves the snapshot was acted on, so the missing alert means a
        // suppressed repeat and not a skipped write.
        QTRY_COMPARE(store->writes.load(), 2);
        AsyncTest::settle(50);
        QVERIFY(!workspace->showError());

        // Once a write succeeds, a later failure is worth an alert again.
        store->failWrites = false;
        workspace->observe(snapshotWith(QStringLiteral("RUNNING"), jobName()));
        QTRY_COMPARE(stored().state, BatchState::machineStarted);
        store->failWrites = true;
        // FAILED, because the batch has already started: another RUNNING would yield no update,
        // and so no write that could fail.
        workspace->observe(snapshotWith(QStringLiteral("FAILED"), jobName()));
        QTRY_VERIFY(workspace->showError());
    }
};

QTEST_MAIN(BatchObservationTest)
#include "tst_batchobservation.moc"
