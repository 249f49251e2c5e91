/*
 * Runs six account calls against a local server that misbehaves in one of two ways and counts how
 * often the call's path was requested. The data function crosses the behaviours with the calls,
 * which gives twelve rows. The test slot picks the call by its text, waits for the future and then
 * reads the server's count. Paths needed only for setup get honest answers, so the bad behaviour
 * meets just the request under test.
 */
#include "account/appsession.h"
#include "account/desktopsession.h"
#include "support/asynctest.h"
#include "support/hostileserver.h"
#include "support/memorykeychain.h"
#include "support/testsupport.h"

#include <QtTest>

using AsyncTest::failureOf;
using AsyncTest::waitFor;

namespace {

using TestSupport::AnyReply;

const QByteArray healthBody = R"({"ok":true,"version":1})";

// Builds a login reply that expires 3600 seconds from now, so the session is still valid when the
// call under test runs. The number is spliced between two raw strings and stays a JSON number.
QByteArray sessionReply() {
    return R"({"user":"ada","legacy":false,"expires":)" +
           QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600) + R"(,"token":"T0KEN"})";
}

// An exception_ptr shows its type only when rethrown. A null pointer throws nothing and gives
// false, so a call that succeeded does not pass as a transport failure, and neither does any other
// kind of exception.
bool isTransportError(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const TransportError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// The service receives each request at most once: when the connection drops
// before the reply, or the reply is no HTTP at all, the call ends with the
// transport error instead of being sent again.
class RequestOnceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachRequestArrivesOnce_data() {
        QTest::addColumn<HostileServer::Behaviour>("behaviour");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("path");
        for (const auto& [behaviour, name] :
             {std::pair{HostileServer::Behaviour::CloseAfterRequest, "closed"},
              std::pair{HostileServer::Behaviour::AnswerGarbage, "not http"}}) {
            QTest::addRow("sign-in, %s", name) << behaviour << "sign-in" << QByteArray("/desktop/v1/login");
            QTest::addRow("recovery, %s", name)
                << behaviour << "recovery" << QByteArray("/desktop/v1/recover");
            QTest::addRow("binding, %s", name)
                << behaviour << "binding" << QByteArray("/desktop/v1/bambu/bind");
            QTest::addRow("sms code, %s", name)
                << behaviour << "sms code" << QByteArray("/desktop/v1/bambu/code");
            QTest::addRow("printer command, %s", name)
                << behaviour << "printer command" << QByteArray("/desktop/v1/printers/P1/stop");
            QTest::addRow("session check, %s", name)
                << behaviour << "session check" << QByteArray("/desktop/v1/session");
        }
    }

    void eachRequestArrivesOnce() {
        QFETCH(HostileServer::Behaviour, behaviour);
        QFETCH(QString, call);
        QFETCH(QByteArray, path);

        HostileServer server(behaviour);
        QVERIFY(server.listen());
        server.answerHonestly("/desktop/v1/health", healthBody);
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());

        // These calls need a session first, so login is answered honestly for them. In the sign-in
        // row the login path is the one being measured and keeps the bad behaviour.
        if (call != "sign-in" && call != "recovery" && call != "session check") {
            server.answerHonestly("/desktop/v1/login", sessionReply());
            QVERIFY(waitFor(session.authenticate("ada", "secret")));
            QVERIFY(session.ticket());
        }

        QFuture<void> future;
        if (call == "sign-in") {
            future = session.authenticate("ada", "secret");
        } else if (call == "recovery") {
            future = session.recover("ada", "new-secret", "ONE-TIME-CODE");
        } else if (call == "binding") {
            future = session.bindBambu("13800000000", "123456");
        } else if (call == "sms code") {
            future = session.sendBambuCode("13800000000");
        } else if (call == "printer command") {
            // The continuation drops the typed result so that the future fits QFuture<void>. An
            // exception skips it and still reaches the final check.
            future = session.authorized<AnyReply>("printers/P1/stop", RequestBody{{"reason", "operator"}})
                         .then([](AnyReply) {});
        } else {
            // The session check starts from a stored session with an hour left, placed in the
            // keychain item before restore() runs, so no login request is needed.
            item->data = QJsonDocument(DesktopSession{"ada", false, QDateTime::currentSecsSinceEpoch() + 3600,
                                                      "T0KEN", std::nullopt, std::nullopt}
                                           .toJson()
                                           .toObject())
                             .toJson();
            future = session.restore();
        }
        QVERIFY(waitFor(future, 30000));
        // Whatever Qt's connection would have retried has had its chance.
        AsyncTest::settle(300);
        QCOMPARE(server.requestsTo(path).size(), 1);
        // A failed session check is judged by the missing ticket alone; the future's own outcome
        // is not examined in that row.
        if (call == "session check")
            QVERIFY(!session.ticket());
        else
            QVERIFY2(isTransportError(failureOf(future)), qPrintable(call));
    }
};

QTEST_GUILESS_MAIN(RequestOnceTest)
#include "tst_requestonce.moc"
