/*
 * Tests a Workspace built directly on a signed-in session, without the window and its account
 * lock, and puts a WorkspaceView over it where the display matters. makeWorkspace() answers the
 * restore question with no and notes what was still requested at that moment, so a hand-over can
 * be seen without a restore running. Starting loads the production data, restores the queue's
 * draft, offers a pending package and then asks for the status, so tests that need the later steps
 * wait for draftReady(). Page views come from factories in a PageRegistry and are built when their
 * page is shown.
 */
#include "account/monitormodel.h"
#include "app/pageregistry.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "data/productionmodel.h"
#include "look/pagecontext.h"
#include "queue/printqueue.h"
#include "workbenchfixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

using AsyncTest::waitFor;

namespace {
const QString status = QStringLiteral("desktop/v1/status");
}

// The main window's model: its lifecycle, the package hand-over, the file
// drop rule and the page host.
class WorkspaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;

    // Packages the window asked to restore (the confirmation is declined).
    QList<std::optional<QUrl>> asked;

    // Returns a workspace that has not been started, so a test can set the page, the prompts or a
    // request before start().
    std::unique_ptr<Workspace> makeWorkspace() {
        auto workspace =
            std::make_unique<Workspace>(*fixture->session, QStringLiteral("ada"), fixture->services());
        // Short enough for several refreshes to fit into the waits of 300 used below.
        workspace->setRefreshInterval(50);
        TransferPrompts prompts;
        // The lambda is stored in the workspace it points to, so a plain pointer is enough; it
        // stays valid when the unique_ptr is handed to the caller.
        Workspace* raw = workspace.get();
        prompts.confirmRestore = [this, raw] {
            // Records the request as it stands when the question is asked, so an empty entry means
            // that it had already been cleared.
            asked.append(raw->account().requestedPackage());
            // The promise is finished before its future is returned, so the answer no is there at
            // once and no dialog is needed.
            QPromise<bool> promise;
            promise.start();
            promise.addResult(false);
            promise.finish();
            return promise.future();
        };
        workspace->setTransferPrompts(prompts);
        return workspace;
    }

    // Counts from the start of the test, as the fixture is new each time and the log is not
    // cleared here.
    int statusRequests() const { return fixture->service.requestsTo(status).size(); }

private Q_SLOTS:
    void init() {
        asked.clear();
        fixture = std::make_unique<WorkbenchFixture>();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        // A Workspace is built here without the window's account opening, so the account's data
        // folder is made by hand.
        QVERIFY(QDir().mkpath(AccountFiles(QStringLiteral("ada"), fixture->root()).current()));
    }

    void cleanup() { fixture.reset(); }

    void lifecycleRunsInOrder() {
        auto workspace = makeWorkspace();
        QStringList steps;
        // Connected before start(), so that no step of the start-up is missed.
        connect(&workspace->production(), &ProductionModel::readyChanged, this, [&] { steps << "loaded"; });
        connect(&workspace->queue(), &PrintQueue::draftReadyChanged, this, [&] { steps << "restored"; });
        TransferPrompts prompts;
        // Replaces the prompts from makeWorkspace(), so this test writes the question into steps
        // and leaves asked empty.
        prompts.confirmRestore = [&] {
            steps << "package";
            QPromise<bool> promise;
            promise.start();
            promise.addResult(false);
            promise.finish();
            return promise.future();
        };
        workspace->setTransferPrompts(prompts);
        connect(&fixture->service, &ServiceStandIn::requestLogged, this, [&](const QString& path) {
            if (path == status)
                steps << "status";
        });
        // Requested before the start, so the package has to wait until the draft is restored
        // instead of being offered at once.
        fixture->session->setRequestedPackage(QUrl::fromLocalFile(QStringLiteral("/tmp/a.zarvo")));
        // On the Monitor page, where a workspace begins, no status request would follow.
        workspace->setPage(WorkspacePage::Queue);
        workspace->start();
        QTRY_VERIFY(steps.contains("status"));
        // Only the first four entries are compared, since the refresh goes on and may add more
        // status entries.
        QCOMPARE(steps.mid(0, 4), (QStringList{"loaded", "restored", "package", "status"}));
        QVERIFY(!fixture->session->requestedPackage());
    }

    void refreshesOnlyOffTheMonitorPage() {
        auto workspace = makeWorkspace();
        QCOMPARE(workspace->page(), WorkspacePage::Monitor);
        workspace->start();
        QTRY_VERIFY(workspace->queue().draftReady());
        QTest::qWait(300);
        // No request, although the loop is still scheduled: on this page a turn is skipped, not
        // cancelled, so leaving the page needs no restart.
        QCOMPARE(statusRequests(), 0);
        QVERIFY(workspace->refreshScheduled()); // the loop keeps going

        workspace->setPage(WorkspacePage::Library);
        // Two requests show a repeating refresh, not just one sent by the page change.
        QTRY_VERIFY(statusRequests() >= 2);
        QTRY_VERIFY(workspace->monitor().snapshot().has_value());

        workspace->setPage(WorkspacePage::Monitor);
        // A refresh already under way may still finish after the page change, so the count is
        // taken once the monitor is idle.
        QTRY_VERIFY(!workspace->monitor().busy());
        const int seen = statusRequests();
        QTest::qWait(300);
        QCOMPARE(statusRequests(), seen);
    }

    void packageHandOver_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("taken");
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("busy") << "busy" << false;
        QTest::newRow("draft not restored") << "draft" << false;
        QTest::newRow("nothing requested") << "none" << false;
    }

    void packageHandOver() {
        QFETCH(QString, situation);
        QFETCH(bool, taken);
        auto workspace = makeWorkspace();
        // The draft row leaves the workspace unstarted, so its draft stays unrestored while the
        // package arrives.
        if (situation != "draft") {
            workspace->start();
            QTRY_VERIFY(workspace->queue().draftReady());
            // Starting without a request must not ask anything.
            QCOMPARE(asked.size(), 0);
        }
        if (situation == "busy")
            workspace->setBusy(true, QStringLiteral("正在导出…"));
        const QUrl package = QUrl::fromLocalFile(QStringLiteral("/tmp/资料.zarvo"));
        if (situation != "none")
            fixture->session->setRequestedPackage(package);
        // In the idle row, setting the request has already handed it over, so this call must find
        // nothing more and asked stays at 1. In the busy and draft rows it must refuse.
        workspace->receivePackage();
        // Taken: the request is cleared before the restore is confirmed.
        QCOMPARE(asked.size(), taken ? 1 : 0);
        if (taken)
            QVERIFY(!asked.at(0));
        // A refused package stays requested: busy gives true, idle gives false because it was
        // taken, and none gives false because nothing was set.
        QCOMPARE(fixture->session->requestedPackage().has_value(), !taken && situation != "none");
    }

    // The request is looked at when its value changes and when a workspace starts; the end of a
    // busy spell does not trigger it.
    void pendingPackageIsTakenOnlyWhenTheRequestChanges() {
        auto workspace = makeWorkspace();
        workspace->start();
        QTRY_VERIFY(workspace->queue().draftReady());
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.zarvo"));
        workspace->setBusy(true);
        fixture->session->setRequestedPackage(first);
        workspace->setBusy(false);
        QCOMPARE(asked.size(), 0);
        // Opening the same file again sets the same value: not taken.
        fixture->session->setRequestedPackage(first);
        QCOMPARE(asked.size(), 0);
        QCOMPARE(fixture->session->requestedPackage(), std::optional<QUrl>(first));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/second.zarvo"));
        // A different value counts as a change, and the workspace is idle now, so the second file
        // is offered and the first, which it replaced, is not.
        fixture->session->setRequestedPackage(second);
        QCOMPARE(asked.size(), 1);
        QVERIFY(!fixture->session->requestedPackage());
        // A new window of the account takes what is still pending at its start.
        workspace->setBusy(true);
        // The request was empty again, so this is a change, but the busy workspace leaves it
        // pending.
        fixture->session->setRequestedPackage(first);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(fixture->session->requestedPackage(), std::optional<QUrl>(first));
        // Both workspaces share the session. The first is still busy, so the new one takes the
        // request during its start.
        auto next = makeWorkspace();
        next->start();
        QTRY_COMPARE(asked.size(), 2);
        QVERIFY(!fixture->session->requestedPackage());
    }

    void dropRule_data() {
        QTest::addColumn<WorkspacePage>("page");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        const QList<QUrl> local{QUrl::fromLocalFile(QStringLiteral("/tmp/a.3mf")),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/b.3mf"))};
        // One remote address among local files refuses the whole list; the local file is not taken
        // alone.
        const QList<QUrl> mixed{QUrl::fromLocalFile(QStringLiteral("/tmp/a.3mf")),
                                QUrl(QStringLiteral("https://example.org/b.3mf"))};
        QTest::newRow("queue, idle, local") << WorkspacePage::Queue << false << local << true;
        QTest::newRow("queue, busy, local") << WorkspacePage::Queue << true << local << false;
        QTest::newRow("queue, idle, remote") << WorkspacePage::Queue << false << mixed << false;
        // An empty list is refused as well, although it contains no remote address.
        QTest::newRow("queue, idle, nothing") << WorkspacePage::Queue << false << QList<QUrl>() << false;
        QTest::newRow("library, idle, local") << WorkspacePage::Library << false << local << false;
        QTest::newRow("monitor, idle, local") << WorkspacePage::Monitor << false << local << false;
    }

    void dropRule() {
        QFETCH(WorkspacePage, page);
        QFETCH(bool, busy);
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        auto workspace = makeWorkspace();
        workspace->setPage(page);
        workspace->setBusy(busy);
        QCOMPARE(workspace->acceptsDrop(urls), accepted);
        // drop() applies the rule itself and reports the outcome, so it must agree with
        // acceptsDrop() even for a caller that did not ask first.
        QCOMPARE(workspace->drop(urls), accepted);
    }

    // The highlight needs three things at once: a drop target, the Queue page and an idle
    // workspace. Each is switched in turn, and the view must follow at once, without waiting.
    void highlightOnlyOnTheIdleQueuePage() {
        auto workspace = makeWorkspace();
        PageRegistry pages;
        WorkspaceView view(*workspace, pages);
        view.resize(1080, 745);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        workspace->setDropTarget(true);
        QVERIFY(!view.highlightShown()); // monitor page
        // The drop target set on the Monitor page is still in force, so the page change alone
        // brings the highlight up.
        workspace->setPage(WorkspacePage::Queue);
        QVERIFY(view.highlightShown());
        workspace->setBusy(true);
        QVERIFY(!view.highlightShown());
        workspace->setBusy(false);
        QVERIFY(view.highlightShown());
        workspace->setDropTarget(false);
        QVERIFY(!view.highlightShown());
        // The highlight never takes the pointer.
        QVERIFY(view.findChild<QWidget*>(QStringLiteral("dropHighlight"))
                    ->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // The plan's printer is the operator's own text: the confirmation shows
    // it as typed, and a link in it is neither rendered nor opened.
    void planConfirmationShowsThePrinterAsText() {
        auto workspace = makeWorkspace();
        PageRegistry pages;
        WorkspaceView view(*workspace, pages);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Plate plate;
        plate.source = QUrl::fromLocalFile(QStringLiteral("/plates/a.3mf"));
        plate.number = 1;
        // Gives the queue a plate before the plan is handed over; the plan then stays pending and
        // the view asks about it.
        workspace->queue().appendToQueue({plate});
        ProductionPlan plan;
        plan.printer = QStringLiteral("<a href=\"https://example.invalid/\">一号机</a>");
        workspace->queue().handOver(plan);
        QVERIFY(workspace->queue().pendingPlan());
        auto* box = view.findChild<QMessageBox*>();
        QVERIFY(box);
        QVERIFY(box->informativeText().contains(plan.printer));
        // Covers the main text. QMessageBox shows the informative text in a label of its own,
        // which therefore has to be checked separately below.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The object name comes from inside Qt, so the check for null guards against a Qt that
        // names the label differently.
        auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QVERIFY(!informative->openExternalLinks());
    }

    void pageViewLivesWhileItsPageShows() {
        auto workspace = makeWorkspace();
        PageRegistry pages;
        int built = 0;
        QString ticketUser;
        // The counter and the user name are written by the factory, so they change only when a
        // page is built, not when it is merely shown.
        pages.add(WorkspacePage::Library, [&](PageContext& context, QWidget* parent) {
            ++built;
            ticketUser = context.ticketUser();
            auto* view = new QWidget(parent);
            view->setObjectName(QStringLiteral("libraryView"));
            return view;
        });
        WorkspaceView view(*workspace, pages);
        // The view opens on the Monitor page, for which nothing is registered, so the Library
        // factory has not run.
        QCOMPARE(built, 0);
        workspace->setPage(WorkspacePage::Library);
        QCOMPARE(built, 1);
        QCOMPARE(ticketUser, QStringLiteral("ada"));
        QPointer<QWidget> library = view.pageView();
        QPointer<PageContext> context = view.pageContext();
        QCOMPARE(library->objectName(), QStringLiteral("libraryView"));

        workspace->setPage(WorkspacePage::Queue);
        // Checked straight after the page change, so the view and its context must be deleted
        // directly and not in a later turn of the event loop.
        QVERIFY(!library);
        QVERIFY(!context);
        workspace->setPage(WorkspacePage::Library);
        // Coming back builds a new view; the old one is not kept for reuse.
        QCOMPARE(built, 2);

        // Built while nobody is signed in, a page gets the empty user name.
        QVERIFY(fixture->signOut());
        // The user name is read during building, so the page has to be left and entered again to
        // see the effect of the sign-out.
        workspace->setPage(WorkspacePage::Queue);
        workspace->setPage(WorkspacePage::Library);
        QCOMPARE(ticketUser, QString());
    }

    void pageCallbacksReachTheWindow() {
        auto workspace = makeWorkspace();
        PageRegistry pages;
        // Points to the context of the page built last. An earlier context is deleted with its
        // page, so calls after a page change have to go through the new value.
        PageContext* given = nullptr;
        const auto remember = [&](PageContext& context, QWidget* parent) {
            given = &context;
            return new QWidget(parent);
        };
        pages.add(WorkspacePage::Products, remember);
        pages.add(WorkspacePage::Planning, remember);
        pages.add(WorkspacePage::Monitor, remember);
        WorkspaceView view(*workspace, pages);

        workspace->setPage(WorkspacePage::Products);
        const QUuid product = QUuid::createUuid();
        // Changes the page from within the call, so by the next line given is already the Planning
        // page's context, and the product must be readable there.
        given->planProduct(product);
        QCOMPARE(workspace->page(), WorkspacePage::Planning);
        QCOMPARE(given->requestedProduct(), std::optional<QUuid>(product));
        // Clearing the product through the context must reach the workspace, as the page has no
        // copy of its own to clear.
        given->setRequestedProduct(std::nullopt);
        QVERIFY(!workspace->requestedProduct());
        given->showProducts();
        QCOMPARE(workspace->page(), WorkspacePage::Products);

        workspace->setPage(WorkspacePage::Monitor);
        given->bind();
        QVERIFY(workspace->showBinding());
        // Attached before the change, so that exactly one signal is counted for it.
        QSignalSpy unbinding(given, &PageContext::unbindingChanged);
        workspace->setUnbinding(true);
        QCOMPARE(unbinding.size(), 1);
        QVERIFY(given->unbinding());
    }
};

QTEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
