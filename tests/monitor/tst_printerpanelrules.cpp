/*
 * Checks the printer panel's rules as plain functions, mostly through data tables, and then the
 * panel model that applies them. Printers are written as literal JSON and read by
 * MonitoredPrinter::fromJson(), so a field that is missing can be told from one that is empty.
 * Results are compared with the exact texts a user sees. The last test drives PrinterPanelModel
 * with callbacks in place of the service and holds a save open to observe the busy state.
 */
#include "monitor/printerpanelmodel.h"
#include "monitor/printerpanelrules.h"

#include <QJsonDocument>
#include <QPromise>
#include <QtTest>

namespace {
// Text that is not valid JSON becomes an empty object here instead of an error, so a typo in a row
// shows up only as a printer without its fields.
MonitoredPrinter panelPrinter(const QByteArray& json) {
    return MonitoredPrinter::fromJson(QJsonDocument::fromJson(json).object());
}

// Folds labels, order and enabled state into one text, with "+" for enabled and "-" for disabled,
// so a single comparison covers the whole row.
QString row(const std::array<PrinterPanelRules::Command, 3>& commands) {
    QStringList parts;
    for (const auto& command : commands)
        parts << command.label + (command.enabled ? QStringLiteral("+") : QStringLiteral("-"));
    return parts.join(QLatin1Char(' '));
}
} // namespace

class PrinterPanelRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandRow_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fileField");
        // While paused, the first command turns from start into continue, and it is enabled
        // without a file.
        QTest::newRow("PAUSE") << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"PAUSE\"}")
                               << true << ""
                               << "继续打印+ 暂停打印- 终止打印+" << false;
        QTest::newRow("IDLE, empty file")
            << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"IDLE\"}") << true << ""
            << "开始打印- 暂停打印- 终止打印-" << true;
        // A single blank already counts as a file name: the text is checked for being empty and is
        // not trimmed.
        QTest::newRow("IDLE, a blank")
            << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"IDLE\"}") << true << " "
            << "开始打印+ 暂停打印- 终止打印-" << true;
        QTest::newRow("RUNNING") << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"RUNNING\"}")
                                 << true << "x"
                                 << "开始打印- 暂停打印+ 终止打印+" << false;
        // A printer that is preparing can be stopped but not yet paused.
        QTest::newRow("PREPARE") << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"PREPARE\"}")
                                 << true << ""
                                 << "开始打印- 暂停打印- 终止打印+" << false;
        QTest::newRow("no state") << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\"}") << true << "x"
                                  << "开始打印- 暂停打印- 终止打印-" << false;
        // Without a device ID every command is off, even while RUNNING.
        QTest::newRow("no deviceID") << QByteArray("{\"name\":\"a\",\"state\":\"RUNNING\"}") << true << ""
                                     << "开始打印- 暂停打印- 终止打印-" << false;
        QTest::newRow("not available")
            << QByteArray("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"RUNNING\"}") << false << ""
            << "开始打印- 暂停打印- 终止打印-" << false;
    }

    void commandRow() {
        QFETCH(QByteArray, json);
        QFETCH(bool, available);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(bool, fileField);
        const MonitoredPrinter p = panelPrinter(json);
        QCOMPARE(row(PrinterPanelRules::commands(p, available, file)), expected);
        // startable() looks at the printer alone, not at the typed file. Both IDLE rows therefore
        // expect the file field, including the one whose start command is still disabled.
        QCOMPARE(PrinterPanelRules::startable(p), fileField);
    }

    void startBodyAndConfirmation() {
        const MonitoredPrinter p =
            panelPrinter("{\"name\":\"一号机\",\"deviceID\":\"D1\",\"state\":\"IDLE\",\"fileName\":\"old.3mf\"}");
        const RequestBody body =
            PrinterPanelRules::body(p, QStringLiteral("start"), QStringLiteral("cache/样品.gcode.3mf"), 2);
        // The body repeats the state and job the panel saw next to the new file, and the plate
        // number travels as text.
        const RequestBody expected{{"id", "D1"},      {"action", "start"}, {"confirm", "yes"},
                                   {"state", "IDLE"}, {"job", "old.3mf"},  {"file", "cache/样品.gcode.3mf"},
                                   {"plate", "2"}};
        QCOMPARE(body, expected);
        const auto box = PrinterPanelRules::confirmation(body, PrinterAppearance(), p);
        QCOMPARE(box.text, QStringLiteral("确认开始打印？"));
        // The default appearance has no name, so the printer's own is used. An ideographic space
        // (U+3000) separates it from the file and plate.
        QCOMPARE(box.informative, QStringLiteral("一号机\u3000cache/样品.gcode.3mf · 第 2 盘"));

        PrinterAppearance blanks;
        // Two blanks are not an empty name, so they are shown as they stand and the printer's name
        // is not used instead.
        blanks.name = QStringLiteral("  ");
        const auto stop = PrinterPanelRules::confirmation(
            PrinterPanelRules::body(p, QStringLiteral("stop"), QString(), 1), blanks, p);
        QCOMPARE(stop.text, QStringLiteral("确认终止打印？"));
        // Stopping concerns the running job, so the text names old.3mf and leaves out the plate.
        QCOMPARE(stop.informative, QStringLiteral("  \u3000old.3mf"));
    }

    void bodyWithoutDeviceSendsEmptyTexts() {
        const RequestBody body =
            PrinterPanelRules::body(panelPrinter("{\"name\":\"a\"}"), QStringLiteral("pause"), {}, 1);
        QCOMPARE(body.at(QStringLiteral("id")), QString());
        QCOMPARE(body.at(QStringLiteral("state")), QString());
        QCOMPARE(body.at(QStringLiteral("job")), QString());
        // All seven keys are sent even when nothing is known; missing values become empty texts.
        QCOMPARE(body.size(), size_t(7));
    }

    void slotKeys_data() {
        QTest::addColumn<QByteArray>("filament");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("external") << QByteArray("{\"slot\":\"254\"}") << 0 << "254"
                                  << "耗材颜色 · 外置";
        // A missing slot takes the position as its key, while an empty slot text (the row "empty
        // at 1") stays an empty key. Both labels then count from the position plus one.
        QTest::newRow("no slot") << QByteArray("{}") << 0 << "0"
                                 << "耗材颜色 · 槽 1";
        // Slot numbers start at zero and labels at one, so 3 reads as 槽 4. A slot that is not a
        // number is labelled by position: "A" at 2 gives 槽 3.
        QTest::newRow("three") << QByteArray("{\"slot\":\"3\"}") << 0 << "3"
                               << "耗材颜色 · 槽 4";
        QTest::newRow("letter at 2") << QByteArray("{\"slot\":\"A\"}") << 2 << "A"
                                     << "耗材颜色 · 槽 3";
        QTest::newRow("empty at 1") << QByteArray("{\"slot\":\"\"}") << 1 << ""
                                    << "耗材颜色 · 槽 2";
        // This is the largest signed 64-bit value. Adding one for the label would overflow, so the
        // label carries no number.
        QTest::newRow("largest") << QByteArray("{\"slot\":\"9223372036854775807\"}") << 0
                                 << "9223372036854775807"
                                 << "耗材颜色 · 槽位";
    }

    void slotKeys() {
        QFETCH(QByteArray, filament);
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(QString, label);
        const auto slot = PrinterPanelRules::slot(
            MonitoredPrinter::Filament::fromJson(QJsonDocument::fromJson(filament).object()), position);
        QCOMPARE(slot.key, key);
        QCOMPARE(slot.label, label);
    }

    void readColour_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("lower case") << "#1a2b3c"
                                    << "" << QColor(0x1A, 0x2B, 0x3C);
        // The digits are read as one hexadecimal number: F00 is 0x000F00, which gives red 0, green
        // 0x0F and blue 0.
        QTest::newRow("short form not expanded") << "#F00"
                                                 << "" << QColor(0, 0x0F, 0);
        // Of eight digits the first six give the colour and the last two are dropped. With nothing
        // stored, the reported colour is used.
        QTest::newRow("eight digits") << ""
                                      << "#11223344" << QColor(0x11, 0x22, 0x33);
        QTest::newRow("hashes at both ends") << "##123456#"
                                             << "" << QColor(0x12, 0x34, 0x56);
        QTest::newRow("unreadable") << "#zz0000"
                                    << "" << QColor(0x88, 0x88, 0x88);
        QTest::newRow("no colour anywhere") << ""
                                            << "" << QColor(0x88, 0x88, 0x88);
    }

    void readColour() {
        QFETCH(QString, stored);
        QFETCH(QString, reported);
        QFETCH(QColor, colour);
        std::map<QString, QString> colours;
        // An empty cell in the table means there is no map entry at all, not an entry with empty
        // text.
        if (!stored.isEmpty())
            colours[QStringLiteral("0")] = stored;
        const std::optional<QString> device =
            reported.isEmpty() ? std::nullopt : std::optional<QString>(reported);
        QCOMPARE(PrinterPanelRules::readColour(colours, QStringLiteral("0"), device), colour);
    }

    void writeColour() {
        QCOMPARE(PrinterPanelRules::colourText(QColor(0x1A, 0x2B, 0x3C)), std::optional<QString>("#1A2B3C"));
        // Half intensity is 127.5 of 255 and rounds up to 128, written as 80.
        QCOMPARE(PrinterPanelRules::colourText(QColor::fromRgbF(0.5f, 1.0f, 0.0f)),
                 std::optional<QString>("#80FF00"));
        // A colour given as hue, saturation and value is converted to RGB before it is written.
        QCOMPARE(PrinterPanelRules::colourText(QColor::fromHsv(0, 255, 255)),
                 std::optional<QString>("#FF0000"));
        // Extended colours beyond sRGB are clamped into the channel range.
        QCOMPARE(PrinterPanelRules::colourText(QColor::fromRgbF(1.2f, -0.1f, 0.5f)),
                 std::optional<QString>("#FF0080"));
        // An invalid QColor gives no text, so it cannot be stored as black by accident.
        QVERIFY(!PrinterPanelRules::colourText(QColor()));
    }

    void eventLine() {
        // Fixed zone and locale keep the result independent of the machine running the test.
        const QTimeZone utc = QTimeZone::utc();
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        MonitoredPrinter::Event event;
        event.at = 1714550950; // 2024-05-01 08:09:10 UTC
        // The expected time is formatted by QLocale as well, because the short format's exact
        // spelling belongs to Qt's locale data and can change with it.
        const QString time =
            locale.toString(QDateTime(QDate(2024, 5, 1), QTime(8, 9, 10), utc), QLocale::ShortFormat);
        QCOMPARE(PrinterPanelRules::eventLine(event, utc, locale), time + QStringLiteral("\u3000设备事件"));
        // The text after the time is chosen in steps: the label if there is one, else the code,
        // else the general wording checked above.
        event.code = QStringLiteral("0300-4000");
        QCOMPARE(PrinterPanelRules::eventLine(event, utc, locale), time + QStringLiteral("\u30000300-4000"));
        event.label = QStringLiteral("热床异常");
        QCOMPARE(PrinterPanelRules::eventLine(event, utc, locale), time + QStringLiteral("\u3000热床异常"));
    }

    // The draft, file and plate stay while newer printer records arrive; the
    // command row waits while busy or while a confirmation is open.
    void panelModelKeepsItsEditsAndLocksTheRow() {
        QList<PrinterAppearance> saved;
        // Shared because the save callback and the test both need the promise: the callback starts
        // it, and the test decides when it finishes.
        auto pending = std::make_shared<QPromise<void>>();
        PrinterPanelModel model(
            panelPrinter("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"IDLE\"}"), true, PrinterAppearance(),
            [&saved, pending](const PrinterAppearance& draft) {
                saved << draft;
                pending->start();
                return pending->future();
            },
            [](const RequestBody&) { return QFuture<void>(); });
        model.setName(QStringLiteral("新名字"));
        model.setFile(QStringLiteral("a.3mf"));
        model.setPlate(120);
        // Plate numbers are capped, so 120 becomes 99.
        QCOMPARE(model.plate(), 99);
        model.setColour(QStringLiteral("0"), QColor(0x1a, 0x2b, 0x3c));
        QCOMPARE(model.draft().colors.at(QStringLiteral("0")), QStringLiteral("#1A2B3C"));
        // FINISH allows a start just as IDLE does, so the first command staying enabled also shows
        // that the typed file survived the update.
        model.update(panelPrinter("{\"name\":\"a\",\"deviceID\":\"D\",\"state\":\"FINISH\"}"), true);
        QCOMPARE(model.draft().name, QStringLiteral("新名字"));
        QCOMPARE(model.file(), QStringLiteral("a.3mf"));
        QVERIFY(model.commands()[0].enabled);

        model.setConfirming(true);
        QVERIFY(!model.commands()[0].enabled);
        model.setConfirming(false);

        QVERIFY(model.saveSettings());
        QVERIFY(model.busy());
        QVERIFY(!model.saveSettings());
        QVERIFY(!model.commands()[0].enabled);
        // The refused second save never reached the callback.
        QCOMPARE(saved.size(), 1);
        pending->finish();
        // The model learns of the finished save through the event loop, so this has to wait
        // instead of checking at once.
        QTRY_VERIFY(!model.busy());
        QCOMPARE(model.message(), QStringLiteral("显示设置已保存。"));

        // Going back to the device's colour removes the entry from the draft instead of storing
        // the device's value.
        model.useDeviceColour(QStringLiteral("0"));
        QVERIFY(model.draft().colors.empty());
    }
};

QTEST_GUILESS_MAIN(PrinterPanelRulesTest)
#include "tst_printerpanelrules.moc"
