/*
 * Feeds JSON text to the decoder and checks which replies are accepted and what values they give.
 * Decoding is all or nothing: one wrong type or missing required key, however deep, raises
 * PlateError for the whole reply, while optional keys may be absent or null. The remaining tests
 * cover what a decoded printer derives from its fields, namely its identity and its state label.
 * The tests share no state and need no service or session.
 */
#include "account/monitorsnapshot.h"
#include "composer/json.h"

#include <QtTest>

// Decoding the cloud monitor's status reply, the printer identity and the
// state labels.
class MonitorSnapshotTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        // An empty list is a valid answer, but the key itself is required: leaving it out or
        // setting it to null is refused.
        QTest::newRow("empty printers") << QByteArray(R"({"printers":[]})") << true;
        QTest::newRow("no printers key") << QByteArray(R"({"connection":"x"})") << false;
        QTest::newRow("null printers") << QByteArray(R"({"printers":null})") << false;
        // A printer needs its name, an event its time and an appearance its colors; these rows
        // each leave one of them out.
        QTest::newRow("printer without name") << QByteArray(R"({"printers":[{"deviceID":"D"}]})") << false;
        QTest::newRow("event without at")
            << QByteArray(R"({"printers":[{"name":"A","events":[{"label":"x"}]}]})") << false;
        // Text is not converted to a number, even when it holds digits.
        QTest::newRow("plate as text")
            << QByteArray(R"({"printers":[{"name":"A","plateCurrent":"2"}]})") << false;
        // This field takes whole numbers only, unlike progress, which fullReply reads as 41.5.
        QTest::newRow("fractional remaining")
            << QByteArray(R"({"printers":[{"name":"A","remaining":1.5}]})") << false;
        QTest::newRow("appearance without colors")
            << QByteArray(R"({"printers":[{"name":"A","appearance":{"model":"自动","name":""}}]})") << false;
        // The first printer is fine and the fault sits in the second one's spool, yet the whole
        // reply is refused rather than shortened to one printer.
        QTest::newRow("wrong type deep inside")
            << QByteArray(R"({"printers":[{"name":"A"},{"name":"B","spool":{"uncertain":"yes"}}]})") << false;
        QTest::newRow("live as text") << QByteArray(R"({"live":"true","printers":[]})") << false;
        // Null equals absent for optional keys only; compare the null printers row above.
        QTest::newRow("nulls read as absent")
            << QByteArray(R"({"connection":null,"printers":[{"name":"A","state":null,"filaments":null}]})")
            << true;
        // The spool here has nothing but an unknown key and still decodes, so none of its own
        // fields is required.
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"x":{"y":1},"printers":[{"name":"A","extra":[1],"spool":{"z":0}}]})") << true;
    }

    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        bool decoded = true;
        try {
            Json::decodeDocument<MonitorSnapshot>(json);
        } catch (const PlateError&) {
            decoded = false;
        }
        QCOMPARE(decoded, ok);
    }

    void fullReply() {
        // The adjacent literals join into one JSON document. The first printer fills the optional
        // parts, the second has only a name, so one reply shows both extremes.
        const auto snapshot = Json::decodeDocument<MonitorSnapshot>(
            R"({)"
            R"("connection": "已连接", "authenticated": true, "live": false, "notice": "维护",)"
            R"("updatedAt": "2026-12-16T08:00:00.123Z", "refreshIntervalSeconds": 30,)"
            R"("printers": [{)"
            R"("controllable": true, "name": "一号", "deviceID": "DEV", "model": "N2S", "state": "RUNNING",)"
            R"("fileName": "a.gcode.3mf", "plateCurrent": 2, "plateTotal": 5, "progress": 41.5, "remaining": 37,)"
            R"("nozzleDiameter": "0.4", "nozzleType": "stainless_steel", "printError": 0, "stale": false,)"
            R"("updatedAt": "2026-12-16T08:00:00Z",)"
            R"("appearance": {"model": "A1", "name": "左边", "colors": {"0": "#FF0000"}},)"
            R"("filaments": [{"slot": "254", "color": "#00FF00", "material": "PLA", "active": true}, {}],)"
            R"("events": [{"at": 1765872000.25, "state": "RUNNING", "code": "c", "label": "开始"}],)"
            R"("spool": {"remaining": 120.5, "afterCurrent": 80, "uncertain": true})"
            R"(}, {"name": "二号"}])"
            R"(})");
        QCOMPARE(snapshot.connection, std::optional<QString>(QStringLiteral("已连接")));
        QCOMPARE(snapshot.live, std::optional<bool>(false));
        QCOMPARE(snapshot.refreshIntervalSeconds, std::optional<qint64>(30));
        QCOMPARE(snapshot.printers.size(), size_t(2));
        const MonitoredPrinter& first = snapshot.printers[0];
        QCOMPARE(first.plateTotal, std::optional<qint64>(5));
        QCOMPARE(first.progress, std::optional<double>(41.5));
        QCOMPARE(first.appearance->colors.at(QStringLiteral("0")), QStringLiteral("#FF0000"));
        // The empty object counts as a filament of its own, with every field unset, so positions
        // in the list are kept.
        QCOMPARE(first.filaments->size(), size_t(2));
        QCOMPARE(first.filaments->at(0).slot, std::optional<QString>(QStringLiteral("254")));
        QVERIFY(!first.filaments->at(1).slot);
        // A plain number, not an optional, because an event without it is refused. The fraction
        // must survive decoding.
        QCOMPARE(first.events->at(0).at, 1765872000.25);
        // A whole number in the JSON is accepted where a fractional one is allowed.
        QCOMPARE(first.spool->afterCurrent, std::optional<double>(80));
        const MonitoredPrinter& second = snapshot.printers[1];
        // These test for absence, not for false or empty: a missing list stays unset instead of
        // becoming an empty list.
        QVERIFY(!second.controllable && !second.appearance && !second.deviceID && !second.state &&
                !second.filaments && !second.events && !second.spool && !second.progress);
    }

    void identity_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::newRow("device identifier") << QByteArray(R"({"name":"A1","deviceID":"03919A"})") << "03919A";
        // The prefix keeps a printer known only by name apart from one whose device identifier
        // happens to be the same text.
        QTest::newRow("name fallback") << QByteArray(R"({"name":"A1 一号"})") << "name:A1 一号";
        // An empty identifier is still present, so it is used as it stands and the name does not
        // step in. Only an absent or null one falls back.
        QTest::newRow("empty device identifier") << QByteArray(R"({"name":"A1","deviceID":""})") << "";
        QTest::newRow("null device identifier")
            << QByteArray(R"({"name":"A1","deviceID":null})") << "name:A1";
    }

    void identity() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QCOMPARE(Json::decodeDocument<MonitoredPrinter>(json).id(), id);
    }

    void statusLabels_data() {
        QTest::addColumn<QString>("state"); // "-": absent
        QTest::addColumn<QString>("label");
        QTest::newRow("running") << "RUNNING"
                                 << "打印中";
        QTest::newRow("failed") << "FAILED"
                                << "任务未成功";
        QTest::newRow("prepare") << "PREPARE"
                                 << "准备中";
        // Two states may share a label, so a label cannot be turned back into its state.
        QTest::newRow("slicing shares the label") << "SLICING"
                                                  << "准备中";
        // UNKNOWN is a listed state with its own label, different from the one given to unlisted
        // text.
        QTest::newRow("unknown") << "UNKNOWN"
                                 << "等待云端状态";
        // Matching is case sensitive: RUNNING has a label, running gets the fallback, as do empty
        // and absent states.
        QTest::newRow("lower case") << "running"
                                    << "状态待确认";
        QTest::newRow("empty") << ""
                               << "状态待确认";
        QTest::newRow("absent") << "-"
                                << "状态待确认";
    }

    void statusLabels() {
        QFETCH(QString, state);
        QFETCH(QString, label);
        MonitoredPrinter printer;
        // Leaves the state unset for the marker, which keeps the absent row distinct from the row
        // with an empty string.
        if (state != QLatin1String("-"))
            printer.state = state;
        QCOMPARE(printer.statusLabel(), label);
        // Does not depend on the row. Adding or removing a state name changes this count, so the
        // number must be updated with the table.
        QCOMPARE(MonitoredPrinter::statusNames().size(), size_t(9));
    }
};

QTEST_GUILESS_MAIN(MonitorSnapshotTest)
#include "tst_monitorsnapshot.moc"
