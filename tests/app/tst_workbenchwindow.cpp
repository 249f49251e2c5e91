/*
 * Checks how the window moves between the sign-in form and an account as the session's ticket
 * comes and goes, and when the account's lock file is taken and let go. The lock is watched from
 * outside: lockIsFree() tries to take a lease of its own, and a refusal is compared with the text
 * of lockRefused(). HeldProductionStore stretches a read across a sign-out, which leaves the lock
 * with the window's keeper until the read has ended. openWindow() takes the services as an
 * argument, so a test can replace the data root or the production store before the window is
 * built.
 */
#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/leasekeeper.h"
#include "app/pageregistry.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "data/productionmodel.h"
#include "support/testsupport.h"
#include "workbenchfixture.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include <atomic>

using AsyncTest::waitFor;

namespace {

// A production store whose reads can be held, to keep a store call running
// across a sign-out.
class HeldProductionStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    // Blocked reads are let go first, or waitForDone() would wait for them without end. Both steps
    // belong in this destructor, since readNow() uses the members below, which no longer exist
    // when the base destructor runs.
    ~HeldProductionStore() override {
        release();
        waitForDone();
    }
    void hold() { m_held = true; }
    // The exchange lets only the first release after a hold add permits, so the destructor may
    // call it again without effect. The 1000 permits are far more than the reads a test blocks; a
    // read that starts later sees m_held false and skips the gate.
    void release() {
        if (m_held.exchange(false))
            m_gate.release(1000);
    }
    // Counts the reads that have reached the gate and is not lowered afterwards, so a test can
    // wait for 1 and know that a read has begun.
    std::atomic<int> waiting{0};

protected:
    // Blocks the thread it runs on until release(), then reads as usual, so the result is late but
    // unchanged.
    ProductionBook readNow(const QString& user) override {
        if (m_held) {
            ++waiting;
            m_gate.acquire();
        }
        return ProductionStore::readNow(user);
    }

private:
    // Atomic, because the test's thread sets it while a read may be checking it on another.
    std::atomic<bool> m_held{false};
    QSemaphore m_gate;
};

// The exact refusal for a lock held elsewhere; tests use it to tell that case from other failures
// to open an account.
QString lockRefused() {
    return QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。");
}

// Whether another holder could take the account's lock now.
bool lockIsFree(const AccountFiles& files) {
    // The lease lives only inside the lambda, so a successful try gives the lock straight back.
    // Any failure counts as not free, so the account's folder must already exist.
    return TestSupport::failure([&] { AccountLease lease(files.lockFile()); }).isEmpty();
}

} // namespace

// The window's root: the sign-in form without a ticket, else the account
// behind its lock.
class WorkbenchWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    std::unique_ptr<WorkbenchWindow> window;
    PageRegistry pages;

    void openWindow(const AccountServices& services) {
        window = std::make_unique<WorkbenchWindow>(*fixture->session, services, pages);
        window->gate()->setReduceMotion(true);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->start();
        QTRY_VERIFY(!fixture->session->restoring());
    }

    AccountWorkspace* opened() const { return window->accountWorkspace(); }

    // Polls for the lease, then expects the workspace to be there at once.
    void waitUntilOpen() {
        QTRY_VERIFY(opened() && opened()->holdsLease());
        QVERIFY(opened()->workspace());
    }

private Q_SLOTS:
    void init() { fixture = std::make_unique<WorkbenchFixture>(); }

    void cleanup() {
        // Goes before the session and services it was built on.
        window.reset();
        fixture.reset();
    }

    void windowSettings() {
        openWindow(fixture->services());
        QCOMPARE(window->windowTitle(), QStringLiteral("打印工作台"));
        QCOMPARE(window->minimumSize(), QSize(900, 660));
        // Larger than the minimum of 900 by 660, so the minimum does not alter the opening size.
        QCOMPARE(window->size(), QSize(1080, 745));
        QCOMPARE(window->font().pixelSize(), 15);
    }

    void followsTheTicket() {
        openWindow(fixture->services());
        QVERIFY(!opened());
        QVERIFY(window->gate()->isVisible());

        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        waitUntilOpen();
        // A QPointer turns null when its object is deleted, so the wait after the sign-out proves
        // that the workspace is destroyed and not just hidden.
        QPointer<AccountWorkspace> first = opened();
        QCOMPARE(first->user(), QStringLiteral("ada"));
        QVERIFY(!window->gate()->isVisible());

        QVERIFY(fixture->signOut());
        QTRY_VERIFY(!first);
        QVERIFY(window->gate()->isVisible());
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        // Polled, because the lock may be let go a little later than the workspace disappears.
        QTRY_VERIFY(lockIsFree(ada));

        // The same name again: a new account workspace with a new lock.
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        waitUntilOpen();
        QPointer<AccountWorkspace> second = opened();
        QVERIFY(!lockIsFree(ada));

        // Another user replaces it, and ada's lock goes.
        QVERIFY(fixture->signIn(QStringLiteral("bob")));
        QTRY_VERIFY(!second);
        waitUntilOpen();
        QCOMPARE(opened()->user(), QStringLiteral("bob"));
        QTRY_VERIFY(lockIsFree(ada));
        QVERIFY(!lockIsFree(AccountFiles(QStringLiteral("bob"), fixture->root())));
    }

    void lockHeldByAnotherProgram() {
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        // The folder has to exist before flock can create the lock file in it.
        QVERIFY(QDir().mkpath(ada.home()));
        QProcess holder;
        // -o: only flock itself holds the lock, so ending it frees the account.
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-o"), ada.lockFile(),
                                               QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        // waitForStarted() says only that the process runs; the lock is taken a moment later, so
        // the test waits until it is refused.
        QTRY_VERIFY(!lockIsFree(ada));

        openWindow(fixture->services());
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(opened() && opened()->error());
        QCOMPARE(*opened()->error(), lockRefused());
        auto* message = opened()->findChild<QLabel*>(QStringLiteral("error"));
        QTRY_VERIFY(message->isVisible());
        QCOMPARE(message->text(), lockRefused());
        // Nothing of the account was made while it was refused.
        QVERIFY(!QFileInfo::exists(ada.current()));

        holder.kill();
        QVERIFY(holder.waitForFinished());
        opened()->findChild<QPushButton*>(QStringLiteral("retry"))->click();
        // Checked without waiting: the retry has to take the lock within the click.
        QVERIFY(opened()->holdsLease());
        QVERIFY(opened()->workspaceView()->isVisible());
    }

    void uncreatableFolderThenSignOut() {
        // An ordinary file stands where a parent folder would be needed, so creating the data
        // folder fails whatever rights the test runs with.
        QFile blocker(fixture->root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AccountServices services = fixture->services();
        services.dataRoot = blocker.fileName() + QStringLiteral("/Zarvo");
        openWindow(services);
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(opened() && opened()->error());
        QVERIFY(!opened()->error()->isEmpty());
        // The message must be about the folder; the text for a lock in use would send the user
        // looking for another window.
        QVERIFY(*opened()->error() != lockRefused());

        opened()->findChild<QPushButton*>(QStringLiteral("signOut"))->click();
        QTRY_VERIFY(!fixture->session->ticket());
        QTRY_VERIFY(!opened());
        QVERIFY(window->gate()->isVisible());
    }

    // Signing out must not free the lock while a store call still runs, or another program could
    // open the same data in the middle of it.
    void lockOutlivesStoreCallsAfterSignOut() {
        auto held =
            std::make_unique<HeldProductionStore>(fixture->root() + QStringLiteral("/Accounts"), true);
        AccountServices services = fixture->services();
        services.production = held.get();
        openWindow(services);
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());

        // Closed before the sign-in, so that the account's first read is caught.
        held->hold();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(opened() && opened()->holdsLease());
        QTRY_COMPARE(held->waiting.load(), 1); // the book's read is under way

        QVERIFY(fixture->signOut());
        QTRY_VERIFY(!opened());
        QVERIFY(window->keeper().holds(ada.key()));
        // Gives a lock that is let go too early time to show itself.
        AsyncTest::settle(200);
        QCOMPARE(TestSupport::failure([&] { AccountLease lease(ada.lockFile()); }), lockRefused());

        // Signing in again waits for the lock instead of refusing.
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(opened());
        AsyncTest::settle(200);
        // Neither a lease nor an error: the new workspace is waiting for the lock that the keeper
        // still has.
        QVERIFY(!opened()->holdsLease());
        QVERIFY(!opened()->error());

        held->release();
        waitUntilOpen();
        // The keeper has given the lock up, and the new workspace now holds it.
        QVERIFY(!window->keeper().holds(ada.key()));
        // The local store is destroyed when the test returns, before cleanup() runs, so the window
        // that uses it has to go here.
        window.reset();
    }

    void screenshots() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the window as pictures");
        openWindow(fixture->services());
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        waitUntilOpen();
        opened()->workspace()->setPage(WorkspacePage::Queue);
        opened()->workspace()->setDropTarget(true);
        QTest::qWait(200);
        QVERIFY(window->grab().save(folder + QStringLiteral("/workbench-window.png")));
        // Closes the window so that ada's lock can be taken by the lease below, which then causes
        // the refusal for the second picture.
        window.reset();
        QVERIFY(fixture->signOut());

        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        AccountLease other(ada.lockFile());
        openWindow(fixture->services());
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(opened() && opened()->error());
        QTest::qWait(200);
        QVERIFY(window->grab().save(folder + QStringLiteral("/workbench-locked.png")));
    }
};

QTEST_MAIN(WorkbenchWindowTest)
#include "tst_workbenchwindow.moc"
