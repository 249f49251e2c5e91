/*
 * Checks how the client reads the replies to three account requests: sending an SMS code, binding
 * and unbinding. One table feeds replies straight to SMSAcknowledgement::verify(). The other tests
 * go through a signed-in AppSession to a ServiceStandIn, which either runs its own SMS flow or
 * returns a reply set with script(). Every test starts with a new service and session from init(),
 * so scripts, bound phones and clock offsets do not carry over. The tables name the expected error
 * status and message, but the value that stands for success differs between them.
 */
#include "account/appsession.h"
#include "account/smsacknowledgement.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QtTest>

using AsyncTest::apiErrorOf;
using AsyncTest::waitFor;

// Binding a Bambu account: the send-code acknowledgement in all its shapes,
// the bind and unbind replies, and the SMS flow against the stand-in.
class BambuBindingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    // Declared after the service, so that it is destroyed before it as well, the same order
    // cleanup() uses.
    std::unique_ptr<AppSession> session;

private Q_SLOTS:
    // Runs before each test function and again for each data row. The account has to exist before
    // authenticate() is called with its name and password.
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        ServiceStandIn::Account account{
            QStringLiteral("ada"), QStringLiteral("pw"), false, false, {}, {}, {}};
        account.printers = {QJsonObject{{QStringLiteral("name"), QStringLiteral("A1")},
                                        {QStringLiteral("deviceID"), QStringLiteral("DEV1")}}};
        service->addAccount(account);
        session =
            std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service->baseAddress());
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw"))));
        // Drops the sign-in traffic, so that requests() holds only what the test itself causes.
        service->clearLog();
    }

    void cleanup() {
        session.reset();
        service.reset();
    }

    // Each row is a status, type and body as verify() receives them. A refusal inside a 2xx reply
    // is expected as 502, while any other status is expected to come through unchanged.
    void acknowledgement_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorStatus"); // 0: success
        QTest::addColumn<QString>("message");
        const QString unconfirmed = QStringLiteral("拓竹暂未确认发送验证码。");
        const QString webPage = QStringLiteral("中台返回了网页，请检查登录状态后重试。");
        QTest::newRow("empty body") << 200 << "application/json" << QByteArray() << 0 << "";
        QTest::newRow("bare true") << 200 << "application/json" << QByteArray("true") << 0 << "";
        QTest::newRow("bare false") << 200 << "application/json" << QByteArray("false") << 502 << unconfirmed;
        // The bare word is recognised with blanks and line breaks around it and in any case, so "
        // \n FALSE \r\n" counts the same as "false".
        QTest::newRow("bare FALSE with blanks")
            << 204 << "text/plain" << QByteArray(" \n FALSE \r\n") << 502 << unconfirmed;
        QTest::newRow("bare string") << 200 << "application/json" << QByteArray("\"sent\"") << 0 << "";
        // The detail is trimmed before it is shown: the two leading blanks and the trailing line
        // break are gone from the expected text.
        QTest::newRow("ok false with message")
            << 200 << "application/json" << QByteArray(R"({"ok":false,"message":"  稍后再试 \n"})") << 502
            << "稍后再试";
        QTest::newRow("error wins over ok true")
            << 200 << "application/json" << QByteArray(R"({"ok":true,"error":"号码未注册"})") << 502
            << "号码未注册";
        // Only a real flag can refuse. The string "false" is not one, so this reply passes,
        // whereas the number 0 in "success zero" does refuse.
        QTest::newRow("flag as string does not count")
            << 200 << "application/json" << QByteArray(R"({"ok":"false"})") << 0 << "";
        QTest::newRow("sent false") << 200 << "application/json" << QByteArray(R"({"sent":false})") << 502
                                    << unconfirmed;
        QTest::newRow("success zero")
            << 200 << "application/json" << QByteArray(R"({"success":0})") << 502 << unconfirmed;
        QTest::newRow("success one") << 200 << "application/json" << QByteArray(R"({"success":1})") << 0
                                     << "";
        // A blank error counts as absent, and a message alone does not turn a 200 reply into a
        // failure.
        QTest::newRow("blank error is no detail")
            << 200 << "application/json" << QByteArray(R"({"error":"  ","message":"说明"})") << 0 << "";
        // The body is recognised as a web page by its start, after leading line breaks and
        // whatever the case, because the type says plain text.
        QTest::newRow("html with another type")
            << 200 << "text/plain" << QByteArray("\n\n<!DOCTYPE HTML><html><body>登录</body></html>") << 502
            << webPage;
        // The type alone is enough to refuse: the body would pass as JSON with ok true.
        QTest::newRow("html type") << 200 << "text/html" << QByteArray("{\"ok\":true}") << 502 << webPage;
        // An empty body is accepted before the type is looked at, so text/html does not matter
        // here.
        QTest::newRow("html type, empty body") << 200 << "text/html" << QByteArray() << 0 << "";
        QTest::newRow("429 with message")
            << 429 << "application/json" << QByteArray(R"({"message":"请稍后"})") << 429 << "请稍后";
        QTest::newRow("500 error before message")
            << 500 << "application/json" << QByteArray(R"({"error":"坏了","message":"说明"})") << 500
            << "坏了";
        // A message of blanks gives no detail, so the general text with the status number takes
        // its place.
        QTest::newRow("400 blank message") << 400 << "application/json" << QByteArray(R"({"message":"   "})")
                                           << 400 << QStringLiteral("短信请求失败（HTTP 400）。");
        // Outside 2xx the status decides first: an HTML body gives the general text with 302, not
        // the web page message with 502.
        QTest::newRow("302 not followed") << 302 << "text/html" << QByteArray("<html>moved</html>") << 302
                                          << QStringLiteral("短信请求失败（HTTP 302）。");
        QTest::newRow("302 with a detail")
            << 302 << "application/json" << QByteArray(R"({"error":"去登录"})") << 302 << "去登录";
    }

    // verify() reports success by returning and failure by throwing. A normal return is right only
    // for rows with errorStatus 0; a thrown error must match both status and message.
    void acknowledgement() {
        QFETCH(int, status);
        QFETCH(QString, mime);
        QFETCH(QByteArray, body);
        QFETCH(int, errorStatus);
        QFETCH(QString, message);
        try {
            SMSAcknowledgement::verify({status, mime, body});
            QCOMPARE(errorStatus, 0);
        } catch (const DesktopAPIError& error) {
            QCOMPARE(error.status(), errorStatus);
            QCOMPARE(error.message(), message);
        }
    }

    // Covers the way from the HTTP reply to verify(). The type carries a charset here, unlike in
    // the table, and must still be recognised as HTML.
    void sendCodeThroughTheService() {
        service->script(QStringLiteral("desktop/v1/bambu/code"),
                        {200, "text/html; charset=utf-8", "<html>请登录</html>", 0, {}});
        auto page = session->sendBambuCode(QStringLiteral("13800000000"));
        QVERIFY(waitFor(page));
        QCOMPARE(apiErrorOf(page)->status(), 502);
        QCOMPARE(apiErrorOf(page)->message(), QStringLiteral("中台返回了网页，请检查登录状态后重试。"));
    }

    // The steps build on each other: the first request creates the code that the later bind uses,
    // and the quick second request must fail because of that first one.
    void smsFlowBindsAndUnbinds() {
        QVERIFY(waitFor(session->sendBambuCode(QStringLiteral("13800000000"))));
        QCOMPARE(service->requests().last().json(),
                 (QJsonObject{{QStringLiteral("account"), QStringLiteral("13800000000")}}));
        const auto code = service->smsCode(QStringLiteral("13800000000"));
        QVERIFY(code);

        // The service keeps a resend limit of 60 seconds.
        auto tooSoon = session->sendBambuCode(QStringLiteral("13800000000"));
        QVERIFY(waitFor(tooSoon));
        QCOMPARE(apiErrorOf(tooSoon)->status(), 429);
        QVERIFY(apiErrorOf(tooSoon)->message().contains(QStringLiteral("秒后")));

        // The wrong code is tried before the right one, which also shows that a failed attempt
        // leaves the real code usable.
        auto wrong = session->bindBambu(QStringLiteral("13800000000"), QStringLiteral("000000x"));
        QVERIFY(waitFor(wrong));
        QCOMPARE(apiErrorOf(wrong)->status(), 409);
        QCOMPARE(apiErrorOf(wrong)->message(), QStringLiteral("验证码不正确或已过期。"));

        auto bound = session->bindBambu(QStringLiteral("13800000000"), *code);
        QVERIFY(waitFor(bound));
        QVERIFY(!AsyncTest::failureOf(bound));
        QCOMPARE(service->account(QStringLiteral("ada"))->boundPhone,
                 std::optional<QString>(QStringLiteral("13800000000")));

        // One second past the 60 second limit, so the resend is accepted without a real wait. It
        // is also accepted although the account is already bound.
        service->clockOffset = 61;
        auto resent = session->sendBambuCode(QStringLiteral("13800000000"));
        QVERIFY(waitFor(resent));
        QVERIFY(!AsyncTest::failureOf(resent));

        QVERIFY(waitFor(session->unbindBambu()));
        QVERIFY(!service->account(QStringLiteral("ada"))->boundPhone);
    }

    // Either flag, ok or authenticated, is enough for success. Status 0 with a message stands for
    // a reply that could not be read, and status 0 without one for success.
    void bindReplies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("authenticated without ok") << QByteArray(R"({"authenticated":true})") << 0 << "";
        QTest::newRow("ok without authenticated")
            << QByteArray(R"({"ok":true,"authenticated":false})") << 0 << "";
        // A message that is present but empty is kept as it is; only a missing one is replaced by
        // the default text, as in the next row.
        QTest::newRow("empty message stays empty") << QByteArray(R"({"ok":false,"message":""})") << 409 << "";
        QTest::newRow("no message") << QByteArray(R"({})") << 409
                                    << QStringLiteral("拓竹未完成绑定，请检查验证信息。");
        // A field of the wrong type makes the whole reply unreadable, even though ok is true.
        QTest::newRow("message of wrong type") << QByteArray(R"({"ok":true,"message":3})") << 0
                                               << QStringLiteral("账号服务返回的数据无法识别。");
    }

    void bindReplies() {
        QFETCH(QByteArray, body);
        QFETCH(int, errorStatus);
        QFETCH(QString, message);
        service->script(QStringLiteral("desktop/v1/bambu/bind"), {200, "application/json", body, 0, {}});
        auto future = session->bindBambu(QStringLiteral("13800000000"), QStringLiteral("123456"));
        QVERIFY(waitFor(future));
        const auto error = apiErrorOf(future);
        // Both conditions are needed. The row with 409 and an empty message expects an error, and
        // so does the row with status 0 and the unreadable-data text.
        if (message.isEmpty() && errorStatus == 0) {
            QVERIFY(!error);
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->status(), errorStatus);
        QCOMPARE(error->message(), message);
    }

    // Success is -1 here, because 0 is already the status of an unreadable reply.
    void unbindReplies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok") << QByteArray(R"({"ok":true})") << -1 << "";
        QTest::newRow("ok false") << QByteArray(R"({"ok":false})") << 502
                                  << QStringLiteral("Mervik 未确认解绑。");
        // Unlike binding, where an empty object is a refusal with 409, a missing ok makes this
        // reply unreadable.
        QTest::newRow("no ok") << QByteArray(R"({"done":true})") << 0
                               << QStringLiteral("账号服务返回的数据无法识别。");
    }

    void unbindReplies() {
        QFETCH(QByteArray, body);
        QFETCH(int, errorStatus);
        QFETCH(QString, message);
        service->script(QStringLiteral("desktop/v1/bambu/unbind"), {200, "application/json", body, 0, {}});
        auto future = session->unbindBambu();
        QVERIFY(waitFor(future));
        // Unbinding has nothing to send, yet the body must be an empty JSON object and not zero
        // bytes.
        QCOMPARE(service->requests().last().body, QByteArray("{}"));
        const auto error = apiErrorOf(future);
        if (errorStatus == -1) {
            QVERIFY(!error);
            return;
        }
        QCOMPARE(error->status(), errorStatus);
        QCOMPARE(error->message(), message);
    }
};

// No widgets are used, so a core application is enough to run the event loop.
QTEST_GUILESS_MAIN(BambuBindingTest)
#include "tst_bambubinding.moc"
