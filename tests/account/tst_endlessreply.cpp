#include "account/appsession.h"
#include "account/desktopsession.h"
#include "support/asynctest.h"
#include "support/hostileserver.h"
#include "support/memorykeychain.h"
#include "support/testsupport.h"

#include <QtTest>

#include <unistd.h>

using AsyncTest::failureOf;
using AsyncTest::waitFor;

namespace {

using TestSupport::AnyReply;

const QByteArray health = R"({"ok":true,"version":1})";

DesktopSession openSession() {
    return DesktopSession{"ada",   false,        QDateTime::currentSecsSinceEpoch() + 3600,
                          "T0KEN", std::nullopt, std::nullopt};
}

QByteArray encoded(const DesktopSession& session) {
    return QJsonDocument(session.toJson().toObject()).toJson(QJsonDocument::Compact);
}

// Resident memory of this process in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

std::optional<TransportError> transportErrorOf(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const TransportError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// A reply that never ends, streamed as fast as the connection takes it or
// trickled a byte at a time, ends the request with the transport error and
// leaves the session as it was.
class EndlessReplyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endlessReplyEndsRequest_data() {
        QTest::addColumn<HostileServer::Behaviour>("behaviour");
        QTest::addColumn<QString>("call");
        for (const auto& [behaviour, name] : {std::pair{HostileServer::Behaviour::StreamForever, "stream"},
                                              std::pair{HostileServer::Behaviour::Trickle, "trickle"}}) {
            QTest::addRow("sign-in, %s", name) << behaviour << "sign-in";
            QTest::addRow("restore, %s", name) << behaviour << "restore";
            QTest::addRow("authorised call, %s", name) << behaviour << "authorised call";
        }
    }

    void endlessReplyEndsRequest() {
        QFETCH(HostileServer::Behaviour, behaviour);
        QFETCH(QString, call);

        HostileServer server(behaviour);
        QVERIFY(server.listen());
        server.setTrickleInterval(100);
        // Bounded on the server's side too, far above the client's cap.
        server.setStreamLimit(qint64(256) << 20);
        server.answerHonestly("/desktop/v1/health", health);
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());
        session.setRequestDeadline(1500);

        const QByteArray stored = encoded(openSession());
        QFuture<void> future;
        if (call == "sign-in") {
            future = session.authenticate("ada", "secret");
        } else if (call == "restore") {
            item->data = stored;
            future = session.restore();
        } else {
            server.answerHonestly("/desktop/v1/login", encoded(openSession()));
            QVERIFY(waitFor(session.authenticate("ada", "secret")));
            QVERIFY(session.ticket());
            future = session.authorized<AnyReply>("status").then([](AnyReply) {});
        }
        QVERIFY(waitFor(future, 20000));

        if (call == "sign-in") {
            QVERIFY(transportErrorOf(failureOf(future)));
            QVERIFY(!session.ticket());
            QVERIFY(!item->data);
        } else if (call == "restore") {
            // Unverified, the stored session stays for a later launch.
            QVERIFY(!session.restoring());
            QVERIFY(!session.ticket());
            QVERIFY(item->data);
            QCOMPARE(*item->data, stored);
            QVERIFY(session.notice());
        } else {
            QVERIFY(transportErrorOf(failureOf(future)));
            QCOMPARE(session.ticket()->token, QString("T0KEN"));
        }
        if (behaviour == HostileServer::Behaviour::StreamForever)
            QVERIFY(server.sentBodyBytes() < (qint64(64) << 20));
    }

    // A chunked reply whose last chunk never comes is refused as it arrives,
    // for a GET and a POST alike, before it can fill the memory.
    void endlessChunkedReplyStaysSmall_data() {
        QTest::addColumn<bool>("post");
        QTest::newRow("GET") << false;
        QTest::newRow("POST") << true;
    }

    void endlessChunkedReplyStaysSmall() {
        QFETCH(bool, post);
        HostileServer server(HostileServer::Behaviour::StreamChunked);
        QVERIFY(server.listen());
        server.setStreamLimit(qint64(1) << 30);
        server.answerHonestly("/desktop/v1/health", health);
        server.answerHonestly("/desktop/v1/login", encoded(openSession()));
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());
        QVERIFY(waitFor(session.authenticate("ada", "secret")));
        QVERIFY(session.ticket());

        const qint64 before = residentBytes();
        QVERIFY(before > 0);
        QFuture<void> future = session
                                   .authorized<AnyReply>(QStringLiteral("status"),
                                                         post ? std::optional(RequestBody{}) : std::nullopt)
                                   .then([](AnyReply) {});
        qint64 peak = before;
        QDeadlineTimer deadline(60000);
        while (!future.isFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, residentBytes());
        }
        QVERIFY(future.isFinished());

        const std::optional<TransportError> error = transportErrorOf(failureOf(future));
        QVERIFY(error);
        // The cap stopped it, not the overall deadline.
        QCOMPARE(error->code(), int(QNetworkReply::UnknownContentError));
        QCOMPARE(session.ticket()->token, QString("T0KEN"));
        QVERIFY2(peak - before < (qint64(64) << 20), qPrintable(QString::number(peak - before)));
        QVERIFY(server.sentBodyBytes() < (qint64(64) << 20));
        const QList<QByteArray> sent = server.requestsTo("/desktop/v1/status");
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().startsWith(post ? "POST " : "GET "));
    }

    // A small gzip body that unpacks to far more than the cap is refused as
    // too large as soon as the unpacked bytes pass the cap: neither the
    // whole body nor the deadline is waited for.
    void compressedBombIsTooLarge_data() {
        QTest::addColumn<QString>("call");
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("authorised call") << "authorised call";
    }

    void compressedBombIsTooLarge() {
        QFETCH(QString, call);
        HostileServer server(HostileServer::Behaviour::GzipBomb);
        QVERIFY(server.listen());
        server.setBombSize(qint64(64) << 20);
        server.answerHonestly("/desktop/v1/health", health);
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());
        // Far beyond the wait below: only the cap can end the request in time.
        session.setRequestDeadline(600000);

        QFuture<void> future;
        if (call == "sign-in") {
            future = session.authenticate("ada", "secret");
        } else {
            server.answerHonestly("/desktop/v1/login", encoded(openSession()));
            QVERIFY(waitFor(session.authenticate("ada", "secret")));
            QVERIFY(session.ticket());
            future = session.authorized<AnyReply>("status").then([](AnyReply) {});
        }
        QVERIFY(waitFor(future, 20000));
        const std::optional<TransportError> error = transportErrorOf(failureOf(future));
        QVERIFY(error);
        QCOMPARE(error->code(), int(QNetworkReply::UnknownContentError));
        QCOMPARE(error->description(), QString("账号服务的回复过大，已停止接收。"));
    }

    // An honest reply packed with gzip reads as the same reply unpacked.
    void packedReplyIsRead() {
        HostileServer server(HostileServer::Behaviour::CloseAfterRequest);
        QVERIFY(server.listen());
        server.answerPacked("/desktop/v1/health", health);
        server.answerPacked("/desktop/v1/login", encoded(openSession()));
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());
        const QFuture<void> signIn = session.authenticate("ada", "secret");
        QVERIFY(waitFor(signIn));
        QVERIFY(!failureOf(signIn));
        QVERIFY(session.ticket());
        QCOMPARE(session.ticket()->token, QString("T0KEN"));
    }

    // A reply just under the cap is the service's answer; one byte more is not.
    void replyCapIsExact() {
        HostileServer server(HostileServer::Behaviour::CloseAfterRequest);
        QVERIFY(server.listen());
        QByteArray big = "{\"ok\":true,\"version\":1,\"pad\":\"";
        big += QByteArray(2000, 'x') + "\"}";
        server.answerHonestly("/desktop/v1/health", big);
        server.answerHonestly("/desktop/v1/login", encoded(openSession()));
        auto item = std::make_shared<MemoryKeychainItem>();
        AppSession session(item, server.baseAddress());

        session.setReplyLimit(big.size());
        QVERIFY(waitFor(session.authenticate("ada", "secret")));
        QVERIFY(session.accountServiceAvailable());

        session.setReplyLimit(big.size() - 1);
        auto refused = session.authenticate("ada", "secret");
        QVERIFY(waitFor(refused));
        QVERIFY(!session.accountServiceAvailable());
    }
};

QTEST_GUILESS_MAIN(EndlessReplyTest)
#include "tst_endlessreply.moc"
