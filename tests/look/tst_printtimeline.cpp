/*
 * Tests the arithmetic that turns plates, copies and swap times into finish times, a total and the
 * words shown for them. The estimate rows feed items straight in, while the plan tests build the
 * same timeline from runs, candidates and a machine preset, which also decides how copies fall
 * into racks. An unknown time is an absent optional throughout, and it spreads to whatever comes
 * after it. clock() is tested apart, since it needs just a number of seconds and a start.
 */
#include "data/machinepreset.h"
#include "data/product.h"
#include "data/productionplan.h"
#include "look/printtimeline.h"

#include <QTest>

using Item = PrintTimeline::Item;
using Batch = PrintTimeline::Batch;
using Batches = std::optional<QList<Batch>>;
using Items = QList<Item>;

// QTest keeps column values in QVariant, so both types must be known to the meta-type system
// before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Items)
Q_DECLARE_METATYPE(Batches)

namespace {
// "key#copy=seconds" or "key#copy=-" for an absent finish.
struct Finish {
    QString key;
    qint64 copy;
    std::optional<double> seconds;
};

// Splits "a#2=7320" into key a, copy 2 and 7320 seconds. The key ends at the first '#', so the
// timing IDs of a plan, which hold a '#' themselves, cannot be written this way.
QList<Finish> parseFinishes(const QStringList& texts) {
    QList<Finish> result;
    for (const QString& text : texts) {
        const QString key = text.section(QLatin1Char('#'), 0, 0);
        const QString rest = text.section(QLatin1Char('#'), 1);
        const qint64 copy = rest.section(QLatin1Char('='), 0, 0).toLongLong();
        const QString value = rest.section(QLatin1Char('='), 1);
        result.append({key, copy,
                       value == QLatin1String("-") ? std::nullopt : std::optional<double>(value.toDouble())});
    }
    return result;
}
} // namespace

class TestPrintTimeline : public QObject {
    Q_OBJECT
private slots:
    void estimate_data();
    void estimate();
    void runsKeepPositions();
    void fromPlan();
    void fromPlanWithoutGrouping();
    void clock_data();
    void clock();
};

void TestPrintTimeline::estimate_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<bool>("finalSwap");
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<double>("total"); // -1 for absent
    QTest::addColumn<QStringList>("finishes");

    // Without a value the racks are unknown, which is not the same as a list of rack loads; the
    // rows with a gap below depend on the difference.
    const Batches none;
    QTest::newRow("no items") << Items{} << qint64(120) << false << none << "0 分钟" << 0.0 << QStringList{};
    // An item is key, seconds per copy, copies. Zero and negative counts add no time, and the
    // total is a known 0, not an absent one.
    QTest::newRow("only items without copies") << Items{{"a", 100, 0}, {"b", 50, -2}} << qint64(120) << false
                                               << none << "0 分钟" << 0.0 << QStringList{};
    // A batch is a rack size and how often it is loaded: here one rack of two, so one swap lies
    // between the copies. 3600 + 120 + 3600 = 7320 seconds.
    QTest::newRow("two copies, one swap")
        << Items{{"a", 3600, 2}} << qint64(120) << false << Batches(QList<Batch>{{2, 1}}) << "2 小时 2 分钟"
        << 7320.0 << QStringList{"a#1=3600", "a#2=7320"};
    // The final swap adds another 120 seconds to the total, 7440, but copy 2 is still finished at
    // 7320.
    QTest::newRow("two copies, final swap")
        << Items{{"a", 3600, 2}} << qint64(120) << true << Batches(QList<Batch>{{2, 1}}) << "2 小时 4 分钟"
        << 7440.0 << QStringList{"a#1=3600", "a#2=7320"};
    // Swaps follow copies 1, 2, 4 and 5; the rack is refilled after copy 3.
    QTest::newRow("batches of three twice")
        << Items{{"a", 100, 6}} << qint64(10) << false << Batches(QList<Batch>{{3, 2}}) << "11 分钟" << 640.0
        << QStringList{"a#1=100", "a#2=210", "a#3=320", "a#4=420", "a#5=530", "a#6=640"};
    // This row and the next pin the rounding: durations go up to the next full minute. 3540
    // seconds are exactly 59 minutes, while one second more makes 60, written as an hour and 0
    // minutes.
    QTest::newRow("3540 seconds") << Items{{"a", 3540, 1}} << qint64(0) << false << none << "59 分钟"
                                  << 3540.0 << QStringList{"a#1=3540"};
    QTest::newRow("3541 seconds") << Items{{"a", 3541, 1}} << qint64(0) << false << none << "1 小时 0 分钟"
                                  << 3541.0 << QStringList{"a#1=3541"};
    // Zero seconds stand for a time not known. Copies of a finish at 100 and 200 as usual; b and
    // everything after it have no finish, although c has a time of its own.
    QTest::newRow("zero seconds in the middle")
        << Items{{"a", 100, 2}, {"b", 0, 1}, {"c", 50, 3}} << qint64(0) << false << none << "待估算" << -1.0
        << QStringList{"a#1=100", "a#2=200", "b#1=-", "c#1=-", "c#3=-"};
    // With the racks unknown, nobody can tell whether copy 1 is followed by a swap of 30 seconds
    // or by a refill that costs nothing, so copy 2 and the total stay open.
    QTest::newRow("gap without batches") << Items{{"a", 100, 2}} << qint64(30) << false << none << "待估算"
                                         << -1.0 << QStringList{"a#1=100", "a#2=-"};
    // One copy has no swap before it and none after it, so the missing racks do not matter.
    QTest::newRow("gap without batches, one copy")
        << Items{{"a", 100, 1}} << qint64(30) << false << none << "2 分钟" << 100.0 << QStringList{"a#1=100"};
    // With a final swap the gap follows each copy, the last of a rack included, so the racks are
    // not needed: 100 + 30 + 100 + 30 = 260, with copy 2 done at 230.
    QTest::newRow("gap without batches, final swap")
        << Items{{"a", 100, 2}} << qint64(30) << true << none << "5 分钟" << 260.0
        << QStringList{"a#1=100", "a#2=230"};
    // A swap that costs nothing makes the racks irrelevant: 2 * 100 + 50 = 250.
    QTest::newRow("no gap, no batches") << Items{{"a", 100, 2}, {"b", 50, 1}} << qint64(0) << false << none
                                        << "5 分钟" << 250.0 << QStringList{"a#2=200", "b#1=250"};
    // A negative gap counts as 0 and must not shorten the total to 150.
    QTest::newRow("negative gap") << Items{{"a", 100, 2}} << qint64(-50) << false << none << "4 分钟" << 200.0
                                  << QStringList{"a#2=200"};
    // The five loads of size zero are passed over. The rack of three then has two swaps: 300 + 2 *
    // 10 = 320.
    QTest::newRow("rack load of size zero")
        << Items{{"a", 100, 3}} << qint64(10) << false << Batches(QList<Batch>{{0, 5}, {3, 1}}) << "6 分钟"
        << 320.0 << QStringList{"a#3=320"};
    // The rack covers copies 1 and 2, and no swap is counted after copy 2, so copy 3 ends at 210 +
    // 100 = 310. Copies past the last rack are swapped again: 310 + 10 + 100 = 420.
    QTest::newRow("copies beyond all batches")
        << Items{{"a", 100, 4}} << qint64(10) << false << Batches(QList<Batch>{{2, 1}}) << "7 分钟" << 420.0
        << QStringList{"a#2=210", "a#3=310", "a#4=420"};
}

void TestPrintTimeline::estimate() {
    QFETCH(Items, items);
    QFETCH(qint64, gap);
    QFETCH(bool, finalSwap);
    QFETCH(Batches, batches);
    QFETCH(QString, duration);
    QFETCH(double, total);
    QFETCH(QStringList, finishes);

    const PrintTimeline timeline(items, gap, finalSwap, batches);
    QCOMPARE(timeline.gap, std::max<qint64>(gap, 0));
    QCOMPARE(timeline.duration(), duration);
    if (total < 0)
        QVERIFY(!timeline.total);
    else
        QCOMPARE(timeline.total, std::optional<double>(total));
    // A row may list just the finishes that matter to it. The run is checked for null first,
    // because finish() takes it by reference.
    for (const Finish& expected : parseFinishes(finishes)) {
        const PrintTimeline::Run* run = timeline.run(expected.key);
        QVERIFY2(run, qPrintable(expected.key));
        QCOMPARE(timeline.finish(*run, expected.copy), expected.seconds);
    }
}

void TestPrintTimeline::runsKeepPositions() {
    const PrintTimeline timeline({{"a", 100, 5}, {"skip", 100, 0}, {"b", 0, 2}, {"c", 30, 3}, {"b", 20, 1}},
                                 0, false);
    // Five items leave three runs: skip has no copies and the second b takes the place of the
    // first.
    QCOMPARE(timeline.runs.size(), 3);
    QVERIFY(!timeline.run(QStringLiteral("skip")));
    const PrintTimeline::Run* c = timeline.run(QStringLiteral("c"));
    // Five copies of a and two of the first b come before c. The first b has no time, so the
    // seconds before c are unknown even though its position is not.
    QCOMPARE(c->start, 7);
    QVERIFY(!c->priorSeconds);
    // A repeated key replaces the earlier run; positions advance for both.
    const PrintTimeline::Run* b = timeline.run(QStringLiteral("b"));
    QCOMPARE(b->start, 10);
    QCOMPARE(b->copies, 1);
    QCOMPARE(b->seconds, 20);
    QCOMPARE(timeline.run(QStringLiteral("a"))->priorSeconds, std::optional<double>(0));

    // The time before a run and the time of the run are known separately: b starts after 5 * 100
    // seconds, but its own copies cannot be given a finish.
    const PrintTimeline known({{"a", 100, 5}, {"b", 0, 2}}, 0, false);
    QCOMPARE(known.run(QStringLiteral("b"))->priorSeconds, std::optional<double>(500));
    QVERIFY(!known.finish(*known.run(QStringLiteral("b")), 1));
}

namespace {
const QUuid sliceA("{6f1d2c3b-0000-4000-8000-00000000000a}");
const QUuid sliceB("{6f1d2c3b-0000-4000-8000-00000000000b}");

// Gives a plate that can be grouped into racks; passing std::nullopt as the nozzle is how a test
// makes one that cannot.
ProductionCandidate candidate(const QUuid& slice, int plateNumber, qint64 seconds,
                              std::optional<QString> nozzle = QStringLiteral("0.4")) {
    ProductionCandidate result;
    result.id = SlicePlateKey{slice, plateNumber};
    result.name = QStringLiteral("切片");
    result.plate.number = plateNumber;
    result.plate.seconds = seconds;
    result.plate.nozzle = nozzle;
    result.plate.uses = std::vector<MaterialUse>{};
    return result;
}

// The capacity is the number of plates in a rack; changeSeconds and wait together make up the
// timeline's gap.
MachinePreset preset(int capacity, int changeSeconds, int wait, bool finalSwap) {
    MachinePreset machine;
    machine.capacity = capacity;
    machine.changeSeconds = changeSeconds;
    machine.wait = wait;
    machine.finalSwap = finalSwap;
    return machine;
}
} // namespace

void TestPrintTimeline::fromPlan() {
    const SlicePlateKey a{sliceA, 1}, b{sliceB, 2};
    const std::vector<ProductionRun> runs{{a, 3}, {b, 1}};
    // The candidates are in the opposite order to the runs, so they have to be matched by slice
    // and plate number, not by position.
    const std::vector<ProductionCandidate> candidates{candidate(sliceB, 2, 300), candidate(sliceA, 1, 600)};

    // Racks of two: [A A] then [A B]; the swap after the first rack's last
    // plate is the operator's refill, so two swaps of 100 + 20 seconds count.
    const PrintTimeline timeline(runs, candidates, preset(2, 100, 20, false));
    QCOMPARE(timeline.gap, 120);
    QCOMPARE(timeline.batches, (Batches(QList<Batch>{{2, 1}, {2, 1}})));
    QCOMPARE(timeline.total, std::optional<double>(2340));
    QVERIFY(a.timingID().endsWith(QLatin1String("#1")));
    const PrintTimeline::Run* runA = timeline.run(a.timingID());
    const PrintTimeline::Run* runB = timeline.run(b.timingID());
    QVERIFY(runA && runB);
    QCOMPARE(runB->start, 3);
    // The third A ends at 600 + 120 + 600, then a refill that costs nothing, then 600: 1920. B
    // follows after one swap: 1920 + 120 + 300 = 2340.
    QCOMPARE(timeline.finish(*runA, 3), std::optional<double>(1920));
    QCOMPARE(timeline.finish(*runB, 1), std::optional<double>(2340));

    const PrintTimeline finalSwap(runs, candidates, preset(2, 100, 20, true));
    // 2100 is the bare printing time, 3 * 600 + 300; with the final swap the gap follows all four
    // plates.
    QCOMPARE(finalSwap.total, std::optional<double>(2100 + 4 * 120));

    // Without a preset swaps cost nothing and the racks are unknown.
    const PrintTimeline bare(runs, candidates, std::nullopt);
    QCOMPARE(bare.gap, 0);
    QVERIFY(!bare.finalSwap);
    QVERIFY(!bare.batches);
    QCOMPARE(bare.total, std::optional<double>(2100));
}

void TestPrintTimeline::fromPlanWithoutGrouping() {
    // The missing plate shares its slice with a, so the lookup has to compare the plate number
    // too.
    const SlicePlateKey a{sliceA, 1}, missing{sliceA, 9}, b{sliceB, 2};
    const std::vector<ProductionCandidate> candidates{candidate(sliceA, 1, 600), candidate(sliceB, 2, 300)};

    // A run without candidate counts no time and breaks the grouping.
    const PrintTimeline gone({{a, 1}, {missing, 2}, {b, 1}}, candidates, preset(4, 60, 0, false));
    QVERIFY(!gone.batches);
    QCOMPARE(gone.run(missing.timingID())->seconds, 0);
    // The 600 seconds before this run are pure printing time, without the swap of 60. The run's
    // own time is unknown, which leaves b without a known start.
    QCOMPARE(gone.run(missing.timingID())->priorSeconds, std::optional<double>(600));
    QVERIFY(!gone.finish(*gone.run(missing.timingID()), 1));
    QVERIFY(!gone.run(b.timingID())->priorSeconds);
    QVERIFY(!gone.total);
    QCOMPARE(gone.duration(), QStringLiteral("待估算"));

    // A plate without nozzle data cannot be grouped; its times stay known,
    // but with swaps that cost time and unknown racks the total does not.
    const std::vector<ProductionCandidate> unchecked{candidate(sliceA, 1, 600, std::nullopt)};
    const PrintTimeline ungrouped({{a, 2}}, unchecked, preset(4, 60, 0, false));
    QVERIFY(!ungrouped.batches);
    // The first copy ends before any swap, so the unknown racks do not touch it.
    QCOMPARE(ungrouped.finish(*ungrouped.run(a.timingID()), 1), std::optional<double>(600));
    QVERIFY(!ungrouped.total);
}

void TestPrintTimeline::clock_data() {
    QTest::addColumn<double>("seconds"); // -1 for absent
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // The start is 15:50 UTC, 23:50 in Shanghai.
    QTest::newRow("later today") << 300.0 << "Asia/Shanghai"
                                 << "zh_CN"
                                 << "今天 23:55";
    QTest::newRow("past midnight") << 1200.0 << "Asia/Shanghai"
                                   << "zh_CN"
                                   << "明天 00:10";
    // Midnight itself already belongs to the next day.
    QTest::newRow("exactly midnight") << 600.0 << "Asia/Shanghai"
                                      << "zh_CN"
                                      << "明天 00:00";
    // 359.9 seconds lead to 23:55:59.9; rounding to the nearest second or minute would show 23:56.
    QTest::newRow("seconds are dropped") << 359.9 << "Asia/Shanghai"
                                         << "zh_CN"
                                         << "今天 23:55";
    // Beyond tomorrow there is no day word, so the date is written out in the form of the locale.
    QTest::newRow("two days later") << 2 * 86400.0 << "Asia/Shanghai"
                                    << "zh_CN"
                                    << "2026年12月18日 23:50";
    QTest::newRow("two days later, English") << 2 * 86400.0 << "Asia/Shanghai"
                                             << "en_US"
                                             << "Dec 18, 2026 23:50";
    // The same 1200 seconds cross midnight in Shanghai but not in UTC: the day word goes by the
    // zone passed in.
    QTest::newRow("same instant in UTC") << 1200.0 << "UTC"
                                         << "zh_CN"
                                         << "今天 16:10";
    QTest::newRow("unknown") << -1.0 << "Asia/Shanghai"
                             << "zh_CN"
                             << "待估算";
}

void TestPrintTimeline::clock() {
    QFETCH(double, seconds);
    QFETCH(QString, zone);
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    // The start is in UTC on purpose, so clock() has to convert both it and the finish before
    // comparing days.
    const QDateTime start(QDate(2026, 12, 16), QTime(15, 50), Qt::UTC);
    const std::optional<double> value = seconds < 0 ? std::nullopt : std::optional<double>(seconds);
    QCOMPARE(PrintTimeline::clock(value, start, QTimeZone(zone.toLatin1()), QLocale(locale)), expected);
}

// Nothing here needs a widget or a font, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPrintTimeline)
#include "tst_printtimeline.moc"
