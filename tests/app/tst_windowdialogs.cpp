#include "account/monitormodel.h"
#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/navigationbar.h"
#include "app/pageregistry.h"
#include "app/recoverycodesheet.h"
#include "app/titlebar.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "data/usertext.h"
#include "look/filedialogs.h"
#include "queue/printqueue.h"
#include "support/accessibletree.h"
#include "support/longnames.h"
#include "workbenchfixture.h"

#include <QAccessible>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

using AsyncTest::waitFor;

namespace {
// The first two paths are both scripted and counted; the status path is only counted, to tell
// whether a refresh was sent.
const QString rotate = QStringLiteral("desktop/v1/recovery/rotate");
const QString unbindPath = QStringLiteral("desktop/v1/bambu/unbind");
const QString statusPath = QStringLiteral("desktop/v1/status");
} // namespace

// The window-wide dialogs: the recovery-code sheet, the renewal, binding
// and unbinding, the navigation's badge and page switch.
class WindowDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    // Nothing is added to the registry below it, so the window runs here without registered page
    // views.
    std::unique_ptr<WorkbenchWindow> window;
    PageRegistry pages;

    // Shows the window before start() and returns once the session has finished restoring, so that
    // a sign-in made by the test does not overlap the restore.
    void openWindow() {
        window = std::make_unique<WorkbenchWindow>(*fixture->session, fixture->services(), pages);
        // Set before show(), so that the gate has the setting from its first appearance.
        window->gate()->setReduceMotion(true);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->start();
        QTRY_VERIFY(!fixture->session->restoring());
    }

    // Null while the window has no account workspace; otherwise it passes on what that object
    // returns, which signInAndOpen() also tests for null before using it.
    Workspace* workspace() const {
        return window->accountWorkspace() ? window->accountWorkspace()->workspace() : nullptr;
    }

    // Signs in, puts away the code the sign-in issued and waits for the window.
    void signInAndOpen(const QString& user) {
        QVERIFY(fixture->signIn(user));
        // The sign-in's own sheet has to go first, or a later wait for recoverySheet() would be
        // met by it instead of by a renewal's sheet.
        QTRY_VERIFY(window->recoverySheet());
        window->recoverySheet()->accept();
        QTRY_VERIFY(!fixture->session->recoveryCode());
        // The queue's draft is restored some time after the sign-in; waiting for it keeps tests on
        // packages and the queue from racing the start-up.
        QTRY_VERIFY(workspace() && workspace()->queue().draftReady());
    }

    // Compares the title with both the window title and the main text, so a caller need not know
    // which of them carries it. Hidden boxes are passed over, since a closed box can still be a
    // child of the window. Returns null when nothing matches.
    QMessageBox* openBox(const QString& title) const {
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible() && (box->windowTitle() == title || box->text() == title))
                return box;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() { fixture = std::make_unique<WorkbenchFixture>(); }

    void cleanup() {
        // The window was built on the fixture's session and services, so it has to be destroyed
        // before them.
        window.reset();
        fixture.reset();
    }

    // Compares the sheet with the session while both still have the code, then leaves by Escape
    // instead of accept(): both ways out must clear the code from the session.
    void signInCodeShowsOnceAndEscapeForgetsIt() {
        openWindow();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(window->recoverySheet() && window->recoverySheet()->isVisible());
        auto* sheet = static_cast<RecoveryCodeSheet*>(window->recoverySheet());
        QVERIFY(fixture->session->recoveryCode());
        QCOMPARE(sheet->shownCode(), *fixture->session->recoveryCode());
        sheet->activateWindow();
        sheet->setFocus();
        // The key goes to the sheet itself, so its own Escape handling is tested and not that of a
        // button inside it.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!window->recoverySheet());
        QVERIFY(!fixture->session->recoveryCode());
    }

    // The package panels are the program's own file panels: Qt's dialog over
    // the list written in Chinese.
    void packagePanelsAreTheProgramsOwn() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        // Looks the panel up afresh on each call, because a rejected dialog may still be among the
        // window's children, merely hidden.
        const auto panel = [this] {
            for (QFileDialog* dialog : window->findChildren<QFileDialog*>())
                if (dialog->isVisible())
                    return dialog;
            // The cast gives both returns the type QFileDialog*; with a bare nullptr the lambda's
            // return type could not be deduced.
            return static_cast<QFileDialog*>(nullptr);
        };
        // The calls that end in a file panel: saving a package, choosing one to restore, and
        // choosing a copy made before a restore. No file is passed to transfer(), so it has to ask
        // for one.
        const std::function<void()> asks[] = {
            [this] { workspace()->transfer(false, std::nullopt); },
            [this] { workspace()->transfer(true, std::nullopt); },
            [this] { workspace()->choosePreRestoreCopy(); },
        };
        for (const auto& ask : asks) {
            // The previous request must be over before the next one starts, or the new call would
            // meet a workspace that is still asking.
            QTRY_VERIFY(!workspace()->asking());
            ask();
            QTRY_VERIFY(panel());
            QFileDialog* dialog = panel();
            // Qt's own dialog shows its list through the proxy model, so the option and the type
            // of the proxy are checked together.
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            QVERIFY(qobject_cast<FileListProxy*>(dialog->proxyModel()));
            // Window modality blocks the window the panel belongs to, not the whole application.
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            dialog->reject();
            QTRY_VERIFY(!panel());
        }
    }

    // The package's save panel refuses a name longer than a file may bear
    // aloud, and nothing is packed.
    void packagePanelRefusesLongNames_data() { LongNames::nameRows(QStringLiteral("Package-"), 266, 200); }

    // Runs once for each name from the data rows. The refusal must leave the panel open for
    // another name, and cancelling afterwards must look like an ordinary cancel, with no transfer
    // and no error.
    void packagePanelRefusesLongNames() {
        QFETCH(QString, name);
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        workspace()->transfer(false, std::nullopt);
        QFileDialog* dialog = nullptr;
        // The assignment is part of the polled condition, so the panel is looked up again on each
        // try until a visible one is found.
        QTRY_VERIFY((dialog = window->findChild<QFileDialog*>()) && dialog->isVisible());
        // Points the panel at the fixture's own folder, away from the folders of whoever runs the
        // test.
        dialog->setDirectory(fixture->root());
        QMessageBox* alert = LongNames::saveUnder(dialog, name);
        QVERIFY(alert);
        QCOMPARE(alert->text(), UserText::fileNameTooLong());
        // Closing the alert must lead back to the same panel: asking() stays true until the panel
        // itself is rejected.
        alert->defaultButton()->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(workspace()->asking());
        dialog->reject();
        QTRY_VERIFY(!workspace()->asking());
        QVERIFY(!workspace()->transferring());
        QVERIFY(!workspace()->showError());
    }

    // Runs a renewal that succeeds and then one that fails in the same window, so the second half
    // also shows that nothing of the first code is left over.
    void renewalShowsItsCodeOrItsFailure() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        fixture->service.clearLog();
        workspace()->renewRecovery();
        QTRY_VERIFY(window->recoverySheet());
        // The reference is the code stored by the service, not the session's copy, so a sheet that
        // still showed the sign-in's code would fail here.
        QCOMPARE(static_cast<RecoveryCodeSheet*>(window->recoverySheet())->shownCode(),
                 fixture->service.account(QStringLiteral("ada"))->recovery);
        // The first sheet must be gone before the failing renewal, or the last check could not
        // tell a leftover sheet from a new one.
        window->recoverySheet()->reject();
        QTRY_VERIFY(!fixture->session->recoveryCode());

        // A status of 500 with a JSON body: the text of its error field must reach the operator
        // unchanged, and no sheet may open.
        fixture->service.script(rotate, {500, "application/json", "{\"error\":\"服务维护中。\"}", 0, {}});
        workspace()->renewRecovery();
        QTRY_VERIFY(workspace()->showError());
        QCOMPARE(workspace()->errorText(), std::optional<QString>(QStringLiteral("服务维护中。")));
        QVERIFY(!window->recoverySheet());
    }

    void oneRenewalAtATime() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        // Empties the log so that the count at the end covers this test's own renewals.
        fixture->service.clearLog();
        fixture->service.script(rotate, {200, "application/json", "{\"recovery\":\"AAAAA-BBBBB\"}", 300, {}});
        workspace()->renewRecovery();
        // No event loop runs between the two calls, so the first is still under way when the
        // second is made. The second must be dropped, not queued: two calls, one logged request.
        workspace()->renewRecovery();
        QVERIFY(workspace()->renewingRecovery());
        QTRY_VERIFY(!workspace()->renewingRecovery());
        QCOMPARE(fixture->service.requestsTo(rotate).size(), 1);
    }

    void codeArrivingDuringATransferCanBeClosed() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        // Sets the flag directly, so no package is made; the content is disabled and the overlay
        // shown just as in a real transfer.
        workspace()->setTransferring(true);
        QVERIFY(!window->accountWorkspace()->workspaceView()->content()->isEnabled());
        QVERIFY(window->accountWorkspace()->workspaceView()->overlayShown());
        workspace()->renewRecovery();
        QTRY_VERIFY(window->recoverySheet() && window->recoverySheet()->isVisible());
        // The sheet must not share the content's disabled state, or the code could not be put away
        // until the transfer ended.
        QVERIFY(window->recoverySheet()->isEnabled());
        // click() does nothing on a disabled button, so the wait below also proves that this one
        // could be used.
        window->recoverySheet()->findChild<QAbstractButton*>(QStringLiteral("saved"))->click();
        QTRY_VERIFY(!fixture->session->recoveryCode());
    }

    // The sign-in succeeds while the account's lock is refused, so the error and the new code have
    // to be shown together. Losing the code here would leave the user without it, as the sheet
    // closes for good once accepted.
    void codeIssuedAtSignInShowsOverARefusedLock() {
        const AccountFiles ada(QStringLiteral("ada"), fixture->root());
        QVERIFY(QDir().mkpath(ada.home()));
        // Holds the lock until the test returns, in the place of another running copy of the
        // program.
        AccountLease otherCopy(ada.lockFile());
        openWindow();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->error());
        QTRY_VERIFY(window->recoverySheet() && window->recoverySheet()->isVisible());
        const QString code = *fixture->session->recoveryCode();
        QCOMPARE(static_cast<RecoveryCodeSheet*>(window->recoverySheet())->shownCode(), code);
        window->recoverySheet()->accept();
        // Signing out has to work from the refusal itself, without the lock ever having been
        // obtained.
        window->accountWorkspace()->findChild<QPushButton*>(QStringLiteral("signOut"))->click();
        QTRY_VERIFY(!fixture->session->ticket());
    }

    // With legacy false the message speaks of this account alone; with legacy true it says that
    // the binding is shared.
    void unbindingMessageFollowsTheSession_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("message");
        QTest::newRow("workbench account") << false << "这会断开当前工作台账号的拓竹监控。重新绑定后可恢复。";
        QTest::newRow("shared with the web console")
            << true << "这会断开 Mervik 网页中台和工作台共用的拓竹监控。重新绑定后可恢复。";
    }

    void unbindingMessageFollowsTheSession() {
        QFETCH(bool, legacy);
        QFETCH(QString, message);
        // Changed on the service before the sign-in, so the session starts from an account that
        // already has the flag.
        fixture->service.account(QStringLiteral("ada"))->legacy = legacy;
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        workspace()->setShowUnbinding(true);
        // Looked up without waiting: the box must be open by the time setShowUnbinding() returns.
        QMessageBox* box = openBox(QStringLiteral("确认去掉拓竹绑定？"));
        QVERIFY(box);
        QCOMPARE(box->informativeText(), message);
        // The default button is the one that cancels, so pressing Return by habit does not unbind;
        // its click must close the box without sending a request.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("取消"));
        box->defaultButton()->click();
        QTRY_VERIFY(!workspace()->showUnbinding());
        QCOMPARE(fixture->service.requestsTo(unbindPath).size(), 0);
    }

    // Follows one unbinding through the box, the request and the monitor: the old snapshot is
    // dropped first, then a new one arrives in which authenticated has gone from true to false.
    void unbindingSendsOneRequestAndRefreshes() {
        fixture->service.account(QStringLiteral("ada"))->boundPhone = QStringLiteral("13800000000");
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        workspace()->setRefreshInterval(50);
        // The timed refresh sends nothing while the Monitor page shows, so the page is changed to
        // get the first snapshot.
        workspace()->setPage(WorkspacePage::Queue);
        QTRY_VERIFY(workspace()->monitor().snapshot());
        QCOMPARE(workspace()->monitor().snapshot()->authenticated, std::optional<bool>(true));

        fixture->service.clearLog();
        bool emptied = false;
        // The snapshot may be empty only briefly before the next refresh fills it, so the moment
        // is caught by the signal; polling could miss it. Once set, emptied stays true.
        connect(&workspace()->monitor(), &MonitorModel::snapshotChanged, this,
                [&] { emptied = emptied || !workspace()->monitor().snapshot(); });
        workspace()->setShowUnbinding(true);
        QMessageBox* box = openBox(QStringLiteral("确认去掉拓竹绑定？"));
        QVERIFY(box);
        box->findChild<QPushButton*>(QStringLiteral("confirmUnbind"))->click();
        workspace()->unbind(); // a second press while the first runs
        QVERIFY(workspace()->unbinding());
        QTRY_VERIFY(!workspace()->unbinding());
        QCOMPARE(fixture->service.requestsTo(unbindPath).size(), 1);
        QVERIFY(emptied);
        QTRY_VERIFY(workspace()->monitor().snapshot());
        QCOMPARE(workspace()->monitor().snapshot()->authenticated, std::optional<bool>(false));
    }

    // A reply of 200 is not enough: without a confirmation in its body the unbinding counts as
    // failed, the error is shown and the monitor is left alone.
    void unconfirmedUnbindingAlertsWithoutRefresh() {
        fixture->service.account(QStringLiteral("ada"))->boundPhone = QStringLiteral("13800000000");
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        fixture->service.clearLog();
        fixture->service.script(unbindPath, {200, "application/json", "{\"ok\":false}", 0, {}});
        // Calls unbind() directly, since the confirmation box is covered by the tests above.
        workspace()->unbind();
        QTRY_VERIFY(!workspace()->unbinding());
        QVERIFY(workspace()->showError());
        QCOMPARE(workspace()->errorText(), std::optional<QString>(QStringLiteral("Mervik 未确认解绑。")));
        // The page is still Monitor, where the timed refresh is silent, so a status request in the
        // log would point to the unbinding.
        QCOMPARE(fixture->service.requestsTo(statusPath).size(), 0);
        QTRY_VERIFY(openBox(QStringLiteral("操作未完成")));
    }

    void returnInTheRestoreConfirmationCancels() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        // With a file given, the choice panel is skipped and the confirmation comes next. The test
        // does not create the file, so the question has to be asked before the package is read.
        workspace()->transfer(true, QUrl::fromLocalFile(QStringLiteral("/tmp/资料.zarvo")));
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openBox(QStringLiteral("用迁移包恢复当前账号的全部资料？"))));
        QVERIFY(workspace()->asking());
        // Return presses a message box's default button, which must therefore be the cancelling
        // one; afterwards the workspace is neither busy nor transferring.
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!workspace()->asking());
        QVERIFY(!workspace()->busy());
        QVERIFY(!workspace()->transferring());
    }

    // The first half looks at a bar on its own, the second at the bar inside the window, where a
    // click has to reach the workspace model and come back as the checked button.
    void navigationBadgeAndPageSwitch() {
        NavigationBar bar;
        // Measured before a badge exists, as the reference for both rows in every state below.
        const int rowHeight = bar.button(WorkspacePage::Library)->sizeHint().height();
        bar.setQueueCount(7);
        QCOMPARE(bar.button(WorkspacePage::Queue)->badgeText(), QStringLiteral("7"));
        // The first queued plate does not make the row taller, current or not.
        QCOMPARE(bar.button(WorkspacePage::Queue)->sizeHint().height(), rowHeight);
        bar.setCurrent(WorkspacePage::Queue);
        QCOMPARE(bar.button(WorkspacePage::Queue)->sizeHint().height(), rowHeight);
        QCOMPARE(bar.button(WorkspacePage::Library)->sizeHint().height(), rowHeight);
        // A count of zero gives an empty badge, not the text 0.
        bar.setQueueCount(0);
        QCOMPARE(bar.button(WorkspacePage::Queue)->badgeText(), QString());
        QCOMPARE(bar.button(WorkspacePage::Library)->badgeText(), QString());

        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        workspace()->setPage(WorkspacePage::Queue);
        // Set so that the click below has something to clear: changing the page must also end the
        // drop target.
        workspace()->setDropTarget(true);
        NavigationBar* navigation = window->accountWorkspace()->workspaceView()->navigation();
        QVERIFY(navigation->button(WorkspacePage::Queue)->isChecked());
        navigation->button(WorkspacePage::Library)->click();
        QCOMPARE(workspace()->page(), WorkspacePage::Library);
        QVERIFY(!workspace()->dropTarget());
        QVERIFY(navigation->button(WorkspacePage::Library)->isChecked());
        QVERIFY(!navigation->button(WorkspacePage::Queue)->isChecked());
    }

    void titleBarLogoAndAccountButton() {
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        TitleBar* titleBar = window->accountWorkspace()->workspaceView()->titleBar();
        // The logo as a template: its shape in black, its marks cut out.
        auto* logo = titleBar->findChild<QLabel*>(QStringLiteral("logo"));
        QVERIFY(logo);
        // ARGB32 does not scale colours by alpha, so the test for black is as strict for faint
        // edge pixels as for solid ones.
        const QImage shape = logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        int ink = 0;
        for (int y = 0; y < shape.height(); ++y) {
            for (int x = 0; x < shape.width(); ++x) {
                const QRgb pixel = shape.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                // The three channels joined by OR give 0 only if each is 0; a pixel with red 0,
                // green 0 and blue 4 gives 4 and fails.
                QCOMPARE(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
                // Adds 1 for a fully opaque pixel. Without the check on ink after the loop, an
                // empty or fully transparent logo would pass.
                ink += qAlpha(pixel) == 255;
            }
        }
        QVERIFY(ink > 0);

        // No frame stays on the account button once its menu has closed.
        QToolButton* account = titleBar->accountButton();
        QVERIFY(account->isVisible());
        // Taken before the pointer comes near the button, so a hover or pressed frame left behind
        // shows up as a difference at the end.
        const QImage before = account->grab().toImage();
        QMenu* menu = titleBar->accountMenu();
        // The click below may not return while the menu is open, so closing it is scheduled
        // beforehand. The pointer moves onto the menu first, which takes it off the button.
        QTimer::singleShot(200, menu, [menu] {
            QTest::mouseMove(menu, menu->rect().center());
            menu->close();
        });
        QTest::mouseMove(account);
        QTest::mouseClick(account, Qt::LeftButton);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(!account->isDown());
        QCOMPARE(account->grab().toImage(), before);
    }

    // The account button carries the whole user name, however long the
    // elided label is; its menu, while open, hangs below the button where a
    // screen reader walking down from the window finds it.
    void accountButtonForAssistiveTechnology() {
        const QString user = QStringLiteral("workshop-night-shift-operator-number-07");
        ServiceStandIn::Account account;
        account.user = user;
        account.password = QStringLiteral("pw-") + user;
        fixture->service.addAccount(account);
        openWindow();
        signInAndOpen(user);
        TitleBar* titleBar = window->accountWorkspace()->workspaceView()->titleBar();
        QToolButton* button = titleBar->accountButton();
        // Makes sure that the label really is shortened; otherwise the accessible name could
        // simply be the label's text.
        QVERIFY(button->text() != user);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(iface->text(QAccessible::Name), user);
        QCOMPARE(iface->role(), QAccessible::ButtonMenu);
        QVERIFY(iface->state().hasPopup);

        QMenu* menu = titleBar->accountMenu();
        QList<QAccessible::Role> roles;
        QString menuName;
        QStringList items;
        bool belowButton = false;
        // showMenu() returns when the menu has closed, so the tree is read from this timer while
        // it is open. The results are copied into the locals above and compared afterwards, where
        // a failed check can end the test.
        QTimer::singleShot(200, menu, [&] {
            const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(window.get(), menu);
            for (QAccessibleInterface* step : path)
                roles << step->role();
            if (!path.isEmpty()) {
                menuName = path.last()->text(QAccessible::Name);
                for (int i = 0; i < path.last()->childCount(); ++i)
                    items << path.last()->child(i)->text(QAccessible::Name);
                // The path runs from the window down to the menu, so in a path of 4 steps the menu
                // is at index 3 and the button must be at index 2. Qt keeps one interface per
                // object, which allows comparing pointers. The link is checked downwards as well,
                // through indexOfChild().
                belowButton = path.size() >= 2 && path.at(path.size() - 2) == iface &&
                              iface->indexOfChild(path.last()) >= 0;
            }
            // Stands outside the condition, so the menu closes and showMenu() returns even when no
            // path was found.
            menu->close();
        });
        button->showMenu();
        QVERIFY2(!roles.isEmpty(), "the open menu is not below the window");
        QCOMPARE(roles.last(), QAccessible::PopupMenu);
        QVERIFY(belowButton);
        QCOMPARE(menuName, user);
        QVERIFY(items.contains(QStringLiteral("退出登录")));
    }

    // Saves pictures for a person to look at; the checks cover only that they could be taken and
    // written.
    void screenshots() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the window as pictures");
        fixture->service.account(QStringLiteral("ada"))->boundPhone = QStringLiteral("13800000000");
        openWindow();
        signInAndOpen(QStringLiteral("ada"));
        workspace()->setRefreshInterval(50);
        workspace()->setPage(WorkspacePage::Library);
        QTRY_VERIFY(workspace()->monitor().snapshot());
        auto* titleBar = window->accountWorkspace()->workspaceView()->titleBar();
        // The menu runs its own loop while open: grab it from inside.
        bool grabbed = false;
        QTimer::singleShot(400, this, [&] {
            // Takes the whole screen, because the menu is a window of its own and would be absent
            // from window->grab().
            grabbed = window->screen()->grabWindow(0).save(folder + QStringLiteral("/window-menu.png"));
            titleBar->accountMenu()->close();
        });
        titleBar->accountButton()->showMenu();
        QVERIFY(grabbed);
        workspace()->setTransferring(true);
        workspace()->setBusy(true, QStringLiteral("正在打包全部资料…"));
        QTest::qWait(200);
        QVERIFY(window->grab().save(folder + QStringLiteral("/window-overlay.png")));
        workspace()->renewRecovery();
        // The sheet is a separate window too, so it is also captured from the screen, above the
        // overlay that is still up.
        QTRY_VERIFY(window->recoverySheet() && window->recoverySheet()->isVisible());
        QTest::qWait(300);
        QVERIFY(window->screen()->grabWindow(0).save(folder + QStringLiteral("/window-transfer.png")));
    }
};

// Supplies main() with a QApplication and runs the private slots as tests, with init() and
// cleanup() around each data row. The moc output is included because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(WindowDialogsTest)
#include "tst_windowdialogs.moc"
