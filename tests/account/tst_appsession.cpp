#include "account/appsession.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QtTest>

using AsyncTest::apiErrorOf;
using AsyncTest::waitFor;

namespace {
// The notice for a token the service has refused with 401; the stored session is gone by then.
const QString expired = QStringLiteral("登录已过期，请重新登录。");
// The notice for a check that could not be completed. The stored session is kept, so a later
// launch can try again.
const QString offline = QStringLiteral("暂时无法验证授权，请联网后重试。");

// Encodes a session as keychain bytes, so that restore() finds it as if an earlier launch had
// saved it.
QByteArray stored(const DesktopSession& session) {
    return Json::encodeDocument(session, QJsonDocument::Compact);
}
} // namespace

// The session half: restore at start, sign-in, recovery, rotation, sign-out
// and the keychain item that carries the session between launches.
class AppSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    // Held by the test as well as given to the session, so its data and its counters can be
    // inspected at any time and it can be handed to another session.
    std::shared_ptr<MemoryKeychainItem> item;
    std::unique_ptr<AppSession> session;

    // The request paths in the order they were logged, so comparing lists checks both which calls
    // were made and their sequence.
    QStringList paths() const {
        QStringList out;
        for (const auto& request : service->requests())
            out << request.path;
        return out;
    }

private Q_SLOTS:
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        // The first flag comes back as `legacy` in the ticket. It is true for ada and false for
        // bo, which the restore and sign-in tests rely on.
        service->addAccount({QStringLiteral("ada"), QStringLiteral("pw-ada"), true, false, {}, {}, {}});
        service->addAccount({QStringLiteral("bo"), QStringLiteral("pw-bo"), false, false, {}, {}, {}});
        item = std::make_shared<MemoryKeychainItem>();
        session = std::make_unique<AppSession>(item, service->baseAddress());
    }

    // The session goes first, while the service it talks to still exists.
    void cleanup() {
        session.reset();
        service.reset();
    }

    // Rows that send only the health request are settled locally, without asking about the stored
    // session. The item is removed when the session is unusable, refused or belongs to someone
    // else, and kept when the check got no usable answer or the keychain could not be read.
    void restore_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("user"); // empty: signed out
        QTest::addColumn<QString>("notice");
        const QStringList healthOnly{QStringLiteral("desktop/v1/health")};
        const QStringList checked{QStringLiteral("desktop/v1/health"), QStringLiteral("desktop/v1/session")};
        QTest::newRow("no item") << "none" << healthOnly << false << ""
                                 << "";
        QTest::newRow("unreadable item") << "garbage" << healthOnly << false << ""
                                         << "";
        QTest::newRow("web-platform session") << "web" << healthOnly << false << ""
                                              << "";
        QTest::newRow("expired") << "expired" << healthOnly << false << ""
                                 << "";
        QTest::newRow("valid") << "valid" << checked << true << "ada"
                               << "";
        QTest::newRow("service answers 401") << "revoked" << checked << false << "" << expired;
        QTest::newRow("service error") << "server-error" << checked << true << "" << offline;
        QTest::newRow("unreadable check reply") << "bad-reply" << checked << true << "" << offline;
        QTest::newRow("offline") << "offline" << QStringList() << true << "" << offline;
        QTest::newRow("another user") << "other-user" << checked << false << ""
                                      << "";
        QTest::newRow("another legacy flag") << "other-legacy" << checked << false << ""
                                             << "";
        QTest::newRow("later expiry") << "later" << checked << true << "ada"
                                      << "";
        QTest::newRow("keychain locked") << "locked" << healthOnly << true << ""
                                         << "";
    }

    void restore() {
        QFETCH(QString, kind);
        QFETCH(QStringList, sent);
        QFETCH(bool, kept);
        QFETCH(QString, user);
        QFETCH(QString, notice);
        // Times are taken from the service's clock, so that stored expiry and token expiry are
        // measured on the same scale.
        const qint64 now = service->now();
        const QString token = service->issueToken(QStringLiteral("ada"), now + 5000);
        // The stored copy expires at now + 100 while the service has now + 5000 for the same
        // token. The gap shows later which of the two the ticket uses.
        DesktopSession saved{QStringLiteral("ada"), true, now + 100, token, std::nullopt, std::nullopt};
        if (kind == QLatin1String("web"))
            saved.websiteSession = true;
        if (kind == QLatin1String("expired"))
            saved.expires = now - 1;
        if (kind == QLatin1String("revoked"))
            saved.token = QStringLiteral("unknown-token");
        // The token is valid but belongs to bo, while the stored session names ada: the service
        // accepts it, and the mismatch must be noticed from the reply.
        if (kind == QLatin1String("other-user"))
            saved.token = service->issueToken(QStringLiteral("bo"), now + 5000);
        // The service reports true for ada, so this stored flag contradicts the reply although
        // user and token are right.
        if (kind == QLatin1String("other-legacy"))
            saved.legacy = false;
        if (kind == QLatin1String("server-error"))
            service->script(QStringLiteral("desktop/v1/session"), {500, "text/html", "<html></html>", 0, {}});
        if (kind == QLatin1String("bad-reply"))
            service->script(QStringLiteral("desktop/v1/session"),
                            {200, "application/json", R"({"user":"ada"})", 0, {}});
        if (kind == QLatin1String("locked"))
            item->failRead = true;
        // The item is filled for the locked row too: reading fails, yet the data must survive. The
        // garbage row stores JSON that is cut off in the middle.
        if (kind != QLatin1String("none"))
            item->data = kind == QLatin1String("garbage") ? QByteArray("{\"user\":") : stored(saved);
        const std::optional<QByteArray> before = item->data;
        if (kind == QLatin1String("offline")) {
            const QUrl dead = service->baseAddress();
            service.reset();
            session = std::make_unique<AppSession>(item, dead);
            service = std::make_unique<ServiceStandIn>();
        }

        // Created after the offline branch, which replaces the session; a spy set up earlier would
        // watch the destroyed one.
        QSignalSpy restoring(session.get(), &AppSession::restoringChanged);
        QVERIFY(session->restoring());
        QVERIFY(waitFor(session->restore()));
        // Leaves time for an extra request or a second change signal, so the counts below would
        // reveal it.
        AsyncTest::settle(30);
        QVERIFY(!session->restoring());
        QCOMPARE(restoring.size(), 1);
        QCOMPARE(paths(), sent);
        // Where the session was checked, the request must have carried the stored token, including
        // in the rows where that token is unknown or belongs to bo.
        if (sent.contains(QStringLiteral("desktop/v1/session")))
            QCOMPARE(service->requests().last().header("Authorization"),
                     std::optional<QByteArray>("Bearer " + saved.token.toUtf8()));
        QCOMPARE(item->data.has_value(), kept);
        if (kept)
            QCOMPARE(item->data, before); // never rewritten, not even with a later expiry
        QCOMPARE(session->ticket() ? session->ticket()->user : QString(), user);
        QCOMPARE(session->notice().value_or(QString()), notice);
        if (kind == QLatin1String("valid") || kind == QLatin1String("later")) {
            // The expiry comes from the service's reply: now + 5000, not the stored now + 100.
            QCOMPARE(session->ticket()->expires, now + 5000);
            QCOMPARE(session->ticket()->token, token);
            QVERIFY(!session->ticket()->websiteSession);
            QVERIFY(session->ticket()->legacy);
        }
        // Availability follows the health check alone. It stays true when the session check
        // answers 401, 500 or something unreadable.
        QVERIFY(session->accountServiceAvailable() == (kind != QLatin1String("offline")));

        // Restore runs once per process.
        service->clearLog();
        QVERIFY(waitFor(session->restore()));
        QVERIFY(service->requests().isEmpty());
    }

    void signInOpensAndStoresTheSession() {
        QSignalSpy tickets(session.get(), &AppSession::ticketChanged);
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        QCOMPARE(paths(),
                 (QStringList{QStringLiteral("desktop/v1/health"), QStringLiteral("desktop/v1/login")}));
        QCOMPARE(service->requests().last().json(),
                 (QJsonObject{{QStringLiteral("user"), QStringLiteral("ada")},
                              {QStringLiteral("password"), QStringLiteral("pw-ada")}}));
        // A sign-in carries its credentials in the body and must not send a bearer token.
        QVERIFY(!service->requests().last().header("Authorization"));
        QVERIFY(session->ticket());
        QCOMPARE(session->ticket()->user, QStringLiteral("ada"));
        QVERIFY(session->ticket()->legacy);
        // The reply's recovery code is taken out of the ticket and offered only through
        // recoveryCode(), so it is not stored along with the session.
        QVERIFY(!session->ticket()->recovery);
        QCOMPARE(session->recoveryCode(),
                 std::optional<QString>(service->account(QStringLiteral("ada"))->recovery));
        QCOMPARE(tickets.size(), 1);
        QVERIFY(!session->notice());
        QVERIFY(item->data);
        const DesktopSession kept = Json::decodeDocument<DesktopSession>(*item->data);
        QCOMPARE(kept, *session->ticket());
        // Searches the raw bytes instead of the decoded value, so even a leftover key name would
        // be noticed.
        QVERIFY(!item->data->contains("recovery"));
    }

    void signInSendsTextsUnchanged() {
        // The account exists only under these exact texts. Trimming the name or the password
        // anywhere on the way would make the sign-in fail.
        service->addAccount({QStringLiteral(" 空格 "), QStringLiteral(" p w "), false, false, {}, {}, {}});
        QVERIFY(waitFor(session->authenticate(QStringLiteral(" 空格 "), QStringLiteral(" p w "))));
        QCOMPARE(session->ticket()->user, QStringLiteral(" 空格 "));
    }

    // Four ways for the health check to fail: no healthy service, a version other than 1, an
    // explicit "ok": false, and a reply without its version.
    void signInNeedsTheDesktopService_data() {
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<qint64>("version");
        QTest::addColumn<QByteArray>("scripted");
        QTest::newRow("service down") << false << qint64(1) << QByteArray();
        QTest::newRow("version 2") << true << qint64(2) << QByteArray();
        QTest::newRow("ok false") << true << qint64(1) << QByteArray(R"({"ok":false,"version":1})");
        QTest::newRow("unreadable health") << true << qint64(1) << QByteArray(R"({"ok":true})");
    }

    void signInNeedsTheDesktopService() {
        QFETCH(bool, healthy);
        QFETCH(qint64, version);
        QFETCH(QByteArray, scripted);
        service->healthy = healthy;
        service->version = version;
        if (!scripted.isEmpty())
            service->script(QStringLiteral("desktop/v1/health"), {200, "application/json", scripted, 0, {}});
        auto future = session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"));
        // waitFor() is satisfied by a future that ended in an error; the error itself is read with
        // apiErrorOf().
        QVERIFY(waitFor(future));
        // The session reports 503 in every row, also where the health request itself was answered
        // with 200, so callers handle a single case.
        QCOMPARE(apiErrorOf(future)->status(), 503);
        QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("暂时连不到授权服务，请联网后重试。"));
        // Only the health request went out: the password is not sent to a service that failed the
        // check.
        QCOMPARE(paths(), QStringList{QStringLiteral("desktop/v1/health")});
        QVERIFY(!session->accountServiceAvailable());
        QVERIFY(!session->ticket());
    }

    void wrongPasswordChangesNothing() {
        session->setRequestedPackage(QUrl::fromLocalFile(QStringLiteral("/tmp/a.zarvo")));
        auto future = session->authenticate(QStringLiteral("ada"), QStringLiteral("wrong"));
        QVERIFY(waitFor(future));
        QCOMPARE(apiErrorOf(future)->status(), 401);
        QCOMPARE(apiErrorOf(future)->message(), QStringLiteral("用户名或密码不正确。"));
        QVERIFY(!session->ticket());
        QVERIFY(!session->notice());
        // A refusal is still an answer, so the service counts as available after a wrong password.
        QVERIFY(session->accountServiceAvailable());
        QCOMPARE(item->writes, 0);
    }

    void replyWithoutRecoveryClearsAnUnshownCode() {
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        // Ada's code is still waiting to be shown when bo signs in. The scripted reply below has
        // no recovery code, and ada's must not stay visible under bo's name.
        QVERIFY(session->recoveryCode());
        service->script(QStringLiteral("desktop/v1/login"),
                        {200,
                         "application/json",
                         R"({"user":"bo","legacy":false,"expires":4102444800,"token":"t-1"})",
                         0,
                         {}});
        QVERIFY(waitFor(session->authenticate(QStringLiteral("bo"), QStringLiteral("pw-bo"))));
        QCOMPARE(session->ticket()->user, QStringLiteral("bo"));
        QVERIFY(!session->recoveryCode());
    }

    void unsafeTokenIsRefused() {
        service->script(QStringLiteral("desktop/v1/login"),
                        {200,
                         "application/json",
                         R"({"user":"bo","legacy":false,"expires":4102444800,"token":"a\r\nX-Injected: 1"})",
                         0,
                         {}});
        auto future = session->authenticate(QStringLiteral("bo"), QStringLiteral("pw-bo"));
        QVERIFY(waitFor(future));
        // Status 0 although the service replied with 200: the session rejected the content, so
        // there is no HTTP error to report.
        QCOMPARE(apiErrorOf(future)->status(), 0);
        QVERIFY(!session->ticket());
    }

    void keychainRefusalKeepsTheSessionForThisLaunch_data() {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("notice");
        QTest::newRow("sign-in") << false << QStringLiteral("系统钥匙串未保存会话，下次打开需要重新登录。");
        QTest::newRow("recovery") << true << QStringLiteral("下次打开时需要重新登录。");
    }

    // A keychain that refuses to write must not fail the call: the ticket is valid for this
    // launch, the item stays empty, and a notice says that the next launch needs a new sign-in.
    // Its wording depends on whether the user signed in or recovered.
    void keychainRefusalKeepsTheSessionForThisLaunch() {
        QFETCH(bool, recovery);
        QFETCH(QString, notice);
        item->failWrite = true;
        const QString code = service->account(QStringLiteral("ada"))->recovery;
        auto future = recovery ? session->recover(QStringLiteral("ada"), QStringLiteral("new-pw"), code)
                               : session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"));
        QVERIFY(waitFor(future));
        QVERIFY(!AsyncTest::failureOf(future));
        QVERIFY(session->ticket());
        QCOMPARE(session->notice(), std::optional<QString>(notice));
        QVERIFY(!item->data);
    }

    void recoveryCodeIsUsedUp() {
        // Copied first, because a successful recovery makes the service issue a new code for the
        // account.
        const QString code = service->account(QStringLiteral("ada"))->recovery;
        QVERIFY(waitFor(session->recover(QStringLiteral("ada"), QStringLiteral("new-pw"), code)));
        QCOMPARE(paths(), QStringList{QStringLiteral("desktop/v1/recover")}); // no health check
        QCOMPARE(service->requests().last().json().value(QStringLiteral("recovery")).toString(), code);
        QCOMPARE(session->ticket()->user, QStringLiteral("ada"));
        QVERIFY(session->recoveryCode());
        QVERIFY(*session->recoveryCode() != code);
        // Signing out first gives the missing ticket after the second attempt a meaning; otherwise
        // the earlier one would still be there.
        QVERIFY(waitFor(session->signOut()));

        auto again = session->recover(QStringLiteral("ada"), QStringLiteral("other-pw"), code);
        QVERIFY(waitFor(again));
        QCOMPARE(apiErrorOf(again)->status(), 403);
        QVERIFY(!session->ticket());
        // The password from the first recovery still works, so the refused attempt with "other-pw"
        // changed nothing on the service.
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("new-pw"))));
        QVERIFY(session->ticket());
    }

    void rotationReplacesTheCode() {
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        const QString first = *session->recoveryCode();
        // Removes the code from the sign-in, so whatever is present after the rotation must have
        // come from the rotation.
        session->clearRecoveryCode();
        service->clearLog();
        QVERIFY(waitFor(session->rotateRecovery()));
        QCOMPARE(service->requests().first().path, QStringLiteral("desktop/v1/recovery/rotate"));
        QCOMPARE(service->requests().first().body, QByteArray("{}"));
        QVERIFY(session->recoveryCode());
        QVERIFY(*session->recoveryCode() != first);
        QCOMPARE(*session->recoveryCode(), service->account(QStringLiteral("ada"))->recovery);

        service->script(QStringLiteral("desktop/v1/recovery/rotate"), {500, "text/plain", "", 0, {}});
        // After a failed rotation the code already on display is still the valid one, so it has to
        // stay unchanged.
        const auto before = session->recoveryCode();
        auto failed = session->rotateRecovery();
        QVERIFY(waitFor(failed));
        QCOMPARE(apiErrorOf(failed)->status(), 500);
        QCOMPARE(session->recoveryCode(), before);
    }

    // A rotation belongs to the ticket it started with. If its reply arrives after ada has signed
    // out and bo has signed in, the future ends in an error and bo's code is left alone.
    void rotatedCodeNeverReachesAnotherAccount() {
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        service->script(QStringLiteral("desktop/v1/recovery/rotate"),
                        {200, "application/json", R"({"recovery":"ADA-ROTATED"})", 1500, {}});
        auto rotation = session->rotateRecovery();
        QVERIFY(waitFor(session->signOut()));
        QVERIFY(waitFor(session->authenticate(QStringLiteral("bo"), QStringLiteral("pw-bo"))));
        const auto boCode = session->recoveryCode();
        QVERIFY(boCode);
        QVERIFY(!rotation.isFinished());
        QVERIFY(waitFor(rotation));
        QVERIFY(apiErrorOf(rotation));
        QCOMPARE(session->recoveryCode(), boCode);
        QCOMPARE(session->ticket()->user, QStringLiteral("bo"));
    }

    void signOut_data() {
        QTest::addColumn<bool>("web");
        QTest::newRow("desktop session") << false;
        QTest::newRow("web-platform session") << true;
    }

    void signOut() {
        QFETCH(bool, web);
        // Set before the sign-in, because the kind of session is decided by the service's reply to
        // it.
        service->account(QStringLiteral("ada"))->webPlatform = web;
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        // Copied now, since signOut() drops the ticket before it returns.
        const QString token = session->ticket()->token;
        service->clearLog();
        auto future = session->signOut();
        QVERIFY(!session->ticket()); // at once, before the service answers
        QVERIFY(!session->recoveryCode());
        QVERIFY(!session->notice());
        QVERIFY(waitFor(future));
        AsyncTest::settle(30);
        QVERIFY(!item->data);
        QCOMPARE(service->requests().size(), 1);
        const auto request = service->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, QByteArray("{}"));
        // The two kinds of session end at different addresses: a web one sends its token as a
        // cookie together with an Origin header, a desktop one as a bearer token.
        if (web) {
            QCOMPARE(request.path, QStringLiteral("api/signout"));
            QCOMPARE(request.header("Cookie"),
                     std::optional<QByteArray>("qm_print_session=" + token.toUtf8()));
            QCOMPARE(request.header("Origin"), std::optional<QByteArray>(service->originText().toUtf8()));
        } else {
            QCOMPARE(request.path, QStringLiteral("desktop/v1/logout"));
            QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + token.toUtf8()));
        }
        // The token is invalid on the service too, not merely forgotten by the client.
        QVERIFY(!service->token(token));
    }

    void signOutWhileSignedOutOnlyClearsTheCode() {
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        // The 401 takes away the ticket but leaves the recovery code, which produces the state
        // this test needs: signed out with a code still unshown.
        service->script(QStringLiteral("desktop/v1/status"), {401, "application/json", "{}", 0, {}});
        QVERIFY(waitFor(session->authorized<Confirmation>(QStringLiteral("status"))));
        QVERIFY(!session->ticket());
        QVERIFY(session->recoveryCode());
        // Lets any keychain removal started by the 401 finish, so that it is counted before the
        // baseline is taken and not blamed on signOut().
        AsyncTest::settle(30);
        const int removals = item->removals;
        service->clearLog();
        QVERIFY(waitFor(session->signOut()));
        AsyncTest::settle(30);
        QVERIFY(!session->recoveryCode());
        QCOMPARE(session->notice(), std::optional<QString>(expired)); // untouched
        QVERIFY(service->requests().isEmpty());
        QCOMPARE(item->removals, removals);
    }

    void signOutWithoutNetworkSucceeds() {
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        // Nobody listens any more, so the logout request cannot be delivered. Signing out still
        // succeeds, because the local session ends regardless of the service.
        service.reset();
        auto future = session->signOut();
        QVERIFY(!session->ticket());
        QVERIFY(waitFor(future));
        QVERIFY(!AsyncTest::failureOf(future));
        service = std::make_unique<ServiceStandIn>();
    }

    void webSessionIsStoredButNotRestored() {
        service->account(QStringLiteral("ada"))->webPlatform = true;
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw-ada"))));
        QVERIFY(session->ticket()->isWebsiteSession());
        AsyncTest::settle(30);
        QVERIFY(item->data);
        // Shares the item with the first session and so finds what that one stored, as a new
        // launch would.
        AppSession next(item, service->baseAddress());
        service->clearLog();
        QVERIFY(waitFor(next.restore()));
        AsyncTest::settle(30);
        QVERIFY(!next.ticket());
        // Restore threw the web session out after reading it. Only the health request follows, so
        // this was decided from the stored data without asking the service.
        QVERIFY(!item->data);
        QCOMPARE(paths(), QStringList{QStringLiteral("desktop/v1/health")});
    }
};

// No widgets are used here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(AppSessionTest)
#include "tst_appsession.moc"
