/*
 * Checks when the print log upkeep of a workbench window removes an expired export receipt and
 * when it must leave the history file alone. Receipts are recorded straight into the fixture's
 * history, the window is opened with a short upkeep interval, and the outcome is read from the
 * bytes of history.json. The cases cover the first pass after a restore, an account the window
 * holds, one leased elsewhere, and one being transferred.
 */
#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/pageregistry.h"
#include "app/printlogupkeep.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "workbenchfixture.h"

#include <QSignalSpy>
#include <QtTest>

using AsyncTest::waitFor;

// The print log is tidied every few minutes, for the account this window
// holds and for no other.
class PrintLogUpkeepTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    // Built from the fixture's session and services, so cleanup() resets it first.
    std::unique_ptr<WorkbenchWindow> window;
    PageRegistry pages;
    const QUuid expired = QUuid::createUuid();
    const QUuid live = QUuid::createUuid();

    void openWindow() {
        window = std::make_unique<WorkbenchWindow>(*fixture->session, fixture->services(), pages);
        window->gate()->setReduceMotion(true);
        // With 40 ms between passes, several of them fit into the time a QTRY check waits.
        window->upkeep().setInterval(40);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->start();
    }

    // Two opened exports of ada's: one of an hour ago, one four days old
    // (recorded last, as of its own opening, so the store keeps both).
    void recordReceipts() {
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        QVERIFY(QDir().mkpath(ada.current()));
        for (const auto& [id, age] : {std::pair{live, 3600}, std::pair{expired, 4 * 24 * 3600}}) {
            ExportReceipt receipt;
            receipt.id = id;
            receipt.path =
                QStringLiteral("/tmp/") + id.toString(QUuid::WithoutBraces) + QStringLiteral(".gcode.3mf");
            receipt.profile = QStringLiteral("电控 RZT01");
            // Ages count back from the fixture's own time and not from the system clock; four days
            // are 345600 seconds.
            const QDateTime opened = fixture->now.addSecs(-age);
            QVERIFY(waitFor(fixture->history->recordOpen(receipt, QStringLiteral("ada"), opened)));
        }
    }

    // A file that cannot be opened reads as empty, and then holdsExpired() is false as well.
    QByteArray historyFile() const {
        QFile file(AccountFiles(QStringLiteral("ada"), fixture->root()).current() +
                   QStringLiteral("/history.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The ids are searched for in upper case without braces, while QUuid's own toString() gives
    // lower case.
    bool holdsExpired() const {
        return historyFile().contains(expired.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    }

private Q_SLOTS:
    void init() { fixture = std::make_unique<WorkbenchFixture>(); }

    void cleanup() {
        window.reset();
        fixture.reset();
    }

    void firstPassRightAfterRestore() {
        window = std::make_unique<WorkbenchWindow>(*fixture->session, fixture->services(), pages);
        // This test builds the window itself instead of calling openWindow(), so that the spy is
        // connected before start() and no early signal is missed.
        QSignalSpy passed(&window->upkeep(), &PrintLogUpkeep::passed);
        window->start();
        QVERIFY(!window->upkeep().running());
        QTRY_VERIFY(!fixture->session->restoring());
        QTRY_COMPARE(window->upkeep().passes(), 1);
        QVERIFY(window->upkeep().running());
        // Nobody is signed in: nothing is listed.
        AsyncTest::settle(100);
        QCOMPARE(passed.size(), 0);
    }

    void tidiesTheHeldAccount() {
        recordReceipts();
        // Shows that the receipt really was in the file; without this, a missing file would
        // satisfy the later check that it is gone.
        QVERIFY(holdsExpired());
        openWindow();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->holdsLease());
        QTRY_VERIFY(!holdsExpired());
        QVERIFY(historyFile().contains(live.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    }

    void leavesAnAccountItDoesNotHold() {
        recordReceipts();
        const QByteArray before = historyFile();
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        // Takes the account's lock before the window opens and keeps it until the test returns, so
        // the window's workspace reports an error instead of holding the lease.
        AccountLease otherCopy(ada.lockFile());
        openWindow();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->error());
        const int passes = window->upkeep().passes();
        // Counted from the present value, so three further passes must happen: from 2 it waits for
        // at least 5.
        QTRY_VERIFY(window->upkeep().passes() >= passes + 3);
        // Work already queued by those passes has to finish before the bytes are compared.
        fixture->history->waitForDone();
        QCOMPARE(historyFile(), before);
    }

    void waitsWhileTheAccountIsReplaced() {
        recordReceipts();
        openWindow();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->workspace());
        Workspace* workspace = window->accountWorkspace()->workspace();
        workspace->setTransferring(true);
        fixture->history->waitForDone();
        AsyncTest::settle(50);
        // A pass may have run before the transfer began; from now on none lists.
        recordReceipts();
        const QByteArray during = historyFile();
        const int passes = window->upkeep().passes();
        QTRY_VERIFY(window->upkeep().passes() >= passes + 3);
        fixture->history->waitForDone();
        QCOMPARE(historyFile(), during);

        workspace->setTransferring(false);
        // The same receipt goes once the transfer is over, which shows that the upkeep was only
        // waiting.
        QTRY_VERIFY(!holdsExpired());
    }
};

QTEST_MAIN(PrintLogUpkeepTest)
#include "tst_printlogupkeep.moc"
