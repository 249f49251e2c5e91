/*
 * Feeds small JSON snippets describing a printer through the same path as real data,
 * MonitoredPrinter::fromJson and then Facts::from, and checks the texts, tones, colours and
 * numbers that a printer card would show. Most checks come in pairs: Qt Test runs the slot with
 * the _data suffix first to fill a table, then calls the slot of the plain name once per row,
 * where QFETCH reads the columns by name. The tests share no state, since each one builds its own
 * facts, so they can run alone or in any order.
 */
#include "look/palette.h"
#include "monitor/monitorcolours.h"
#include "monitor/printercardfacts.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>

using Facts = PrinterCardFacts;
using Tone = PrinterCardFacts::Tone;

namespace {
// Malformed JSON does not stop a test here: fromJson then yields a null document, whose object()
// is empty, so a typo in a snippet shows up as a printer with its fields absent.
MonitoredPrinter printer(const QByteArray& json) {
    return MonitoredPrinter::fromJson(QJsonDocument::fromJson(json).object());
}

// The locale is pinned to US English because expected texts such as "1,234,568%" and "1,500 g"
// depend on its digit grouping; the system locale would make results differ between machines.
Facts factsOf(const QByteArray& json, bool failure = false, const Facts::Preferences& preferences = {}) {
    return Facts::from(printer(json), failure, preferences, QLocale(QLocale::English, QLocale::UnitedStates));
}
} // namespace

// QTest::addColumn and QFETCH carry values through Qt's metatype system, so the enum has to be
// known to it. The macro specialises a Qt template and therefore sits at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Tone)

class PrinterCardFactsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toneAndLabel_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("label");
        // The stale flag outranks the state: RUNNING alone would read 打印中, yet here both tone and
        // label become those of an old reading.
        QTest::newRow("stale") << QByteArray("{\"name\":\"a\",\"state\":\"RUNNING\",\"stale\":true}") << false
                               << Tone::Secondary << "历史状态";
        // The failure argument has the same effect as the stale flag in the data, even for a
        // finished print that is not itself marked stale.
        QTest::newRow("model failure")
            << QByteArray("{\"name\":\"a\",\"state\":\"FINISH\"}") << true << Tone::Secondary << "历史状态";
        // An error changes only the tone. The label still names the running state, so the two
        // results have to be checked separately.
        QTest::newRow("error while running")
            << QByteArray("{\"name\":\"a\",\"state\":\"RUNNING\",\"printError\":1}") << false << Tone::Orange
            << "打印中";
        QTest::newRow("paused") << QByteArray("{\"name\":\"a\",\"state\":\"PAUSE\"}") << false << Tone::Orange
                                << "已暂停";
        QTest::newRow("finish") << QByteArray("{\"name\":\"a\",\"state\":\"FINISH\"}") << false
                                << Tone::Positive << "已完成";
        QTest::newRow("prepare") << QByteArray("{\"name\":\"a\",\"state\":\"PREPARE\"}") << false
                                 << Tone::Accent << "准备中";
        QTest::newRow("idle") << QByteArray("{\"name\":\"a\",\"state\":\"IDLE\"}") << false << Tone::Secondary
                              << "空闲";
        QTest::newRow("unknown code")
            << QByteArray("{\"name\":\"a\",\"state\":\"BUSY\"}") << false << Tone::Secondary << "状态待确认";
        // State codes match case-sensitively, so "running" lands in the same fallback as an
        // unrecognised code or no state at all.
        QTest::newRow("lower case is another code") << QByteArray("{\"name\":\"a\",\"state\":\"running\"}")
                                                    << false << Tone::Secondary << "状态待确认";
        QTest::newRow("absent") << QByteArray("{\"name\":\"a\"}") << false << Tone::Secondary << "状态待确认";
    }

    void toneAndLabel() {
        QFETCH(QByteArray, json);
        QFETCH(bool, failure);
        QFETCH(Tone, tone);
        QFETCH(QString, label);
        const Facts facts = factsOf(json, failure);
        QCOMPARE(facts.tone, tone);
        QCOMPARE(facts.stateLabel, label);
    }

    void staleCardKeepsItsLinesButNoEstimate() {
        // Nothing in this JSON is marked stale; the same data is read twice and only the failure
        // argument differs, so any difference between the two results comes from that flag.
        const QByteArray json =
            "{\"name\":\"a\",\"state\":\"RUNNING\",\"fileName\":\"f.3mf\",\"progress\":50,"
            "            "
            "\"spool\":{\"remaining\":100},\"filaments\":[{\"slot\":\"0\"}],\"events\":[{\"at\":1}]}";
        const Facts live = factsOf(json);
        // Proves that the data does produce an estimate while live; without this, the check that
        // the stale card has none could pass for the wrong reason.
        QVERIFY(live.estimate);
        const Facts stale = factsOf(json, true);
        QVERIFY(!stale.estimate);
        QCOMPARE(stale.jobLine, live.jobLine);
        QCOMPARE(stale.chips.size(), size_t(1));
        // Comparing whole optionals makes a missing text fail the test cleanly, with no
        // dereference of an empty value.
        QCOMPARE(stale.eventText, std::optional<QString>(QStringLiteral("设备事件 · 1")));
        QCOMPARE(Facts::colour(stale.tone), Palette::secondary());
    }

    void plateText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // A single plate gives the same plain heading as a missing total; plate numbers appear
        // only in the rows with a larger total.
        QTest::newRow("one plate") << QByteArray("{\"name\":\"a\",\"plateTotal\":1,\"plateCurrent\":1}")
                                   << "打印进度";
        // A current plate of 0 counts as not yet known and gives the total only, exactly as when
        // the field is left out.
        QTest::newRow("three, current 0")
            << QByteArray("{\"name\":\"a\",\"plateTotal\":3,\"plateCurrent\":0}") << "共 3 盘";
        QTest::newRow("three, no current") << QByteArray("{\"name\":\"a\",\"plateTotal\":3}") << "共 3 盘";
        QTest::newRow("three, current 2")
            << QByteArray("{\"name\":\"a\",\"plateTotal\":3,\"plateCurrent\":2}") << "第 2 / 3 盘";
        // The current plate is not clamped to the total, so inconsistent data is shown as it was
        // reported: 5 of 2.
        QTest::newRow("current beyond total")
            << QByteArray("{\"name\":\"a\",\"plateTotal\":2,\"plateCurrent\":5}") << "第 5 / 2 盘";
        QTest::newRow("no total") << QByteArray("{\"name\":\"a\"}") << "打印进度";
    }

    void plateText() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(factsOf(json).plateText, text);
    }

    void progress_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // The two tie rows work together: rounding halves up would turn 36.5 into 37, and rounding
        // halves down would turn 37.5 into 37. Only the text is rounded; the value keeps its
        // fraction.
        QTest::newRow("tie rounds to even")
            << QByteArray("{\"name\":\"a\",\"progress\":36.5}") << "36%" << 36.5;
        QTest::newRow("other tie") << QByteArray("{\"name\":\"a\",\"progress\":37.5}") << "38%" << 37.5;
        // Text and value part ways outside 0 to 100: the text shows the reported 120 or -5, while
        // the value is clamped to 100 or 0.
        QTest::newRow("above 100") << QByteArray("{\"name\":\"a\",\"progress\":120}") << "120%" << 100.0;
        QTest::newRow("negative") << QByteArray("{\"name\":\"a\",\"progress\":-5}") << "-5%" << 0.0;
        // Also a tie: 1234567.5 lies midway between an odd and an even integer and goes to the
        // even 1234568, then gets its group separators.
        QTest::newRow("grouped") << QByteArray("{\"name\":\"a\",\"progress\":1234567.5}") << "1,234,568%"
                                 << 100.0;
        QTest::newRow("absent") << QByteArray("{\"name\":\"a\"}") << "—" << 0.0;
    }

    void progress() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(double, value);
        const Facts facts = factsOf(json);
        QCOMPARE(facts.progressText, text);
        // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing when 0.0
        // is expected, so those rows demand an exact zero.
        QCOMPARE(facts.progressValue, value);
    }

    void remaining_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << QByteArray("{\"name\":\"a\",\"remaining\":59}") << "59 分";
        // The hour form starts at exactly 60 minutes and keeps a zero minute part. Likewise 125
        // splits into 2 × 60 + 5.
        QTest::newRow("60") << QByteArray("{\"name\":\"a\",\"remaining\":60}") << "1 小时 0 分";
        QTest::newRow("125") << QByteArray("{\"name\":\"a\",\"remaining\":125}") << "2 小时 5 分";
        // A negative time is treated as unknown and gives the same dash as an absent field.
        QTest::newRow("-1") << QByteArray("{\"name\":\"a\",\"remaining\":-1}") << "—";
        QTest::newRow("absent") << QByteArray("{\"name\":\"a\"}") << "—";
    }

    void remaining() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(factsOf(json).remainingText, text);
    }

    void jobLine_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("IDLE") << "IDLE" << false;
        QTest::newRow("OFFLINE") << "OFFLINE" << false;
        QTest::newRow("UNKNOWN") << "UNKNOWN" << false;
        QTest::newRow("FINISH") << "FINISH" << true;
        QTest::newRow("RUNNING") << "RUNNING" << true;
    }

    void jobLine() {
        QFETCH(QString, state);
        QFETCH(bool, shown);
        // The file name is the same in every row, so the state alone decides whether a job line
        // exists.
        const Facts facts =
            factsOf(QStringLiteral("{\"name\":\"a\",\"state\":\"%1\",\"fileName\":\"gear.3mf\"}")
                        .arg(state)
                        .toUtf8());
        QCOMPARE(facts.jobLine.has_value(), shown);
    }

    void estimate_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        // While a job runs, the remaining 500 is not used in place of the missing afterCurrent;
        // the card says that the usage is still awaited.
        QTest::newRow("running without afterCurrent")
            << QByteArray("{\"name\":\"a\",\"state\":\"RUNNING\",\"spool\":{\"remaining\":500}}")
            << "任务结束后耗材余量上限"
            << "待获取用量";
        // The value comes from afterCurrent, not from remaining, and 120.5 rounds to the even 120.
        QTest::newRow("paused with afterCurrent")
            << QByteArray("{\"name\":\"a\",\"state\":\"PAUSE\",\"spool\":{\"afterCurrent\":120.5,"
                          "\"remaining\":500}}")
            << "任务结束后耗材余量上限"
            << "120 g";
        // Once the job is finished, remaining does serve as a fallback for a missing afterCurrent,
        // unlike in the running case.
        QTest::newRow("finish with only remaining")
            << QByteArray("{\"name\":\"a\",\"state\":\"FINISH\",\"spool\":{\"remaining\":812.4}}")
            << "耗材预计余量"
            << "812 g";
        // With both numbers present, a finished job takes afterCurrent, 700 and not 812. The
        // uncertain flag turns the label from an expected amount into an upper limit.
        QTest::newRow("finish prefers afterCurrent")
            << QByteArray("{\"name\":\"a\",\"state\":\"FINISH\",\"spool\":{\"remaining\":812,"
                          "\"afterCurrent\":700,\"uncertain\":true}}")
            << "耗材余量上限"
            << "700 g";
        // An idle printer uses remaining even though afterCurrent is present, the reverse of the
        // finished case.
        QTest::newRow("idle reads remaining")
            << QByteArray(
                   "{\"name\":\"a\",\"state\":\"IDLE\",\"spool\":{\"remaining\":1500,\"afterCurrent\":700}}")
            << "耗材预计余量"
            << "1,500 g";
    }

    void estimate() {
        QFETCH(QByteArray, json);
        QFETCH(QString, label);
        QFETCH(QString, value);
        const Facts facts = factsOf(json);
        // QVERIFY leaves the function on failure, which keeps the two dereferences below from
        // touching an empty optional.
        QVERIFY(facts.estimate);
        QCOMPARE(facts.estimate->label, label);
        QCOMPARE(facts.estimate->value, value);
    }

    void slotLabels_data() {
        // Holds raw JSON, quotes included, so that a row can also put a bare null in the slot's
        // place.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("label");
        // 254 is a special value with its own label; counted like the others it would read 槽 255.
        QTest::newRow("external") << QByteArray("\"254\"") << "外置";
        // Slots count from zero in the data but from one on the card, so "0" becomes 1 and "3"
        // becomes 4.
        QTest::newRow("zero") << QByteArray("\"0\"") << "槽 1";
        QTest::newRow("three") << QByteArray("\"3\"") << "槽 4";
        QTest::newRow("letter") << QByteArray("\"A\"") << "槽位";
        QTest::newRow("leading blank") << QByteArray("\" 3\"") << "槽位";
        QTest::newRow("empty") << QByteArray("\"\"") << "槽位";
        // This number still fits a signed 64-bit integer, but adding one for display would
        // overflow, so the general label is expected. The next row does not fit at all.
        QTest::newRow("largest 64-bit") << QByteArray("\"9223372036854775807\"") << "槽位";
        QTest::newRow("too large") << QByteArray("\"99999999999999999999\"") << "槽位";
        QTest::newRow("absent") << QByteArray("null") << "槽位";
    }

    void slotLabels() {
        QFETCH(QByteArray, slot);
        QFETCH(QString, label);
        // Material and active flag stay fixed, so only the slot part of the chip's text and help
        // varies between rows.
        const Facts facts = factsOf("{\"name\":\"a\",\"filaments\":[{\"slot\":" + slot +
                                    ",\"material\":\"PLA\",\"active\":true}]}");
        QCOMPARE(facts.chips.size(), size_t(1));
        QCOMPARE(facts.chips[0].text, label + QStringLiteral(" PLA"));
        QCOMPARE(facts.chips[0].help, label + QStringLiteral(" · 当前选用"));
    }

    void swatch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        const QColor grey = MonitorColours::grey();
        QTest::newRow("lower") << "#ff8800" << QColor(255, 136, 0);
        QTest::newRow("upper") << "#FF8800" << QColor(255, 136, 0);
        QTest::newRow("no hash") << "ff8800" << grey;
        // Five digits here and seven in the next row bracket the accepted length of exactly six
        // after the hash.
        QTest::newRow("short") << "#ff880" << grey;
        QTest::newRow("long") << "#ff88000" << grey;
        QTest::newRow("not hex") << "#gg8800" << grey;
        QTest::newRow("blank") << "# 12345" << grey;
        // Has the right length, so the length check alone cannot reject it; the x must fail as a
        // digit.
        QTest::newRow("0x prefix") << "#0x1234" << grey;
        // A leading plus is accepted as part of the number: +12345 reads as hex 012345, giving red
        // 1, green 0x23 and blue 0x45.
        QTest::newRow("sign") << "#+12345" << QColor(1, 0x23, 0x45);
    }

    void swatch() {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(Facts::swatch(text), colour);
        QCOMPARE(Facts::swatch(std::nullopt), MonitorColours::grey());
    }

    void chipColourPrefersTheAppearance() {
        // Every filament reports red, so any other colour on a chip must come from the
        // appearance's colour map, which is keyed by the slot as written in the data. Slot 0 has
        // no entry and keeps red, slot 1 turns green, and the filament without a slot takes blue.
        const Facts facts = factsOf("{\"name\":\"a\",\"appearance\":{\"model\":\"自动\",\"name\":\"\","
                                    "\"colors\":{\"1\":\"#00FF00\",\"\":\"#0000FF\"}},"
                                    "            "
                                    "\"filaments\":[{\"slot\":\"0\",\"color\":\"#FF0000\"},{\"slot\":\"1\","
                                    "\"color\":\"#FF0000\"},{\"color\":\"#FF0000\"}]}");
        QCOMPARE(facts.chips[0].colour, QColor(255, 0, 0));
        QCOMPARE(facts.chips[1].colour, QColor(0, 255, 0));
        QCOMPARE(facts.chips[2].colour, QColor(0, 0, 255));
    }

    void appearanceOrder() {
        // Saved appearances are keyed by device ID, or by "name:" plus the printer's name for one
        // that has no ID.
        std::map<QString, PrinterAppearance> book;
        book[QStringLiteral("DEV")] = PrinterAppearance{QStringLiteral("X1"), QStringLiteral("书里的"), {}};
        book[QStringLiteral("name:无编号")] = PrinterAppearance{QStringLiteral("P1"), QStringLiteral(""), {}};

        // The book also holds an entry for DEV, so this shows that an appearance sent with the
        // printer wins over the saved one.
        const Facts service = factsOf("{\"name\":\"a\",\"deviceID\":\"DEV\",\"appearance\":{\"model\":\"H2\","
                                      "\"name\":\"服务的\",\"colors\":{}}}",
                                      false, book);
        QCOMPARE(service.appearance.model, QStringLiteral("H2"));
        QCOMPARE(service.displayName, QStringLiteral("服务的"));

        const Facts fromBook = factsOf("{\"name\":\"a\",\"deviceID\":\"DEV\"}", false, book);
        QCOMPARE(fromBook.displayName, QStringLiteral("书里的"));

        // With no device ID, the lookup goes through the "name:" key, and the card shows the
        // printer's own name.
        const Facts byName = factsOf("{\"name\":\"无编号\"}", false, book);
        QCOMPARE(byName.appearance.model, QStringLiteral("P1"));
        QCOMPARE(byName.displayName, QStringLiteral("无编号"));

        // An ID that is not in the book and a missing book both end in a default-constructed
        // appearance.
        const Facts fallback = factsOf("{\"name\":\"b\",\"deviceID\":\"OTHER\"}", false, book);
        QCOMPARE(fallback.appearance, PrinterAppearance());
        QCOMPARE(factsOf("{\"name\":\"b\"}", false, std::nullopt).appearance, PrinterAppearance());
    }

    void nozzleLine_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("line");
        QTest::newRow("type known")
            << QByteArray("{\"name\":\"a\",\"nozzleDiameter\":\"0.4\",\"nozzleType\":\"hardened_steel\"}")
            << "喷嘴 0.4 mm · 硬化钢";
        // An unrecognised type is dropped together with its separator, leaving the diameter alone;
        // the raw code never reaches the line.
        QTest::newRow("type unknown")
            << QByteArray("{\"name\":\"a\",\"nozzleDiameter\":\"0.6\",\"nozzleType\":\"brass\"}")
            << "喷嘴 0.6 mm";
        QTest::newRow("empty diameter")
            << QByteArray("{\"name\":\"a\",\"nozzleDiameter\":\"\"}") << "喷嘴参数待上报";
    }

    void nozzleLine() {
        QFETCH(QByteArray, json);
        QFETCH(QString, line);
        QCOMPARE(factsOf(json).nozzleLine, line);
    }
};

// Runs on a QCoreApplication, so no display is needed; QColor is a plain value type and works
// without a GUI application. The moc include below is required because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(PrinterCardFactsTest)
#include "tst_printercardfacts.moc"
