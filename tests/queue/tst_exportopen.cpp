/*
 * Drives ExportRoad::openExport with an opening hook that records the URL instead of starting a
 * program. Each case stores one batch under the receipt's id, arranges what shall fail or wait,
 * then opens the receipt and looks at the recorded URLs, the print log, the batch state or the
 * workspace's error. init installs the hook before it builds the road from the same hooks. Errors
 * are read from the workspace, since waiting for openExport succeeds in the failing cases too.
 */
#include "app/workspace.h"
#include "data/batchrecord.h"
#include "data/printhistorystore.h"
#include "data/productionmodel.h"
#include "data/referencedate.h"
#include "exportfixture.h"
#include "queue/exportroad.h"
#include "support/asynctest.h"

#include <QPromise>
#include <QtTest>

namespace {

// Begins the error for a failed log write and for a failed batch mark alike; the reason follows on
// the next line.
const QString logFailure = QStringLiteral("文件已打开，写入切片日志失败。\n");

// Gives a future that is already finished, failed if a message is passed. A promise destroyed
// without finish would cancel its future.
QFuture<void> outcome(const std::optional<QString>& failure) {
    QPromise<void> promise;
    promise.start();
    if (failure)
        promise.setException(PlateError(*failure));
    promise.finish();
    return promise.future();
}

} // namespace

// "打开文件" of the export prompt: opening, the print log and the batch's
// "已打开" mark, each step only after the one before succeeded.
class ExportOpenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ExportFixture> fixture;
    QList<QUrl> opened;
    std::optional<QString> openFailure;
    ExportReceipt receipt;

    // Replaces the whole batch list, so batchState can read index 0. A failed QVERIFY leaves only
    // this helper, and the test goes on.
    void storeBatch(const QString& state) {
        BatchRecord batch;
        batch.id = receipt.id;
        batch.name = receipt.filename();
        batch.state = state;
        QVERIFY(fixture->change(
            [batch](ProductionBook& book) { book.batches = std::vector<BatchRecord>{batch}; }));
    }

    QString batchState() const { return fixture->batches().at(0).state; }

    // A read that fails or does not finish in time gives an empty list, the same as an empty log.
    std::vector<ExportReceipt> logged() {
        const auto listed = fixture->bench.history->list(QStringLiteral("ada"), fixture->bench.now);
        if (!AsyncTest::waitFor(listed) || AsyncTest::failureOf(listed))
            return {};
        return AsyncTest::finished(listed).result();
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<ExportFixture>(false);
        opened.clear();
        openFailure.reset();
        // openFailure is read at the call, so a test may set it after init.
        fixture->hooks.open = [this](const QUrl& file) {
            opened << file;
            return outcome(openFailure);
        };
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
        receipt = ExportReceipt(QUuid::createUuid(),
                                fixture->destination(QStringLiteral("batch.gcode.3mf")).toLocalFile(),
                                ReferenceDate::fromDateTime(fixture->bench.now), QStringLiteral("电控 RZT01"),
                                2, {ExportReceipt::Item(1, QStringLiteral("bracket"), 1, 3)});
    }
    void cleanup() { fixture.reset(); }

    void opensLogsAndMarks_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("exported") << BatchState::exported << BatchState::opened;
        // A batch further along than exported must not be set back to opened.
        QTest::newRow("machine started stays") << BatchState::machineStarted << BatchState::machineStarted;
        QTest::newRow("already opened") << BatchState::opened << BatchState::opened;
    }

    void opensLogsAndMarks() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        storeBatch(before);
        QVERIFY(AsyncTest::waitFor(fixture->road->openExport(receipt)));
        QCOMPARE(opened, QList<QUrl>{receipt.url()});
        const std::vector<ExportReceipt> log = logged();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log.front().id, receipt.id);
        // Exact equality needs the entry stamped with the fixture's time, not the system clock.
        QCOMPARE(log.front().openedAt,
                 std::optional<double>(ReferenceDate::fromDateTime(fixture->bench.now)));
        QCOMPARE(batchState(), after);
        QVERIFY(!fixture->workspace->showError());
    }

    void withoutTicketNothingHappens() {
        storeBatch(BatchState::exported);
        QVERIFY(fixture->bench.signOut());
        QVERIFY(AsyncTest::waitFor(fixture->road->openExport(receipt)));
        QVERIFY(opened.isEmpty());
        QVERIFY(logged().empty());
        QCOMPARE(batchState(), BatchState::exported);
    }

    void openFailureLogsNothing() {
        storeBatch(BatchState::exported);
        openFailure = QStringLiteral("所选应用已移走，请在换盘设置中重新选择。");
        QVERIFY(AsyncTest::waitFor(fixture->road->openExport(receipt)));
        // The hook's message arrives unchanged, without the logFailure prefix.
        QCOMPARE(fixture->workspace->errorText(), openFailure);
        QVERIFY(fixture->workspace->showError());
        QVERIFY(logged().empty());
        QCOMPARE(batchState(), BatchState::exported);
    }

    // A print log that cannot be read or written: the batch keeps its state.
    void logWriteFailure() {
        storeBatch(BatchState::exported);
        // A directory at the log's path cannot be used as a file, whatever the user's permissions.
        QVERIFY(QDir().mkpath(fixture->current() + QStringLiteral("/history.json")));
        QVERIFY(AsyncTest::waitFor(fixture->road->openExport(receipt)));
        QCOMPARE(opened.size(), 1);
        const QString error = fixture->workspace->errorText().value_or(QString());
        QVERIFY2(error.startsWith(logFailure) && error.size() > logFailure.size(), qPrintable(error));
        QCOMPARE(batchState(), BatchState::exported);
    }

    void markFailureKeepsTheLog() {
        storeBatch(BatchState::exported);
        // Set after storeBatch, whose own save has to succeed.
        fixture->store->setFailing(true);
        QVERIFY(AsyncTest::waitFor(fixture->road->openExport(receipt)));
        QCOMPARE(fixture->workspace->errorText(),
                 std::optional<QString>(logFailure + QStringLiteral("磁盘写入失败。")));
        QCOMPARE(logged().size(), std::size_t(1));
        QCOMPARE(batchState(), BatchState::exported);
    }

    // Another save still running: the mark waits for it instead of failing.
    void markWaitsForAnotherSave() {
        storeBatch(BatchState::exported);
        // Held only once storeBatch has saved; the foreign change then starts first and stays
        // pending until release.
        fixture->store->hold();
        ProductionPlan plan;
        plan.printer = QStringLiteral("一号机");
        const QFuture<void> foreign = fixture->workspace->production().change(
            QStringLiteral("ada"), [plan](ProductionBook& book) { book.plans.push_back(plan); });
        const QFuture<void> opening = fixture->road->openExport(receipt);
        // The log entry shows that opening has got past the log, so the unfinished future below
        // means it is waiting for the mark.
        QTRY_COMPARE(logged().size(), std::size_t(1));
        QVERIFY(!opening.isFinished());
        fixture->store->release();
        QVERIFY(AsyncTest::waitFor(foreign));
        QVERIFY(AsyncTest::waitFor(opening));
        QVERIFY(!fixture->workspace->showError());
        QCOMPARE(batchState(), BatchState::opened);
        // Both changes have to survive: the foreign plan and the opened mark, neither overwriting
        // the other.
        QCOMPARE(fixture->workspace->production().book().plans.size(), std::size_t(1));
    }
};

QTEST_MAIN(ExportOpenTest)
#include "tst_exportopen.moc"
