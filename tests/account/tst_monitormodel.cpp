#include "account/appsession.h"
#include "account/monitormodel.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QtTest>

using AsyncTest::waitFor;

namespace {
// The name goes into the JSON text as it is, without escaping, so it must hold no quote or
// backslash.
QByteArray snapshotWith(const QString& printer) {
    return QStringLiteral(R"({"connection":"云","printers":[{"name":"%1"}]})").arg(printer).toUtf8();
}

// Gives an empty string both without a snapshot and with an empty printer list, so a comparison
// with a name fails cleanly instead of reading a missing element.
QString firstPrinter(const MonitorModel& model) {
    if (!model.snapshot() || model.snapshot()->printers.empty())
        return QString();
    return model.snapshot()->printers.front().name;
}
} // namespace

// Only the newest of overlapping refreshes may change what the model shows.
class MonitorModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<MonitorModel> model;
    const QString status = QStringLiteral("desktop/v1/status");

    // Queues one reply for the next status request. Once it is used up, later requests get the
    // account's own state again, which failureKeepsTheLastSnapshot relies on for its recovery
    // step.
    void script(const QByteArray& body, int delay = 0, int code = 200) {
        service->script(status, {code, "application/json", body, delay, {}});
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row, so no queued reply, binding change or
    // log entry carries over. The service must be listening before the session is built from its
    // address.
    void init() {
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        ServiceStandIn::Account account{
            QStringLiteral("ada"), QStringLiteral("pw"), false, false, {}, {}, {}};
        // The account starts out bound with one printer, so an unscripted refresh reports
        // authenticated as true and shows 一号.
        account.boundPhone = QStringLiteral("13800000000");
        account.printers = {QJsonObject{{QStringLiteral("name"), QStringLiteral("一号")},
                                        {QStringLiteral("deviceID"), QStringLiteral("DEV1")},
                                        {QStringLiteral("state"), QStringLiteral("IDLE")}}};
        service->addAccount(account);
        session =
            std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service->baseAddress());
        QVERIFY(waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw"))));
        // Signing in sends requests too; clearing them lets the tests count from zero.
        service->clearLog();
        model = std::make_unique<MonitorModel>();
    }

    void cleanup() {
        // Torn down in reverse order of creation: the model first, then the session its refreshes
        // ran on, then the service that session talks to.
        model.reset();
        session.reset();
        service.reset();
    }

    void freshModelIsEmpty() {
        QVERIFY(!model->snapshot());
        QVERIFY(!model->busy());
        QVERIFY(!model->failure());
    }

    // No reply is scripted here, so both answers follow the account. The second refresh passes
    // true because unbinding changed the connection.
    void refreshFollowsTheBinding() {
        int completed = 0;
        QVERIFY(waitFor(model->refresh(*session, false, [&] { ++completed; })));
        QCOMPARE(completed, 1);
        QVERIFY(!model->busy());
        QCOMPARE(model->snapshot()->authenticated, std::optional<bool>(true));
        QCOMPARE(firstPrinter(*model), QStringLiteral("一号"));

        QVERIFY(waitFor(session->unbindBambu()));
        QVERIFY(waitFor(model->refresh(*session, true)));
        QCOMPARE(model->snapshot()->authenticated, std::optional<bool>(false));
        QVERIFY(model->snapshot()->printers.empty());
    }

    void secondPlainRefreshWhileBusySendsNothing() {
        // The delay keeps the first request in flight while the second refresh is made.
        script(snapshotWith(QStringLiteral("A")), 200);
        auto first = model->refresh(*session, false);
        QVERIFY(model->busy());
        int completed = 0;
        auto second = model->refresh(*session, false, [&] { ++completed; });
        // The second task is already finished on return, and its callback has run, before the
        // event loop could deliver any reply. A caller is therefore told of completion even when
        // its refresh was skipped.
        QVERIFY(second.isFinished());
        QCOMPARE(completed, 1);
        QVERIFY(waitFor(first));
        QCOMPARE(service->requestsTo(status).size(), 1);
        QCOMPARE(firstPrinter(*model), QStringLiteral("A"));
    }

    void connectionChangeSupersedesAnOlderRequest_data() {
        QTest::addColumn<int>("olderDelay");
        QTest::addColumn<int>("olderStatus");
        QTest::addColumn<int>("newerDelay");
        // In the first two rows the older reply is held for 1000 and the newer for 0, so the newer
        // wins the race. In the last two, 150 against 800 lets the older end first.
        QTest::newRow("older reply arrives last") << 1000 << 200 << 0;
        QTest::newRow("older failure arrives last") << 1000 << 500 << 0;
        QTest::newRow("older reply arrives first") << 150 << 200 << 800;
        QTest::newRow("older failure arrives first") << 150 << 500 << 800;
    }

    void connectionChangeSupersedesAnOlderRequest() {
        QFETCH(int, olderDelay);
        QFETCH(int, olderStatus);
        QFETCH(int, newerDelay);
        // Loads a snapshot first, so that the later check for an empty one proves the connection
        // change cleared it.
        QVERIFY(waitFor(model->refresh(*session, false)));
        QCOMPARE(firstPrinter(*model), QStringLiteral("一号"));

        // Queued first, so it answers the older request; the one below answers the newer.
        script(olderStatus == 200 ? snapshotWith(QStringLiteral("old")) : QByteArray("{}"), olderDelay,
               olderStatus);
        script(snapshotWith(QStringLiteral("new")), newerDelay);
        QList<bool> busyTrail;
        // Connected only after the first refresh has ended, which keeps that refresh out of the
        // trail.
        connect(model.get(), &MonitorModel::busyChanged, this, [&] { busyTrail << model->busy(); });
        auto older = model->refresh(*session, false);
        // The count is 2 because the initial refresh is in the log as well. Without this wait the
        // newer request could arrive first and take the reply meant for the older.
        QTRY_COMPARE(service->requestsTo(status).size(), 2); // the older request reached the service
        auto newer = model->refresh(*session, true);
        // The old connection's printers vanish as soon as the refresh is called, before any reply
        // is in.
        QVERIFY(!model->snapshot());
        QVERIFY(!model->failure());
        QVERIFY(model->busy());
        QVERIFY(waitFor(older));
        // With a newer delay of 0 the newer reply may already be in, so these checks would not
        // hold.
        if (newerDelay > 0) {
            // The older one ended first: nothing of it shows, and still busy.
            QVERIFY(!model->snapshot());
            QVERIFY(!model->failure());
            QVERIFY(model->busy());
        }
        QVERIFY(waitFor(newer));
        // Waits past the older delay, so a late reply has had its chance to overwrite the result.
        AsyncTest::settle(olderDelay + 50);
        QCOMPARE(firstPrinter(*model), QStringLiteral("new"));
        QVERIFY(!model->failure());
        QVERIFY(!model->busy());
        // Idle is reported once, at the very end. A false in the middle would mean the older
        // request had ended the busy state while the newer was still running.
        QCOMPARE(busyTrail, (QList<bool>{true, true, false}));
    }

    void failureKeepsTheLastSnapshot_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // A body that is not JSON yields a general sentence with the HTTP code, while a JSON error
        // text is shown word for word. A 200 reply whose printers are missing or not a list counts
        // as a failure too.
        QTest::newRow("server error")
            << 500 << QByteArray("<html/>") << QStringLiteral("账号服务暂不可用（HTTP 500）。");
        QTest::newRow("service sentence")
            << 503 << QByteArray(R"({"error":"云端维护"})") << QStringLiteral("云端维护");
        QTest::newRow("printers missing")
            << 200 << QByteArray(R"({"connection":"x"})") << QStringLiteral("账号服务返回的数据无法识别。");
        QTest::newRow("printers of wrong type") << 200 << QByteArray(R"({"printers":{"name":"x"}})")
                                                << QStringLiteral("账号服务返回的数据无法识别。");
    }

    void failureKeepsTheLastSnapshot() {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QVERIFY(waitFor(model->refresh(*session, false)));
        script(body, 0, code);
        QVERIFY(waitFor(model->refresh(*session, false)));
        QCOMPARE(model->failure(), std::optional<QString>(failure));
        QCOMPARE(firstPrinter(*model), QStringLiteral("一号"));
        QVERIFY(!model->busy());

        // The scripted reply is spent, so this refresh succeeds. It must clear the failure and
        // announce the snapshot once, though the printer is the same as before.
        QSignalSpy snapshots(model.get(), &MonitorModel::snapshotChanged);
        QVERIFY(waitFor(model->refresh(*session, false)));
        QVERIFY(!model->failure());
        QCOMPARE(snapshots.size(), 1);
    }

    void cancelledRefreshLeavesNoFailure() {
        script(snapshotWith(QStringLiteral("late")), 3000);
        int completed = 0;
        auto task = model->refresh(*session, false, [&] { ++completed; });
        // Gives the request time to go out, so that the cancel hits a running refresh.
        AsyncTest::settle(50);
        task.cancel();
        // The limit of 2000 is below the reply's delay of 3000, so busy can only end through the
        // cancel, not through the reply. The callback still runs exactly once.
        QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), 2000);
        QVERIFY(!model->failure());
        QVERIFY(!model->snapshot());
        QCOMPARE(completed, 1);
    }

    void printerControlAndDisplaySettings() {
        // The settings travel as JSON text inside a single string field; the next status reply
        // returns them as an object on the printer with that identifier.
        const QString settings = QStringLiteral(R"({"model":"A1","name":"左边","colors":{"0":"#112233"}})");
        auto saved = session->authorized<Confirmation>(
            QStringLiteral("printer/appearance"), RequestBody{{QStringLiteral("id"), QStringLiteral("DEV1")},
                                                              {QStringLiteral("settings"), settings}});
        QVERIFY(waitFor(saved));
        QVERIFY(AsyncTest::finished(saved).result().ok);
        QVERIFY(waitFor(model->refresh(*session, false)));
        const auto& appearance = model->snapshot()->printers.front().appearance;
        QVERIFY(appearance);
        QCOMPARE(appearance->name, QStringLiteral("左边"));
        QCOMPARE(appearance->colors.at(QStringLiteral("0")), QStringLiteral("#112233"));

        RequestBody command{{QStringLiteral("id"), QStringLiteral("DEV1")},
                            {QStringLiteral("action"), QStringLiteral("pause")},
                            {QStringLiteral("confirm"), QStringLiteral("yes")},
                            {QStringLiteral("state"), QStringLiteral("IDLE")},
                            {QStringLiteral("job"), QString()},
                            {QStringLiteral("file"), QString()},
                            {QStringLiteral("plate"), QStringLiteral("1")}};
        auto refused = session->authorized<Confirmation>(QStringLiteral("printer/control"), command);
        QVERIFY(waitFor(refused));
        QVERIFY(!AsyncTest::finished(refused).result().ok); // not controllable
        QVERIFY(service->commands().isEmpty());
        // Only this flag changes between the two attempts, and the same command is then accepted.
        // The log holds one command afterwards, since the refused one was not recorded.
        service->account(QStringLiteral("ada"))->printers[0].insert(QStringLiteral("controllable"), true);
        auto accepted = session->authorized<Confirmation>(QStringLiteral("printer/control"), command);
        QVERIFY(waitFor(accepted));
        QVERIFY(AsyncTest::finished(accepted).result().ok);
        QCOMPARE(service->commands().size(), 1);
        QCOMPARE(service->commands().first().value(QStringLiteral("action")).toString(),
                 QStringLiteral("pause"));
    }

    void signedOutRefreshReportsTheExpiry() {
        QVERIFY(waitFor(session->signOut()));
        // Drops whatever signing out sent, so the empty log below proves that the refresh failed
        // without contacting the service.
        service->clearLog();
        QVERIFY(waitFor(model->refresh(*session, false)));
        QCOMPARE(model->failure(), std::optional<QString>(QStringLiteral("登录已过期，请重新登录。")));
        QVERIFY(service->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MonitorModelTest)
#include "tst_monitormodel.moc"
