/*
 * Drives a real BambuBindingView by typing, clicking and calling run(), then compares its labels,
 * buttons and dialog result with what the ServiceStandIn received. Requests run asynchronously, so
 * tests start one, check the busy state if they care about it, and call waitUntilIdle() before
 * looking at the outcome. The countdown reads the fixture's own clock, which moves only when a
 * test moves it, while redrawing still takes real time. The fixture also counts how often the view
 * reports a completed binding.
 */
#include "account/appsession.h"
#include "account/views/bambubindingview.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using AsyncTest::waitFor;

// The binding sheet: button states, the resend countdown on a pinned clock,
// and binding against the service stand-in.
class BambuBindingViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<AppSession> session;
    // Declared last because it is built on a reference to the session and must be gone before it;
    // cleanup() keeps the same order.
    std::unique_ptr<BambuBindingView> view;
    // Milliseconds, read by the view through the function given to setClock(). It is not set back
    // between tests, so only differences count, not the value itself.
    qint64 clock = 1000000;
    int bound = 0;

    // Finds a child by its object name and type. The names are therefore part of what the view
    // must keep: a renamed child gives a null pointer here.
    template <typename T> T* part(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    QuietButton* resend() const { return part<QuietButton>("resend"); }
    PrimaryButton* bindButton() const { return part<PrimaryButton>("bind"); }
    QLabel* message() const { return part<QLabel>("message"); }
    // Keeps the event loop running until the request has ended, for ten seconds at most.
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!view->working(), 10000); }
    // Moves the pinned clock by any amount, then waits a little over one real second so that the
    // button text has been redrawn from it.
    void tick(qint64 milliseconds) {
        clock += milliseconds;
        QTest::qWait(1100); // the button is redrawn once a second
    }

private Q_SLOTS:
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        service->addAccount({QStringLiteral("ada"), QStringLiteral("pw"), false, false, {}, {}, {}});
        session =
            std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service->baseAddress());
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw"))));
        service->clearLog();
        bound = 0;
        // The counter is reset just before, so each test sees only the calls made by its own view.
        view = std::make_unique<BambuBindingView>(*session, [this] { ++bound; });
        // Has to be in place before a code is sent, or the countdown would start from a different
        // clock than the one the tests move.
        view->setClock([this] { return clock; });
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    void cleanup() {
        view.reset();
        session.reset();
        service.reset();
    }

    // Sending depends on the phone number alone, binding on both fields. Blanks around the code
    // are accepted, a blank inside it is not.
    void buttonsFollowTheInput_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<bool>("canBind");
        QTest::newRow("empty") << ""
                               << "" << false << false;
        QTest::newRow("phone only") << "138 1234 5678"
                                    << "" << true << false;
        QTest::newRow("phone and code") << "+86 138-1234-5678"
                                        << " 123456 " << true << true;
        QTest::newRow("short code") << "13812345678"
                                    << "123" << true << false;
        QTest::newRow("code with a blank inside") << "13812345678"
                                                  << "123 456" << true << false;
        QTest::newRow("bad phone") << "12812345678"
                                   << "123456" << false << false;
    }

    void buttonsFollowTheInput() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, canSend);
        QFETCH(bool, canBind);
        part<QLineEdit>("identifier")->setText(phone);
        part<QLineEdit>("credential")->setText(code);
        QCOMPARE(resend()->isEnabled(), canSend);
        QCOMPARE(bindButton()->isEnabled(), canBind);
        // Return in the code field must obey the same rule as the bind button, so it starts work
        // only where canBind is true.
        QTest::keyClick(part<QLineEdit>("credential"), Qt::Key_Return);
        // Checked without waiting first: the view has to be busy as soon as the key press has been
        // handled.
        QCOMPARE(view->working(), canBind);
        waitUntilIdle();
        if (!canBind)
            QVERIFY(service->requests().isEmpty());
    }

    // Follows one code request from click to the end of the countdown. While it runs, both request
    // buttons are disabled but "later" stays usable.
    void sendingCodeStartsTheCountdown() {
        part<QLineEdit>("identifier")->setText(QStringLiteral("＋８６ １３８ １２３４ ５６７８"));
        QCOMPARE(resend()->text(), QStringLiteral("发送验证码"));
        QTest::mouseClick(resend(), Qt::LeftButton);
        QVERIFY(view->working());
        QVERIFY(!resend()->isEnabled());
        QVERIFY(!bindButton()->isEnabled());
        QVERIFY(part<QuietButton>("later")->isEnabled());
        waitUntilIdle();
        // The full-width number with its prefix is sent in plain form, while the field itself
        // keeps the typed text, as checked at the end.
        QCOMPARE(service->requests().last().json().value(QStringLiteral("account")).toString(),
                 QStringLiteral("13812345678"));
        QCOMPARE(message()->text(), QStringLiteral("短信请求已提交，请查收验证码。"));
        QVERIFY(!view->failed());
        QCOMPARE(resend()->text(), QStringLiteral("60 秒后重发"));
        QVERIFY(!resend()->isEnabled());
        // The remaining time is rounded up: 60 - 1.5 = 58.5 seconds shows as 59.
        tick(1500);
        QCOMPARE(resend()->text(), QStringLiteral("59 秒后重发"));
        // Now 59.5 seconds have passed, and the half second left still shows as 1. The next 500 ms
        // bring it to exactly zero, which frees the button.
        tick(58000);
        QCOMPARE(resend()->text(), QStringLiteral("1 秒后重发"));
        tick(500);
        QCOMPARE(resend()->text(), QStringLiteral("发送验证码"));
        QVERIFY(resend()->isEnabled());
        // The form keeps what was typed.
        QCOMPARE(part<QLineEdit>("identifier")->text(), QStringLiteral("＋８６ １３８ １２３４ ５６７８"));
    }

    void tooManyRequestsRestartsTheCountdown_data() {
        QTest::addColumn<bool>("bind");
        QTest::newRow("code request") << false;
        QTest::newRow("bind request") << true;
    }

    // A 429 starts the full countdown whichever request received it. In the bind row no code was
    // sent before, so the 60 seconds can only come from the refusal.
    void tooManyRequestsRestartsTheCountdown() {
        QFETCH(bool, bind);
        const QString path =
            bind ? QStringLiteral("desktop/v1/bambu/bind") : QStringLiteral("desktop/v1/bambu/code");
        service->script(
            path, {429, "application/json", R"({"error":"<b>太频繁</b>，稍后再试","message":"x"})", 0, {}});
        part<QLineEdit>("identifier")->setText(QStringLiteral("13812345678"));
        part<QLineEdit>("credential")->setText(QStringLiteral("123456"));
        // run(true) asks for a code and run(false) binds, hence the negation.
        view->run(!bind);
        waitUntilIdle();
        QVERIFY(view->failed());
        // The error text wins over the message field, and its tags must appear as typed
        // characters; the plain text format keeps the label from rendering them.
        QCOMPARE(message()->text(), QStringLiteral("<b>太频繁</b>，稍后再试"));
        QCOMPARE(message()->textFormat(), Qt::PlainText);
        QCOMPARE(message()->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(view->remainingSeconds(), 60);
        QCOMPARE(resend()->text(), QStringLiteral("60 秒后重发"));
        QCOMPARE(bound, 0);
        QVERIFY(view->isVisible());
    }

    // A refused bind other than 429 must leave the running countdown alone: 60 seconds less the 20
    // that passed gives 40, not a new 60.
    void otherFailuresKeepTheCountdown() {
        part<QLineEdit>("identifier")->setText(QStringLiteral("13812345678"));
        view->run(true);
        waitUntilIdle();
        // No tick() is needed, since the test asks for the remaining seconds and not for the
        // redrawn button text.
        clock += 20000;
        part<QLineEdit>("credential")->setText(QStringLiteral("000000"));
        view->run(false);
        waitUntilIdle();
        QCOMPARE(message()->text(), QStringLiteral("验证码不正确或已过期。"));
        QCOMPARE(view->remainingSeconds(), 40);
    }

    void bindingRunsOnBoundOnceAndCloses() {
        part<QLineEdit>("identifier")->setText(QStringLiteral("13812345678"));
        view->run(true);
        waitUntilIdle();
        const auto code = service->smsCode(QStringLiteral("13812345678"));
        QVERIFY(code);
        // Blanks are put around the code on purpose; the request checked below must carry it
        // without them.
        part<QLineEdit>("credential")->setText(QStringLiteral(" ") + *code + QStringLiteral(" "));
        QTest::mouseClick(bindButton(), Qt::LeftButton);
        waitUntilIdle();
        QCOMPARE(bound, 1);
        QVERIFY(!view->isVisible());
        QCOMPARE(view->result(), int(QDialog::Accepted));
        QCOMPARE(service->requests().last().json().value(QStringLiteral("code")).toString(), *code);
        QCOMPARE(service->account(QStringLiteral("ada"))->boundPhone,
                 std::optional<QString>(QStringLiteral("13812345678")));
        QVERIFY(part<QLineEdit>("credential")->text().isEmpty());
    }

    void laterClosesWithoutBinding() {
        QTest::mouseClick(part<QuietButton>("later"), Qt::LeftButton);
        QVERIFY(!view->isVisible());
        QCOMPARE(view->result(), int(QDialog::Rejected));
        QCOMPARE(bound, 0);
    }

    // Dismissing the sheet does not cancel a bind that is under way. Its success must still reach
    // the callback, but must not finish the dialog again or change Rejected to Accepted.
    void bindingThatEndsAfterLaterStillReportsIt() {
        service->script(QStringLiteral("desktop/v1/bambu/bind"),
                        {200, "application/json", R"({"ok":true})", 300, {}});
        part<QLineEdit>("identifier")->setText(QStringLiteral("13812345678"));
        part<QLineEdit>("credential")->setText(QStringLiteral("123456"));
        view->run(false);
        QTest::mouseClick(part<QuietButton>("later"), Qt::LeftButton);
        QVERIFY(!view->isVisible());
        // Created after the click, so the spy misses the dismissal itself and would record only a
        // second finish.
        QSignalSpy finished(view.get(), &QDialog::finished);
        waitUntilIdle();
        QCOMPARE(bound, 1);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(view->result(), int(QDialog::Rejected));
    }

    // Destroys the view in the middle of a request, then keeps the event loop running so that a
    // late reply has time to arrive. It must not reach the callback.
    void closingWhileARequestRunsIsSafe() {
        service->script(QStringLiteral("desktop/v1/bambu/code"), {200, "application/json", "{}", 300, {}});
        part<QLineEdit>("identifier")->setText(QStringLiteral("13812345678"));
        view->run(true);
        view.reset();
        AsyncTest::settle(500);
        QCOMPARE(bound, 0);
    }

    // Skipped unless the folder is named in the environment. The folder must already exist,
    // because saving does not create it and a failed save fails the test.
    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the sheet as a picture");
        part<QLineEdit>("identifier")->setText(QStringLiteral("138 1234 5678"));
        view->run(true);
        waitUntilIdle();
        // Two digits are too short for a code, so the picture shows the running countdown next to
        // a disabled bind button.
        part<QLineEdit>("credential")->setText(QStringLiteral("12"));
        view->adjustSize();
        QVERIFY(view->grab().save(folder + QStringLiteral("/bambu-binding.png")));
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(BambuBindingViewTest)
#include "tst_bambubindingview.moc"
