#include "account/appsession.h"
#include "account/serviceaddress.h"
#include "packedbodies.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"
#include "support/testsupport.h"

#include <QtTest>

using AsyncTest::apiErrorOf;

// Any JSON at all: for requests whose reply does not matter to the test.
using AsyncTest::waitFor;
using TestSupport::AnyReply;

// The client half of the session: how requests are built and routed, and how
// replies become records or errors.
class WebClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    // Shared with the session, so a test can look at item->data to see what is stored at that
    // moment.
    std::shared_ptr<MemoryKeychainItem> item;
    std::unique_ptr<AppSession> session;

    // The password follows from the user name in the same way as in init(). The log is cleared at
    // the end, so request counts in the tests start after the sign-in: a size of 1 means one
    // request by the test itself.
    void signIn(const QString& user = QStringLiteral("ada")) {
        QVERIFY(waitFor(session->authenticate(user, QStringLiteral("secret-") + user)));
        QVERIFY(session->ticket());
        service->clearLog();
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not just once per slot, so scripted replies, logs
    // and tickets do not carry over between rows.
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        for (const QString& user : {QStringLiteral("ada"), QStringLiteral("bo")})
            service->addAccount({user, QStringLiteral("secret-") + user, false, false, {}, {}, {}});
        item = std::make_shared<MemoryKeychainItem>();
        session = std::make_unique<AppSession>(item, service->baseAddress());
    }

    void cleanup() {
        // The session goes first, while the service it talks to still exists. Resetting a service
        // that a test has already dropped does nothing.
        session.reset();
        service.reset();
    }

    void baseAddressRules_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://print.example.com/" << true;
        QTest::newRow("https with path") << "https://example.com/service/" << true;
        // Plain http is accepted for loopback hosts only. The same scheme with a remote host name
        // is refused, while https is fine with any of the hosts listed without user info.
        QTest::newRow("http to a host") << "http://print.example.com/" << false;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/" << true;
        // The host merely begins with the loopback digits and is really a remote domain, so a
        // prefix comparison would wrongly accept it.
        QTest::newRow("http lookalike") << "http://127.0.0.1.example.com/" << false;
        QTest::newRow("ftp") << "ftp://example.com/" << false;
        QTest::newRow("relative") << "desktop/" << false;
        QTest::newRow("user info") << "https://user:pw@example.com/" << false;
    }

    void baseAddressRules() {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        // The address is normalised before it is judged, so the rows describe the two steps
        // together.
        QCOMPARE(ServiceAddress::isUsable(ServiceAddress::normalised(QUrl(address))), usable);
    }

    void plainHttpToARemoteHostSendsNothing() {
        // The address comes from a range reserved for documentation, where no server is expected
        // to answer. The 503 is therefore the client's own refusal and not a status it received.
        AppSession remote(item, QUrl(QStringLiteral("http://192.0.2.1/")));
        auto future = remote.authenticate(QStringLiteral("ada"), QStringLiteral("secret-ada"));
        QVERIFY(waitFor(future));
        QCOMPARE(apiErrorOf(future)->status(), 503);
        QVERIFY(!remote.accountServiceAvailable());
    }

    void environmentOverridesTheSetting() {
        // The variable has no trailing slash, but the configured address does: /base becomes
        // /base/. The variable belongs to the whole process, so it is removed again for the tests
        // that follow.
        qputenv(ServiceAddress::environmentVariable, "http://127.0.0.1:9/base");
        QCOMPARE(ServiceAddress::configured(), QUrl(QStringLiteral("http://127.0.0.1:9/base/")));
        qunsetenv(ServiceAddress::environmentVariable);
    }

    void replyDecoding_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // For a 200 whose body cannot be decoded the expected status is 0. For the other failing
        // rows it is the HTTP status itself.
        QTest::addColumn<int>("errorStatus"); // -2: success
        QTest::addColumn<QString>("message");
        const QString unreadable = QStringLiteral("账号服务返回的数据无法识别。");
        // Members the record does not know, such as "more", are ignored.
        QTest::newRow("200 good") << 200 << QByteArray("application/json")
                                  << QByteArray(R"({"ok":true,"more":1})") << -2 << QString();
        QTest::newRow("200 empty body")
            << 200 << QByteArray("application/json") << QByteArray() << 0 << unreadable;
        // A string holding "true" is not converted to a Boolean; like null in the next row, it
        // makes the whole reply unreadable.
        QTest::newRow("200 text for Boolean")
            << 200 << QByteArray("application/json") << QByteArray(R"({"ok":"true"})") << 0 << unreadable;
        QTest::newRow("200 null ok") << 200 << QByteArray("application/json") << QByteArray(R"({"ok":null})")
                                     << 0 << unreadable;
        // Only 200 counts as success. A 201 is an error even though its body would decode, and
        // since there is no error text the generic message with the number is used.
        QTest::newRow("201 with a good body")
            << 201 << QByteArray("application/json") << QByteArray(R"({"ok":true})") << 201
            << QStringLiteral("账号服务暂不可用（HTTP 201）。");
        QTest::newRow("204") << 204 << QByteArray() << QByteArray() << 204
                             << QStringLiteral("账号服务暂不可用（HTTP 204）。");
        // An error member that is present but empty is still used as the message. The generic text
        // is for replies where no error string can be read, as in the HTML and wrong-type rows.
        QTest::newRow("404 with an empty error")
            << 404 << QByteArray("application/json") << QByteArray(R"({"error":""})") << 404 << QString("");
        QTest::newRow("409 error kept untrimmed")
            << 409 << QByteArray("application/json") << QByteArray(R"({"error":" 名额已满 "})") << 409
            << QStringLiteral(" 名额已满 ");
        QTest::newRow("500 with HTML")
            << 500 << QByteArray("text/html") << QByteArray("<html><body>oops</body></html>") << 500
            << QStringLiteral("账号服务暂不可用（HTTP 500）。");
        QTest::newRow("503 error of wrong type")
            << 503 << QByteArray("application/json") << QByteArray(R"({"error":5})") << 503
            << QStringLiteral("账号服务暂不可用（HTTP 503）。");
    }

    void replyDecoding() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, errorStatus);
        QFETCH(QString, message);
        signIn();
        // Scripted after signIn(), for the one path the request below will use. The members are
        // status, content type, body, delay and extra headers.
        service->script(QStringLiteral("desktop/v1/printer/appearance"), {status, contentType, body, 0, {}});
        auto future = session->authorized<Confirmation>(
            QStringLiteral("printer/appearance"), RequestBody{{QStringLiteral("id"), QStringLiteral("x")}});
        QVERIFY(waitFor(future));
        const auto error = apiErrorOf(future);
        // Success has its own marker because 0 is already a real error status here, the one for
        // unreadable replies.
        if (errorStatus == -2) {
            QVERIFY(!error);
            QCOMPARE(AsyncTest::finished(future).result().ok, true);
        } else {
            QVERIFY(error);
            QCOMPARE(error->status(), errorStatus);
            QCOMPARE(error->message(), message);
        }
        QVERIFY(session->ticket()); // only 401 ends a session
    }

    // A packed reply reads as the reply it packs, in every framing servers
    // send, and within the reply cap; one cut short or with bytes after its
    // end does not read at all.
    void packedReplies_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // empty: read
        using PackedBodies::Framing;
        using PackedBodies::gzip;
        using PackedBodies::pack;
        const QByteArray json = R"({"ok":true,"note":"打印"})";
        const QString unreadable = QStringLiteral("账号服务返回的数据无法识别。");
        const QString tooLarge = QStringLiteral("账号服务的回复过大，已停止接收。");
        // The opening text is 18 bytes long, so with the padding the body is 18 bytes over the
        // limit. The JSON is also never closed, so the too-large message shows that the cap was
        // applied before any attempt to parse.
        const QByteArray padded =
            QByteArray("{\"ok\":true,\"pad\":\"") + QByteArray(AppSession::defaultReplyLimit, ' ');
        QTest::newRow("gzip") << QByteArray("gzip") << gzip(json) << QString();
        // The first member ends after seven bytes, in the middle of the word true, so neither half
        // is JSON alone and the members have to be joined before decoding.
        QTest::newRow("gzip, two members")
            << QByteArray("gzip") << gzip(json.first(7)) + gzip(json.sliced(7)) << QString();
        QTest::newRow("deflate, zlib") << QByteArray("deflate") << pack(json, Framing::Zlib) << QString();
        QTest::newRow("deflate, raw") << QByteArray("deflate") << pack(json, Framing::Raw) << QString();
        // The last four bytes of a gzip member hold the unpacked length. The compressed data is
        // whole here, yet the missing end is enough to refuse the reply.
        QTest::newRow("gzip, cut") << QByteArray("gzip") << gzip(json).chopped(4) << unreadable;
        // Bytes after the end are accepted only when they form another member, as in the
        // two-member row; plain zeros are not.
        QTest::newRow("gzip, zero padding after")
            << QByteArray("gzip") << gzip(json) + QByteArray(8, '\0') << unreadable;
        // The first member unpacks to 1048576 bytes and the second to the remainder, which is
        // below the cap. The total has to be counted across members for this row to fail as it
        // should.
        QTest::newRow("gzip, members past the cap")
            << QByteArray("gzip") << gzip(padded.first(1 << 20)) + gzip(padded.sliced(1 << 20)) << tooLarge;
        QTest::newRow("deflate, raw past the cap")
            << QByteArray("deflate") << pack(padded, Framing::Raw) << tooLarge;
    }

    void packedReplies() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        signIn();
        service->script(QStringLiteral("desktop/v1/printer/appearance"),
                        {200, "application/json", body, 0, {{"Content-Encoding", encoding}}});
        auto future = session->authorized<Confirmation>(
            QStringLiteral("printer/appearance"), RequestBody{{QStringLiteral("id"), QStringLiteral("x")}});
        QVERIFY(waitFor(future));
        // Stays empty when result() does not throw, which matches the rows with an empty failure
        // column. One comparison at the end then serves both outcomes.
        QString message;
        try {
            QCOMPARE(AsyncTest::finished(future).result().ok, true);
        } catch (const DesktopAPIError& error) {
            // A reply the client could not use has no meaningful HTTP status, so it is reported
            // with 0 although the service answered 200.
            QCOMPARE(error.status(), 0);
            message = error.message();
        } catch (const TransportError& error) {
            message = error.description();
        }
        QCOMPARE(message, failure);
    }

    void redirectIsNeverFollowed() {
        signIn();
        ServiceStandIn other;
        QVERIFY(other.listen());
        ServiceStandIn::Reply redirect{302, "text/html", "<html>moved</html>", 0, {}};
        // The target is a second live service, so a followed redirect would show up in its log
        // instead of failing quietly.
        redirect.headers.append({"Location", other.baseAddress().toString().toUtf8() + "desktop/v1/status"});
        service->script(QStringLiteral("desktop/v1/status"), redirect);
        auto future = session->authorized<Confirmation>(QStringLiteral("status"));
        QVERIFY(waitFor(future));
        QCOMPARE(apiErrorOf(future)->status(), 302);
        QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("账号服务暂不可用（HTTP 302）。"));
        // Leaves time for a late follow-up request before the other log is declared empty.
        AsyncTest::settle();
        QVERIFY(other.requests().isEmpty());
        QCOMPARE(service->requests().size(), 1);
    }

    void desktopRequestsCarryTheBearerTokenAndNoCookie() {
        signIn(); // the sign-in reply set a cookie
        const QString token = session->ticket()->token;
        QVERIFY(waitFor(session->authorized<AnyReply>(QStringLiteral("status"))));
        // A body that is present but empty makes this a POST with {} as its content. The call
        // above passes no body at all and becomes a GET without a content type.
        QVERIFY(waitFor(session->authorized<Confirmation>(QStringLiteral("bambu/unbind"), RequestBody{})));
        const auto requests = service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("desktop/v1/status"));
        QCOMPARE(requests[0].header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(requests[0].header("Authorization"), std::optional<QByteArray>("Bearer " + token.toUtf8()));
        QVERIFY(!requests[0].header("Content-Type"));
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(requests[1].body, QByteArray("{}"));
        for (const auto& request : requests) {
            QVERIFY(!request.header("Cookie"));
            QVERIFY(!request.header("Origin"));
        }
    }

    void expiryGuardsEveryRequest_data() {
        // Seconds relative to the ticket's expiry. The moment of expiry itself already counts as
        // expired.
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("sent");
        QTest::newRow("a second before") << -1.0 << true;
        QTest::newRow("a millisecond before") << -0.001 << true;
        QTest::newRow("exactly now") << 0.0 << false;
        QTest::newRow("half a second after") << 0.5 << false;
    }

    void expiryGuardsEveryRequest() {
        QFETCH(double, offset);
        QFETCH(bool, sent);
        signIn();
        const double expires = double(session->ticket()->expires);
        // The clock is moved instead of waiting. It returns fractions, which the millisecond row
        // needs: at expires - 0.001 the request still goes out, while at expires + 0 it does not.
        session->setClock([=] { return expires + offset; });
        auto future = session->authorized<AnyReply>(QStringLiteral("status"));
        QVERIFY(waitFor(future));
        // With an expired ticket the service sees nothing, so the 401 checked below is made by the
        // client.
        QCOMPARE(service->requestsTo(QStringLiteral("desktop/v1/status")).size(), sent ? 1 : 0);
        QCOMPARE(bool(session->ticket()), sent);
        if (!sent) {
            QCOMPARE(apiErrorOf(future)->status(), 401);
            QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("登录已过期，请重新登录。"));
            QCOMPARE(session->notice(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录。")));
            // Gives the removal of the stored session time to reach the keychain item.
            AsyncTest::settle(50);
            QVERIFY(!item->data);
        }
    }

    void unauthorisedReplyEndsTheCurrentSession() {
        signIn();
        service->script(QStringLiteral("desktop/v1/status"),
                        {401, "application/json", R"({"error":"令牌无效"})", 0, {}});
        auto future = session->authorized<AnyReply>(QStringLiteral("status"));
        QVERIFY(waitFor(future));
        QCOMPARE(apiErrorOf(future)->status(), 401);
        // The caller gets the service's own text, while the session's notice is the fixed expiry
        // message.
        QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("令牌无效"));
        QVERIFY(!session->ticket());
        QCOMPARE(session->notice(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录。")));
        AsyncTest::settle(50);
        QVERIFY(!item->data);
    }

    void lateUnauthorisedReplyLeavesANewerSessionAlone() {
        signIn(QStringLiteral("ada"));
        // The delay of 1500 holds the 401 back until one user has signed out and another has
        // signed in.
        service->script(QStringLiteral("desktop/v1/status"),
                        {401, "application/json", R"({"error":"x"})", 1500, {}});
        auto stale = session->authorized<AnyReply>(QStringLiteral("status"));
        QVERIFY(waitFor(session->signOut()));
        QVERIFY(waitFor(session->authenticate(QStringLiteral("bo"), QStringLiteral("secret-bo"))));
        const DesktopSession newer = *session->ticket();
        // Confirms the order the test depends on: had the old reply arrived before the new
        // sign-in, the checks below would prove nothing.
        QVERIFY(!stale.isFinished());
        QVERIFY(waitFor(stale));
        QCOMPARE(apiErrorOf(stale)->status(), 401);
        // The old call still fails with its 401, but that must not end a session it was not sent
        // with. Ticket, notice and stored item all have to be those of the new sign-in.
        QCOMPARE(session->ticket(), std::optional<DesktopSession>(newer));
        QVERIFY(!session->notice());
        AsyncTest::settle(50);
        QVERIFY(item->data);
        QVERIFY(item->data->contains("\"bo\""));
    }

    void webPlatformRouting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<QString>("account");
        // A nonzero value is the status the client reports without sending anything. For rows that
        // are sent, an empty sentBody means a GET.
        QTest::addColumn<int>("refusal"); // 0: sent
        QTest::addColumn<QString>("webPath");
        QTest::addColumn<QByteArray>("sentBody");
        QTest::newRow("status with a body is a GET")
            << "status" << true << "13800000000" << 0 << "api/status" << QByteArray();
        QTest::newRow("rotation refused") << "recovery/rotate" << true << "" << 503 << "" << QByteArray();
        QTest::newRow("control refused") << "printer/control" << true << "" << 503 << "" << QByteArray();
        QTest::newRow("appearance refused")
            << "printer/appearance" << true << "" << 503 << "" << QByteArray();
        QTest::newRow("code without account") << "bambu/code" << false << "" << 400 << "" << QByteArray();
        QTest::newRow("code with empty account") << "bambu/code" << true << "" << 400 << "" << QByteArray();
        QTest::newRow("bind with empty account") << "bambu/bind" << true << "" << 400 << "" << QByteArray();
        QTest::newRow("code") << "bambu/code" << true << "13800000000" << 0 << "api/send-code"
                              << QByteArray(R"({"account":"13800000000"})");
        QTest::newRow("bind") << "bambu/bind" << true << "13800000000" << 0 << "api/login"
                              << QByteArray(R"({"account":"13800000000","code":"123456"})");
        // The account and code given by the caller are dropped here; only an empty object goes
        // out.
        QTest::newRow("unbind sends an empty object")
            << "bambu/unbind" << true << "13800000000" << 0 << "api/logout" << QByteArray("{}");
    }

    void webPlatformRouting() {
        QFETCH(QString, path);
        QFETCH(bool, withBody);
        QFETCH(QString, account);
        QFETCH(int, refusal);
        QFETCH(QString, webPath);
        QFETCH(QByteArray, sentBody);
        // Set before signing in, so that the sign-in yields a website session, which is verified
        // just below.
        service->account(QStringLiteral("ada"))->webPlatform = true;
        signIn();
        QVERIFY(session->ticket()->isWebsiteSession());
        const QString token = session->ticket()->token;
        // No body and a body with an empty account are different inputs, and both must be refused
        // for a code request. The extra member is there to show that unknown fields are not
        // forwarded.
        std::optional<RequestBody> body;
        if (withBody)
            body = RequestBody{{QStringLiteral("account"), account},
                               {QStringLiteral("code"), QStringLiteral("123456")},
                               {QStringLiteral("extra"), QStringLiteral("never sent")}};
        if (path == QLatin1String("bambu/code") && body)
            body->erase(QStringLiteral("code"));
        auto future = session->authorized<AnyReply>(path, body);
        QVERIFY(waitFor(future));
        if (refusal) {
            QCOMPARE(apiErrorOf(future)->status(), refusal);
            if (refusal == 400)
                QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("请输入拓竹账号的中国大陆手机号。"));
            AsyncTest::settle(50);
            // A refusal happens before anything is sent and leaves the user signed in.
            QVERIFY(service->requests().isEmpty());
            QVERIFY(session->ticket());
            return;
        }
        QCOMPARE(service->requests().size(), 1);
        const auto request = service->requests().first();
        QCOMPARE(request.path, webPath);
        // A website session identifies itself by cookie instead of a bearer token, and adds an
        // Origin header only when it posts.
        QCOMPARE(request.header("Cookie"), std::optional<QByteArray>("qm_print_session=" + token.toUtf8()));
        QVERIFY(!request.header("Authorization"));
        if (sentBody.isEmpty()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QVERIFY(!request.header("Origin"));
            QVERIFY(request.body.isEmpty());
        } else {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.header("Origin"), std::optional<QByteArray>(service->originText().toUtf8()));
            // Compared as JSON objects, so the order of the members does not matter.
            QCOMPARE(request.json(), QJsonDocument::fromJson(sentBody).object());
        }
    }

    void desktopSessionSendsAnEmptyAccountUnchanged() {
        signIn();
        // A website session refuses the same empty account with a 400. A desktop session passes it
        // on and leaves the decision to the service.
        auto future = session->authorized<AnyReply>(
            QStringLiteral("bambu/bind"),
            RequestBody{{QStringLiteral("account"), QString()}, {QStringLiteral("code"), QString()}});
        QVERIFY(waitFor(future));
        QCOMPARE(service->requestsTo(QStringLiteral("desktop/v1/bambu/bind")).size(), 1);
        QCOMPARE(service->requests().first().json(),
                 (QJsonObject{{QStringLiteral("account"), QString()}, {QStringLiteral("code"), QString()}}));
    }

    void transportErrorsPassUnchanged_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("cutAfter"); // -1: nothing listens
        QTest::newRow("nothing listens") << "status" << -1;
        QTest::newRow("status reply cut short") << "status" << 4;
        // A cut reply to the send-code request would otherwise read as the
        // empty body that means "sent".
        QTest::newRow("send-code reply cut before its body") << "bambu/code" << 0;
    }

    void transportErrorsPassUnchanged() {
        QFETCH(QString, path);
        QFETCH(int, cutAfter);
        signIn();
        const QUrl base = service->baseAddress();
        // Signing in needed a live service, so it is dropped only now. The session keeps the
        // address, where nothing answers any more.
        if (cutAfter < 0)
            service.reset(); // nothing listens any more
        else
            service->cutNextReplyAfter = cutAfter;
        // The two calls return different future types. Converting to QFuture<void> loses the
        // result but keeps the exception.
        QFuture<void> future = path == QLatin1String("bambu/code")
                                   ? session->sendBambuCode(QStringLiteral("13812345678"))
                                   : QFuture<void>(session->authorized<AnyReply>(path));
        QVERIFY(waitFor(future));
        const std::exception_ptr failure = AsyncTest::failureOf(future);
        QVERIFY(failure);
        bool transport = false;
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& error) {
            // The type alone is not enough: the error must also carry a text that can be shown.
            transport = !error.description().isEmpty();
        } catch (...) {
        }
        QVERIFY(transport);
        // Losing the connection says nothing about the token, so the ticket stays.
        QVERIFY(session->ticket());
        Q_UNUSED(base);
    }

    void cancellingAbortsTheRequest() {
        signIn();
        service->script(QStringLiteral("desktop/v1/status"), {200, "application/json", "{}", 2000, {}});
        auto future = session->authorized<AnyReply>(QStringLiteral("status"));
        // Lets the request get under way first, so that the cancellation meets one in flight.
        AsyncTest::settle(100);
        future.cancel();
        // The reply is held back for 2000. The pause of 100 and a wait of at most 1500 end before
        // that, so the future can only finish in time because of the cancellation.
        QVERIFY(waitFor(future, 1500));
        QVERIFY(future.isCanceled());
        // A cancelled call ends without an exception, so callers can tell it from a failure.
        QVERIFY(!AsyncTest::failureOf(future));
    }
};

QTEST_GUILESS_MAIN(WebClientTest)
#include "tst_webclient.moc"
