/*
 * Checks the texts PlanFormat builds from seconds, report figures and dates, under a Chinese and a
 * German locale. hours_data fills the table and Qt runs hours once for each of its rows; the other
 * two tests set up their input inline and compare finished sentences, so separators, decimals and
 * the place of the currency sign are all fixed. Locale and time zone go in as arguments, so the
 * expected texts do not depend on how the machine is set up.
 */
#include "data/productionbook.h"
#include "data/productionreport.h"
#include "data/referencedate.h"
#include "planning/planformat.h"

#include <QtTest>

namespace {
const QLocale chinese(QLocale::Chinese, QLocale::China);
const QLocale german(QLocale::German, QLocale::Germany);

double at(const QDateTime& time) {
    return ReferenceDate::fromDateTime(time);
}
} // namespace

// Numbers, amounts and dates of the planning page in the operator's locale
// and a pinned time zone.
class PlanFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hours_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh 7,200 s") << chinese << 7200.0 << QStringLiteral("2");
        QTest::newRow("zh 5,400 s") << chinese << 5400.0 << QStringLiteral("1.5");
        // 100 / 3600 is 0.0277…, shown as 0.03: two decimals at most. The rows above, 2 and 1.5,
        // show that trailing zeros are dropped.
        QTest::newRow("zh 100 s") << chinese << 100.0 << QStringLiteral("0.03");
        QTest::newRow("zh 0 s") << chinese << 0.0 << QStringLiteral("0");
        // 12,345 hours given as 44,442,000 seconds, enough to bring in the group separator.
        QTest::newRow("zh grouped") << chinese << 3600.0 * 12345 << QStringLiteral("12,345");
        QTest::newRow("de 5,400 s") << german << 5400.0 << QStringLiteral("1,5");
        QTest::newRow("de 100 s") << german << 100.0 << QStringLiteral("0,03");
        QTest::newRow("de grouped") << german << 3600.0 * 12345 << QStringLiteral("12.345");
    }

    void hours() {
        QFETCH(QLocale, locale);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlanFormat::hours(seconds, locale), text);
    }

    void reportTexts() {
        ProductionReport report;
        report.plates = 1200;
        report.seconds = 5400;
        report.grams = 12.345;
        report.completeUnits = 1500;
        QCOMPARE(PlanFormat::reportCapacity(report, 2000, chinese),
                 QStringLiteral("最多可组装 1,500 件 · 目标 2,000 件"));
        QCOMPARE(PlanFormat::reportCapacity(report, 2000, german),
                 QStringLiteral("最多可组装 1.500 件 · 目标 2.000 件"));
        // No material cost is set yet, so the text says that no price was entered instead of
        // showing an amount of zero. 12.345 g is shown with one decimal, 12.3.
        QCOMPARE(PlanFormat::reportTotals(report, chinese),
                 QStringLiteral("1,200 盘 · 预计打印 1.5 小时 · 耗材 12.3 g · 成本 未录入单价"));
        report.materialCost = 12.5;
        QCOMPARE(PlanFormat::reportTotals(report, chinese),
                 QStringLiteral("1,200 盘 · 预计打印 1.5 小时 · 耗材 12.3 g · 成本 ¥12.50"));
        const QString germanTotals = PlanFormat::reportTotals(report, german);
        QVERIFY2(germanTotals.startsWith(
                     QStringLiteral("1.200 盘 · 预计打印 1,5 小时 · 耗材 12,3 g · 成本 12,50")),
                 qPrintable(germanTotals));
        // The end is checked apart from the amount, which leaves open what the locale puts between
        // the two.
        QVERIFY(germanTotals.endsWith(QStringLiteral("CN¥")));
        QCOMPARE(PlanFormat::reportUnresolved(1), QStringLiteral("有 1 个打印盘不可用，请调整计划。"));
    }

    void datesFollowThePinnedZone() {
        const QTimeZone shanghai("Asia/Shanghai");
        // 16:30 UTC is 00:30 of the next day in Shanghai, eight hours ahead, so the same instant
        // is 1 March there and 28 February in UTC.
        const double lateFebruary = at(QDateTime(QDate(2025, 2, 28), QTime(16, 30), Qt::UTC));
        QCOMPARE(PlanFormat::day(lateFebruary, shanghai, chinese),
                 chinese.toString(QDate(2025, 3, 1), QLocale::ShortFormat));
        QCOMPARE(PlanFormat::day(lateFebruary, QTimeZone("UTC"), chinese),
                 chinese.toString(QDate(2025, 2, 28), QLocale::ShortFormat));

        // Two hours across the spring change: 00:30 CET to 03:30 CEST.
        const QTimeZone berlin("Europe/Berlin");
        // 23:30 UTC is 00:30 in Berlin. 7200 seconds later it is 01:30 UTC, past the change at
        // 01:00 UTC, so the clock there reads 03:30 and not 02:30.
        const double start = at(QDateTime(QDate(2025, 3, 29), QTime(23, 30), Qt::UTC));
        const QString text = PlanFormat::interval(DateInterval{start, 7200}, berlin, german);
        QCOMPARE(
            text,
            QStringLiteral("预计 ") +
                german.toString(QDateTime(QDate(2025, 3, 30), QTime(0, 30), berlin), QLocale::ShortFormat) +
                QStringLiteral(" → ") +
                german.toString(QDateTime(QDate(2025, 3, 30), QTime(3, 30), berlin), QLocale::ShortFormat));
        // The expected text above comes from the same QLocale calls, so the two clock times are
        // also checked as plain literals.
        QVERIFY(text.contains(QStringLiteral("00:30")) && text.contains(QStringLiteral("03:30")));
    }
};

QTEST_GUILESS_MAIN(PlanFormatTest)
#include "tst_planformat.moc"
