#include "account/appsession.h"
#include "account/views/accountgate.h"
#include "account/views/formbuttons.h"
#include "look/palette.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using AsyncTest::waitFor;

// The sign-in and recovery form against the service stand-in.
class AccountGateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    std::shared_ptr<MemoryKeychainItem> item;
    std::unique_ptr<AppSession> session;
    // Works on *session by reference, so it has to be destroyed before the session is.
    std::unique_ptr<AccountGate> gate;

    // Finds a child widget by type and object name. findChild() gives null when no child matches
    // both, and callers use the result directly, so the object names set in the gate and the names
    // passed here must change together.
    template <typename T> T* part(const char* name) const {
        return gate->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* input(const char* name) const { return part<QLineEdit>(name); }
    GateSubmitButton* submitButton() const { return part<GateSubmitButton>("submit"); }
    QLabel* message() const { return part<QLabel>("message"); }

    // Waits for restore before the gate exists, so the gate starts with a session that has
    // finished restoring. With reduced motion the form can be used as soon as this returns; pass
    // false to watch the entrance animation instead.
    void openGate(bool reduceMotion = true) {
        QVERIFY(waitFor(session->restore()));
        gate = std::make_unique<AccountGate>(*session);
        gate->setReduceMotion(reduceMotion);
        gate->resize(1100, 720);
        gate->show();
        QVERIFY(QTest::qWaitForWindowExposed(gate.get()));
    }

    // Sets the texts directly, which also works on fields that are hidden or disabled. Leaving out
    // the code empties that field rather than keeping its earlier text.
    void fill(const QString& user, const QString& password, const QString& code = QString()) {
        input("user")->setText(user);
        input("password")->setText(password);
        input("oneTimeCode")->setText(code);
    }

    // Runs the event loop until the submission has ended, for at most ten seconds. It returns at
    // once if nothing was submitted, so it also fits tests where the form refuses.
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!gate->working(), 10000); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so accounts, log
    // and keychain item never carry over. The service listens before its address goes to the
    // session.
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        service->addAccount({QStringLiteral("ada"), QStringLiteral("pw-ada"), false, false, {}, {}, {}});
        item = std::make_shared<MemoryKeychainItem>();
        session = std::make_unique<AppSession>(item, service->baseAddress());
    }

    // Runs after a failed test too. The order is the reverse of construction: the gate refers to
    // the session, and the session talks to the service.
    void cleanup() {
        gate.reset();
        session.reset();
        service.reset();
    }

    void logoComesFromTheResources() {
        openGate();
        QVERIFY(gate->showsLogoImage());
    }

    // The rows fix three rules: a user name or one-time code made of blanks counts as empty, a
    // password of blanks does not, and the code matters only while recovering. "ab" with "12345"
    // is allowed, so the form itself sets no minimum length.
    void submitRules_data() {
        QTest::addColumn<bool>("recovering");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("complete") << false << "ada"
                                  << "pw"
                                  << "" << true;
        QTest::newRow("empty user") << false << ""
                                    << "pw"
                                    << "" << false;
        QTest::newRow("user of blanks") << false << " \t "
                                        << "pw"
                                        << "" << false;
        QTest::newRow("user with blanks around") << false << " ada "
                                                 << "pw"
                                                 << "" << true;
        QTest::newRow("empty password") << false << "ada"
                                        << ""
                                        << "" << false;
        QTest::newRow("password of blanks") << false << "ada"
                                            << "   "
                                            << "" << true;
        QTest::newRow("short user and password") << false << "ab"
                                                 << "12345"
                                                 << "" << true;
        QTest::newRow("recovery without code") << true << "ada"
                                               << "new-password"
                                               << "" << false;
        QTest::newRow("recovery with blank code") << true << "ada"
                                                  << "new-password"
                                                  << "  " << false;
        QTest::newRow("recovery complete") << true << "ada"
                                           << "new-password"
                                           << "ABCD" << true;
    }

    void submitRules() {
        QFETCH(bool, recovering);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(bool, allowed);
        openGate();
        gate->setRecovering(recovering);
        fill(user, password, code);
        QCOMPARE(gate->canSubmit(), allowed);
        QCOMPARE(submitButton()->isEnabled(), allowed);
        QCOMPARE(submitButton()->isDimmed(), !allowed);
        // Opening the gate has already run restore, which contacts the service; without this the
        // final check for an empty log would see that traffic.
        service->clearLog();
        // The key goes to the password field, not to the button, so a disabled button alone is not
        // enough to pass: the form must refuse by itself.
        QTest::keyClick(input("password"), Qt::Key_Return);
        // A submission has to set the working state before the key event returns; no waiting
        // happens in between.
        QCOMPARE(gate->working(), allowed);
        waitUntilIdle();
        if (!allowed)
            QVERIFY(service->requests().isEmpty());
    }

    void wrongPasswordShowsTheServiceSentence() {
        openGate();
        fill(QStringLiteral("ada"), QStringLiteral("wrong"));
        QTest::mouseClick(submitButton(), Qt::LeftButton);
        // The busy state is checked before waitUntilIdle() lets the reply arrive: button text
        // changed, inputs locked.
        QVERIFY(gate->working());
        QCOMPARE(submitButton()->text(), QStringLiteral("正在验证…"));
        QVERIFY(!input("user")->isEnabled());
        waitUntilIdle();
        QVERIFY(message()->isVisible());
        QCOMPARE(message()->text(), QStringLiteral("用户名或密码不正确。"));
        // Red marks an error; a notice from the session uses the secondary palette colour instead,
        // as noticeShowsWhenThereIsNoError() checks.
        QCOMPARE(message()->palette().color(QPalette::WindowText), QColor(Qt::red));
        // In plain text format a sentence that contains markup is displayed literally instead of
        // being interpreted as rich text.
        QCOMPARE(message()->textFormat(), Qt::PlainText);
        QCOMPARE(input("password")->text(), QStringLiteral("wrong")); // kept for a correction
        QVERIFY(!session->ticket());
        QCOMPARE(submitButton()->text(), QStringLiteral("登录"));
    }

    void serviceUnavailableIsShown() {
        // Set before the gate opens, so the health check made during restore fails as well as the
        // one made for the sign-in.
        service->healthy = false;
        openGate();
        fill(QStringLiteral("ada"), QStringLiteral("pw-ada"));
        gate->submit();
        waitUntilIdle();
        QCOMPARE(message()->text(), QStringLiteral("暂时连不到授权服务，请联网后重试。"));
    }

    void signInOpensTheSessionAndClearsThePassword() {
        openGate();
        fill(QStringLiteral(" ada"), QStringLiteral("pw-ada"));
        // Two accounts now share the password and differ only in the leading blank. If the form
        // trimmed the name, sign-in would still succeed, but as "ada", and the comparison of the
        // ticket's user would catch it.
        service->addAccount({QStringLiteral(" ada"), QStringLiteral("pw-ada"), false, false, {}, {}, {}});
        QTest::keyClick(input("user"), Qt::Key_Return);
        waitUntilIdle();
        QVERIFY(session->ticket());
        QCOMPARE(session->ticket()->user, QStringLiteral(" ada")); // sent as typed
        QVERIFY(input("password")->text().isEmpty());
        QCOMPARE(input("user")->text(), QStringLiteral(" ada"));
        QVERIFY(!message()->isVisible());
    }

    // Return on the focused mode switch must submit the form, not switch to recovery. A ticket for
    // "bea" proves that the sign-in went through.
    void returnOnAButtonSubmitsTheForm() {
        openGate();
        fill(QStringLiteral("bea"), QStringLiteral("pw-bea"));
        service->addAccount({QStringLiteral("bea"), QStringLiteral("pw-bea"), false, false, {}, {}, {}});
        auto* modeSwitch = gate->findChild<QAbstractButton*>(QStringLiteral("modeSwitch"));
        QVERIFY(modeSwitch);
        QTest::keyClick(modeSwitch, Qt::Key_Return);
        waitUntilIdle();
        QVERIFY(session->ticket());
        QCOMPARE(session->ticket()->user, QStringLiteral("bea"));
    }

    void recoveryConsumesTheCode() {
        openGate();
        // Copied before the recovery, because the service replaces the account's code once it has
        // been used.
        const QString code = service->account(QStringLiteral("ada"))->recovery;
        gate->setRecovering(true);
        QCOMPARE(part<QLabel>("title")->text(), QStringLiteral("恢复工作台账号"));
        QCOMPARE(submitButton()->text(), QStringLiteral("重设密码并登录"));
        fill(QStringLiteral("ada"), QStringLiteral("brand-new-password"), code);
        QTest::keyClick(input("oneTimeCode"), Qt::Key_Return);
        waitUntilIdle();
        QVERIFY(session->ticket());
        QVERIFY(input("password")->text().isEmpty());
        QVERIFY(input("oneTimeCode")->text().isEmpty());
        QCOMPARE(service->account(QStringLiteral("ada"))->password, QStringLiteral("brand-new-password"));

        QVERIFY(waitFor(session->signOut()));
        // The gate is still in recovery mode after the sign-out, so this submit repeats the
        // recovery with the spent code and gets the recovery error.
        fill(QStringLiteral("ada"), QStringLiteral("another-password"), code);
        gate->submit();
        waitUntilIdle();
        QVERIFY(!session->ticket());
        QCOMPARE(message()->text(), QStringLiteral("恢复码不正确或已经用过。"));
    }

    // Switching modes drops the error and the one-time code but keeps user and password, so a
    // failed sign-in can be continued as a recovery without retyping.
    void modeSwitchKeepsNameAndPassword() {
        openGate();
        fill(QStringLiteral("ada"), QStringLiteral("wrong"));
        gate->submit();
        waitUntilIdle();
        QVERIFY(gate->error());
        QTest::mouseClick(part<TextLinkButton>("modeSwitch"), Qt::LeftButton);
        QVERIFY(gate->recovering());
        QVERIFY(!gate->error());
        input("oneTimeCode")->setText(QStringLiteral("CODE"));
        QTest::mouseClick(part<TextLinkButton>("modeSwitch"), Qt::LeftButton);
        QVERIFY(!gate->recovering());
        QCOMPARE(input("user")->text(), QStringLiteral("ada"));
        QCOMPARE(input("password")->text(), QStringLiteral("wrong"));
        QVERIFY(input("oneTimeCode")->text().isEmpty());
    }

    void noticeShowsWhenThereIsNoError() {
        openGate();
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        // A 401 on an authorized call makes the session give up its ticket and set the expiry
        // notice. The gate then shows that notice, as it has no error of its own.
        service->script(QStringLiteral("desktop/v1/status"), {401, "application/json", "{}", 0, {}});
        // waitFor() reports that the future has finished, not that it succeeded, so the refused
        // call passes this line.
        QVERIFY(waitFor(session->authorized<Confirmation>(QStringLiteral("status"))));
        QVERIFY(message()->isVisible());
        QCOMPARE(message()->text(), QStringLiteral("登录已过期，请重新登录。"));
        QCOMPARE(message()->palette().color(QPalette::WindowText), Palette::secondary());
    }

    // Builds the gate by hand because openGate() would wait for restore first, and the state
    // before that is what counts here.
    void staysHiddenWhileRestoring() {
        gate = std::make_unique<AccountGate>(*session);
        gate->setReduceMotion(true);
        gate->resize(1100, 720);
        gate->show();
        QVERIFY(QTest::qWaitForWindowExposed(gate.get()));
        QVERIFY(session->restoring());
        QVERIFY(!gate->revealed());
        QVERIFY(!part<QWidget>("card")->isVisible());
        fill(QStringLiteral("ada"), QStringLiteral("pw-ada"));
        // The fields are complete, so only the unfinished restore can be what makes submit() do
        // nothing.
        gate->submit();
        QVERIFY(!gate->working());
        QVERIFY(waitFor(session->restore()));
        QVERIFY(gate->revealed());
        QVERIFY(gate->formReady());
        // The focus request itself: only an active window has keyboard focus,
        // and without a window manager nothing makes this one active.
        QCOMPARE(gate->focusWidget(), static_cast<QWidget*>(input("user")));
    }

    // With motion on, the gate passes through two stages: first it is revealed, later the form
    // becomes ready. Fields filled in between must not enable the button early.
    void entranceAnimatesIntoPlace() {
        openGate(false);
        QVERIFY(!gate->formReady());
        QTRY_VERIFY(gate->revealed());
        QVERIFY(!gate->formReady());
        fill(QStringLiteral("ada"), QStringLiteral("pw-ada"));
        QVERIFY(!submitButton()->isEnabled()); // not before the entrance ends
        QTRY_VERIFY_WITH_TIMEOUT(gate->formReady(), 3000);
        QVERIFY(submitButton()->isEnabled());
        // QRect::right() is left + width - 1, hence the + 1. At a width of 1100 the card's edge
        // ends up at 1100 - 77 = 1023.
        QTRY_COMPARE(part<QWidget>("card")->geometry().right() + 1, 1100 - 77);
    }

    // In the narrow and middle rows the right margin is 7% of the window width: 56 of 800 and 70
    // of 1000, matching the 77 of 1100 in the entrance test. At 1600 it is 320, while the card
    // stays 365 wide.
    void cardPlacement_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("cardRight");
        QTest::newRow("narrow") << 800 << 352 << 800 - 56;
        QTest::newRow("middle") << 1000 << 365 << 1000 - 70;
        QTest::newRow("wide") << 1600 << 365 << 1600 - 320;
    }

    void cardPlacement() {
        QFETCH(int, width);
        QFETCH(int, cardWidth);
        QFETCH(int, cardRight);
        openGate();
        gate->resize(width, 760);
        const QRect card = part<QWidget>("card")->geometry();
        QCOMPARE(card.width(), cardWidth);
        QCOMPARE(card.right() + 1, cardRight);
        // Half of the height 760 is 380. The tolerance of one pixel covers the rounding in
        // QRect::center().
        QVERIFY(qAbs(card.center().y() - 380) <= 1);
    }

    // Going to the recovery form and back gives the card back its height,
    // with the heading at its own size; the card hugs whichever form it
    // shows.
    void cardFollowsTheForm_data() {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("link") << true;
        QTest::newRow("call") << false;
    }

    void cardFollowsTheForm() {
        QFETCH(bool, byClick);
        openGate();
        gate->resize(900, 660);
        QWidget* card = part<QWidget>("card");
        // The resize may take effect late, so the test waits for the size and then handles pending
        // layout events; otherwise the reference geometry below could be a passing state.
        QTRY_COMPARE(gate->size(), QSize(900, 660));
        QCoreApplication::processEvents();
        const QRect signIn = card->geometry();
        const int titleHeight = part<QLabel>("title")->height();
        QVERIFY(titleHeight < 50);
        QCOMPARE(signIn.height(), card->sizeHint().height());
        // Both ways of switching must give the same layout. The card is measured right after each
        // toggle with no explicit event processing, so the gate has to lay it out within the call.
        const auto toggle = [&] {
            if (byClick)
                QTest::mouseClick(part<TextLinkButton>("modeSwitch"), Qt::LeftButton);
            else
                gate->setRecovering(!gate->recovering());
        };
        toggle();
        QVERIFY(gate->recovering());
        QVERIFY(card->height() > signIn.height());
        QCOMPARE(card->height(), card->sizeHint().height());
        toggle();
        QVERIFY(!gate->recovering());
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        // Saved ahead of the comparisons, which leave the test on failure, so the picture exists
        // for a failed run too. Only the click row saves it, as both rows would write the same
        // file name.
        if (!folder.isEmpty() && byClick)
            QVERIFY(gate->grab().save(folder + QStringLiteral("/account-gate-back.png")));
        QCOMPARE(card->geometry(), signIn);
        QCOMPARE(part<QLabel>("title")->height(), titleHeight);
        // and stays so once every posted layout request has been handled.
        QCoreApplication::processEvents();
        QCOMPARE(card->geometry(), signIn);
    }

    // Hiding the gate empties password and code and returns it to sign-in mode. Showing it again
    // makes the form ready without another restore.
    void hidingClearsTheSecrets() {
        openGate();
        gate->setRecovering(true);
        fill(QStringLiteral("ada"), QStringLiteral("secret"), QStringLiteral("CODE"));
        gate->hide();
        QVERIFY(input("password")->text().isEmpty());
        QVERIFY(input("oneTimeCode")->text().isEmpty());
        QVERIFY(!gate->recovering());
        gate->show();
        QVERIFY(gate->formReady());
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        // An opt-in test: it is skipped unless the variable names a folder, and that folder has to
        // exist for save() to succeed.
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the form as a picture");
        openGate();
        fill(QStringLiteral("ada"), QStringLiteral("wrong"));
        gate->submit();
        waitUntilIdle();
        QVERIFY(gate->grab().save(folder + QStringLiteral("/account-gate.png")));
        gate->setRecovering(true);
        fill(QStringLiteral("ada"), QStringLiteral("new-password"), QStringLiteral("ABCDE-FGHIJ-KLMNO"));
        QVERIFY(gate->grab().save(folder + QStringLiteral("/account-gate-recovery.png")));
    }
};

// Widgets need a QApplication, which this macro creates. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AccountGateTest)
#include "tst_accountgate.moc"
