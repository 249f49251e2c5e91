#include "account/appsession.h"
#include "account/monitormodel.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "monitor/printercontrol.h"
#include "monitor/printerpanelmodel.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using AsyncTest::waitFor;

namespace {
// The same strings select a scripted reply and filter the request log, so a path that drifted from
// the real one would make the checks for zero requests pass for nothing.
const QString appearancePath = QStringLiteral("desktop/v1/printer/appearance");
const QString controlPath = QStringLiteral("desktop/v1/printer/control");
const QString statusPath = QStringLiteral("desktop/v1/status");

// An empty device leaves the deviceID key out altogether instead of sending an empty text. That is
// how the tests get a printer whose identity falls back to its name.
QJsonObject printerJson(const QString& name, const QString& device, const QString& state, bool controllable) {
    QJsonObject printer{{QStringLiteral("name"), name},
                        {QStringLiteral("state"), state},
                        {QStringLiteral("controllable"), controllable}};
    if (!device.isEmpty())
        printer.insert(QStringLiteral("deviceID"), device);
    return printer;
}

MonitoredPrinter printerOf(const QJsonObject& json) {
    return MonitoredPrinter::fromJson(json);
}

// The sentence a failed operation leaves, or "ok".
QString outcome(const QFuture<void>& future) {
    // A hang comes back as an ordinary text, so the calling QCOMPARE fails with a readable
    // difference.
    if (!waitFor(future))
        return QStringLiteral("<still running>");
    const std::exception_ptr failure = AsyncTest::failureOf(future);
    return failure ? accountErrorText(failure) : QStringLiteral("ok");
}
} // namespace

// The panel's two requests against the service stand-in, with a real
// production book in a temporary data root.
class PrinterControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // Declared in order of dependency, since members are destroyed in reverse: the models go
    // before the store and session they were built on, and the temporary folder goes last.
    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<MonitorModel> monitor;
    std::unique_ptr<ProductionStore> store;
    std::unique_ptr<ProductionModel> production;

    const QString ada = QStringLiteral("ada");

    // Binds the control to ada whichever account is signed in. anotherAccountsSignInSendsNothing()
    // relies on this to create a mismatch between the control's user and the session's.
    std::unique_ptr<PrinterControl> control(const QString& id) {
        return std::make_unique<PrinterControl>(*session, *monitor, *production, id, ada);
    }

    // Reads through the store and not through the production model, so it shows what was really
    // persisted and not what the model holds in memory.
    ProductionBook storedBook(const QString& user) {
        QFuture<ProductionBook> read = store->read(user);
        AsyncTest::finished(read).waitForFinished();
        return AsyncTest::finished(read).result();
    }

    // Only the name varies between calls; two results with the same name compare equal, which lets
    // tests rebuild the expected value instead of keeping a copy.
    PrinterAppearance settings(const QString& name) {
        PrinterAppearance appearance;
        appearance.model = QStringLiteral("X1");
        appearance.name = name;
        appearance.colors[QStringLiteral("0")] = QStringLiteral("#1A2B3C");
        return appearance;
    }

    void scriptReply(const QString& path, const QByteArray& body, int delay = 0) {
        service->script(path, {200, "application/json", body, delay, {}});
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so no row sees a
    // book, sign-in or log left by another.
    void init() {
        root = std::make_unique<QTemporaryDir>();
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        for (const QString& user : {ada, QStringLiteral("bob")}) {
            ServiceStandIn::Account account{user, QStringLiteral("pw"), false, false, {}, {}, {}};
            account.boundPhone = QStringLiteral("13800000000");
            // One running printer that accepts commands, one idle printer that does not, and one
            // without a device ID. DEV1 must stay first, because a later test looks it up at index
            // 0 of the snapshot.
            account.printers = {
                printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("RUNNING"), true),
                printerJson(QStringLiteral("二号"), QStringLiteral("DEV2"), QStringLiteral("IDLE"), false),
                printerJson(QStringLiteral("无编号"), QString(), QStringLiteral("IDLE"), true)};
            service->addAccount(account);
        }
        // The in-memory keychain item keeps test sign-ins out of the machine's real keychain.
        session =
            std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service->baseAddress());
        QVERIFY(waitFor(session->authenticate(ada, QStringLiteral("pw"))));
        monitor = std::make_unique<MonitorModel>();
        const QString base = root->path() + QStringLiteral("/Zarvo");
        // Both accounts get their folders, because the sign-in tests read bob's book as well as
        // ada's to show that neither was written.
        for (const QString& user : {ada, QStringLiteral("bob")})
            FileHelpers::makeFolders(AccountFiles(user, base).current());
        store = std::make_unique<ProductionStore>(base + QStringLiteral("/Accounts"));
        // An empty catalogue that is ready at once lets load() succeed, so ready() holds.
        // unreadBookSendsNothing() swaps in a model whose catalogue read fails.
        production = std::make_unique<ProductionModel>(
            *store, [](const QString&) { return QtFuture::makeReadyFuture(SliceCatalog()); });
        QVERIFY(waitFor(production->load(ada)));
        QVERIFY(production->ready());
        // Drops the requests made by the set-up, such as the sign-in; the tests compare absolute
        // counts.
        service->clearLog();
    }

    void cleanup() {
        // Users are released before what they use: the production model was built on a reference
        // to the store, and the session talks to the service. Qt Test also calls this after a
        // failed test.
        production.reset();
        store.reset();
        monitor.reset();
        session.reset();
        service.reset();
        root.reset();
    }

    // A printer is identified by its device ID or, when it has none, by "name:" followed by its
    // name.
    void saveKeepsTheSettingsUnderThePrinterIdentity_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("device") << "DEV1";
        QTest::newRow("no device") << "name:无编号";
    }

    void saveKeepsTheSettingsUnderThePrinterIdentity() {
        QFETCH(QString, id);
        // The preferences are an optional that stays disengaged until the first save, which is
        // different from an engaged but empty map.
        QVERIFY(!production->book().printerPreferences);
        // The temporary control lives until the end of the full expression, so it is still there
        // while outcome() waits. Splitting this into two statements would destroy it with the save
        // pending, the case controlGoneMeansNothingHappens() covers.
        QCOMPARE(outcome(control(id)->save(settings(QStringLiteral("车间")))), QStringLiteral("ok"));

        const QList<ServiceStandIn::Request> sent = service->requestsTo(appearancePath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json().value(QStringLiteral("id")).toString(), id);
        // The settings travel as JSON text inside a JSON string, hence the second parse. Comparing
        // the decoded value keeps the test independent of key order.
        const QJsonObject encoded =
            QJsonDocument::fromJson(sent[0].json().value(QStringLiteral("settings")).toString().toUtf8())
                .object();
        QCOMPARE(PrinterAppearance::fromJson(encoded), settings(QStringLiteral("车间")));

        const std::map<QString, PrinterAppearance> expected{{id, settings(QStringLiteral("车间"))}};
        QCOMPARE(production->book().printerPreferences, std::optional(expected));
        QCOMPARE(storedBook(ada).printerPreferences, std::optional(expected));
        // A confirmed save is followed by exactly one status request, whose answer fills the
        // monitor's snapshot.
        QCOMPARE(service->requestsTo(statusPath).size(), 1);
        QVERIFY(monitor->snapshot());
    }

    // A false "ok" is a clear answer and gives the "not confirmed" sentence. A missing one, or the
    // text "true" in place of a Boolean, counts as an unreadable reply.
    void unconfirmedSaveChangesNoBook_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok false") << QByteArray("{\"ok\":false}") << "显示设置尚未确认。";
        QTest::newRow("no ok") << QByteArray("{}") << "账号服务返回的数据无法识别。";
        QTest::newRow("ok not a Boolean")
            << QByteArray("{\"ok\":\"true\"}") << "账号服务返回的数据无法识别。";
    }

    void unconfirmedSaveChangesNoBook() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        scriptReply(appearancePath, reply);
        QCOMPARE(outcome(control(QStringLiteral("DEV1"))->save(settings(QStringLiteral("x")))), message);
        QVERIFY(!production->book().printerPreferences);
        QVERIFY(!storedBook(ada).printerPreferences);
        QCOMPARE(service->requestsTo(statusPath).size(), 0);
    }

    void acceptedCommandRefreshesTheMonitor() {
        const MonitoredPrinter printer = printerOf(
            printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("RUNNING"), true));
        QCOMPARE(outcome(control(printer.id())
                             ->send(PrinterPanelRules::body(printer, QStringLiteral("pause"), {}, 1))),
                 QStringLiteral("ok"));
        QCOMPARE(service->commands().size(), 1);
        QCOMPARE(service->requestsTo(statusPath).size(), 1);
        // The local printer record still says RUNNING, so PAUSE can only have come from the status
        // request that follows the command.
        QCOMPARE(monitor->snapshot()->printers.at(0).state, std::optional<QString>(QStringLiteral("PAUSE")));
    }

    void refusedCommandDoesNotRefresh() {
        const MonitoredPrinter printer = printerOf(
            printerJson(QStringLiteral("二号"), QStringLiteral("DEV2"), QStringLiteral("IDLE"), false));
        // body() builds a start request even for a printer with controllable false; the refusal
        // only appears as the outcome of send().
        const RequestBody body =
            PrinterPanelRules::body(printer, QStringLiteral("start"), QStringLiteral("cache/a.3mf"), 1);
        QCOMPARE(outcome(control(printer.id())->send(body)), QStringLiteral("设备操作尚未确认。"));
        QVERIFY(service->commands().isEmpty());
        QCOMPARE(service->requestsTo(statusPath).size(), 0);
    }

    void doubleClickSendsOneCommand() {
        const MonitoredPrinter printer = printerOf(
            printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("RUNNING"), true));
        // The panel's callbacks capture this pointer by reference, so it is declared first and
        // outlives the panel.
        auto requests = control(printer.id());
        PrinterPanelModel panel(
            printer, true, PrinterAppearance(), [&](const PrinterAppearance& a) { return requests->save(a); },
            [&](const RequestBody& b) { return requests->send(b); });
        const RequestBody body = PrinterPanelRules::body(printer, QStringLiteral("stop"), {}, 1);
        QVERIFY(panel.sendCommand(body));
        // No event loop runs between the two calls, so the first command is still pending and the
        // panel turns the second one down.
        QVERIFY(!panel.sendCommand(body));
        QTRY_VERIFY(!panel.busy());
        QCOMPARE(panel.message(), QStringLiteral("指令已提交，请以设备上报状态为准。"));
        QCOMPARE(service->requestsTo(controlPath).size(), 1);
        QCOMPARE(service->commands().size(), 1);
    }

    // A reply that arrives after the sign-in changed must not write any book.
    void changedSignInDuringASaveLeavesBothBooks_data() {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in as another") << true;
    }

    void changedSignInDuringASaveLeavesBothBooks() {
        QFETCH(bool, signInAgain);
        // The delay holds the reply back long enough for the sign-out, and in one row a new
        // sign-in, to complete first.
        scriptReply(appearancePath, "{\"ok\":true}", 800);
        auto requests = control(QStringLiteral("DEV1"));
        QFuture<void> saving = requests->save(settings(QStringLiteral("迟到")));
        // The request must have reached the service before the sign-out. Otherwise the save might
        // stop before sending, and the late reply would go untested.
        QTRY_COMPARE(service->requestsTo(appearancePath).size(), 1);
        QVERIFY(waitFor(session->signOut()));
        if (signInAgain)
            QVERIFY(waitFor(session->authenticate(QStringLiteral("bob"), QStringLiteral("pw"))));
        // The scripted reply confirms the save, yet the changed sign-in decides the outcome.
        QCOMPARE(outcome(saving), QStringLiteral("登录已过期，请重新登录。"));
        QVERIFY(!production->book().printerPreferences);
        QVERIFY(!storedBook(ada).printerPreferences);
        QVERIFY(!storedBook(QStringLiteral("bob")).printerPreferences);
        QCOMPARE(service->requestsTo(statusPath).size(), 0);
    }

    // Settings the book could not keep are never sent: the service would
    // hold a name the account's data does not.
    void unreadBookSendsNothing() {
        production = std::make_unique<ProductionModel>(*store, [](const QString&) {
            return QtFuture::makeExceptionalFuture<SliceCatalog>(PlateError::passing(
                QStringLiteral("无法读取切片库目录 /x/Library/index.json：磁盘读写出错。")));
        });
        QVERIFY(waitFor(production->load(ada)));
        // The load comes to an end even though the catalogue read fails; ready() is what tells the
        // two cases apart.
        QVERIFY(!production->ready());
        // The sentence is the catalogue's own failure followed by a note that this change was not
        // saved.
        QCOMPARE(
            outcome(control(QStringLiteral("DEV1"))->save(settings(QStringLiteral("x")))),
            QStringLiteral("无法读取切片库目录 /x/Library/index.json：磁盘读写出错。这次改动没有保存。"));
        QVERIFY(service->requestsTo(appearancePath).isEmpty());
        QVERIFY(!storedBook(ada).printerPreferences);
    }

    void anotherAccountsSignInSendsNothing() {
        QVERIFY(waitFor(session->signOut()));
        QVERIFY(waitFor(session->authenticate(QStringLiteral("bob"), QStringLiteral("pw"))));
        // Removes the sign-out and sign-in just made, leaving only what the save would send.
        service->clearLog();
        QCOMPARE(outcome(control(QStringLiteral("DEV1"))->save(settings(QStringLiteral("x")))),
                 QStringLiteral("登录已过期，请重新登录。"));
        QVERIFY(service->requestsTo(appearancePath).isEmpty());
    }

    void silentServiceFreesThePanel() {
        session->setTransferTimeout(300);
        scriptReply(appearancePath, "{\"ok\":true}", 5000);
        auto requests = control(QStringLiteral("DEV1"));
        PrinterPanelModel panel(
            printerOf(
                printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("RUNNING"), true)),
            true, PrinterAppearance(), [&](const PrinterAppearance& a) { return requests->save(a); },
            [&](const RequestBody& b) { return requests->send(b); });
        QVERIFY(panel.saveSettings());
        QVERIFY(panel.busy());
        // The transfer timeout of 300 has to free the panel. The limit of 4000 stays below the
        // scripted delay of 5000, so the late reply cannot be what ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.busy(), 4000);
        QVERIFY(!panel.message().isEmpty());
        QVERIFY(panel.message() != QStringLiteral("显示设置已保存。"));
        QVERIFY(!production->book().printerPreferences);
    }

    void controlGoneMeansNothingHappens() {
        scriptReply(appearancePath, "{\"ok\":true}", 300);
        auto requests = control(QStringLiteral("DEV1"));
        QFuture<void> saving = requests->save(settings(QStringLiteral("x")));
        requests.reset();
        // Waits past the reply's delay of 300, so a reply that still had an effect would have
        // shown it by now.
        AsyncTest::settle(600);
        QVERIFY(!production->book().printerPreferences);
        QCOMPARE(service->requestsTo(statusPath).size(), 0);
        // The future must finish even though its control is gone, or whoever waits on it would
        // hang.
        QVERIFY(saving.isFinished());
    }

    void sheetContent() {
        PrinterAppearance fromService;
        // The service's settings have model H2 and the book's have X1, so the comparison shows
        // which source won.
        fromService.model = QStringLiteral("H2");
        QJsonObject current =
            printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("PAUSE"), true);
        current.insert(QStringLiteral("appearance"), fromService.toJson());
        MonitorSnapshot snapshot;
        snapshot.printers = {printerOf(current)};
        ProductionBook book;
        book.printerPreferences = std::map<QString, PrinterAppearance>{
            {QStringLiteral("DEV1"), settings("书")}, {QStringLiteral("DEV9"), settings("九")}};
        const MonitoredPrinter selected = printerOf(
            printerJson(QStringLiteral("一号"), QStringLiteral("DEV1"), QStringLiteral("RUNNING"), true));

        // DEV1 is in both sources: the snapshot's record (PAUSE) replaces the selected one
        // (RUNNING), and the service's appearance wins over the book's.
        PrinterControl::Sheet sheet = PrinterControl::sheet(selected, snapshot, std::nullopt, book);
        QCOMPARE(sheet.printer.state, std::optional<QString>(QStringLiteral("PAUSE")));
        QVERIFY(sheet.available);
        QCOMPARE(sheet.appearance, fromService);

        // A monitor error makes the printer unavailable even though the snapshot still lists it.
        QVERIFY(!PrinterControl::sheet(selected, snapshot, QStringLiteral("断开"), book).available);

        const MonitoredPrinter missing = printerOf(
            printerJson(QStringLiteral("九号"), QStringLiteral("DEV9"), QStringLiteral("IDLE"), true));
        // DEV9 is missing from the snapshot, so the sheet keeps the selected record and takes the
        // appearance from the book.
        sheet = PrinterControl::sheet(missing, snapshot, std::nullopt, book);
        QVERIFY(!sheet.available);
        QCOMPARE(sheet.printer.name, QStringLiteral("九号"));
        QCOMPARE(sheet.appearance, settings("九"));

        sheet = PrinterControl::sheet(missing, std::nullopt, std::nullopt, ProductionBook());
        QCOMPARE(sheet.appearance, PrinterAppearance());
    }
};

QTEST_GUILESS_MAIN(PrinterControlTest)
#include "tst_printercontrol.moc"
