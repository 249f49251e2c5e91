/*
 * Turns instants, durations, weights and plan reports into the planning page's text. Fractional
 * hours and grams go through one rounding helper and instants through one zone conversion, so the
 * longer sentences, built from the small formatters, show the same figures as the single values.
 * Nothing is kept between calls; locale and zone come in as arguments.
 */
#include "planning/planformat.h"

#include "data/productionbook.h"
#include "data/productionreport.h"
#include "data/referencedate.h"
#include "look/money.h"

#include <cmath>

namespace PlanFormat {

namespace {
// Scaling up, rounding to a whole number and scaling back limits the digits before the locale
// prints the shortest form, so trailing zeros vanish: 5,400 s arrives as 1.5 and gets no second
// digit.
QString decimal(double value, int digits, const QLocale& locale) {
    const double scale = std::pow(10.0, digits);
    double rounded = std::round(value * scale) / scale;
    // A small negative such as -0.04 at one digit rounds to negative zero, which compares equal to
    // 0 and is replaced here.
    if (rounded == 0)
        rounded = 0; // no "-0"
    return locale.toString(rounded, 'f', QLocale::FloatingPointShortest);
}

QDateTime wallClock(double date, const QTimeZone& zone) {
    return ReferenceDate::toDateTime(date).toTimeZone(zone);
}
} // namespace

QString integer(qint64 value, const QLocale& locale) {
    return locale.toString(value);
}

QString hours(double seconds, const QLocale& locale) {
    return decimal(seconds / 3600.0, 2, locale);
}

QString grams(double grams, const QLocale& locale) {
    return decimal(grams, 1, locale);
}

QString yuan(double amount, const QLocale& locale) {
    return Money::yuan(amount, locale);
}

QString day(double date, const QTimeZone& zone, const QLocale& locale) {
    return locale.toString(wallClock(date, zone).date(), QLocale::ShortFormat);
}

QString moment(double date, const QTimeZone& zone, const QLocale& locale) {
    return locale.toString(wallClock(date, zone), momentFormat(locale));
}

QString momentFormat(const QLocale& locale) {
    return locale.dateTimeFormat(QLocale::ShortFormat);
}

QString interval(const DateInterval& interval, const QTimeZone& zone, const QLocale& locale) {
    return QStringLiteral("预计 ") + moment(interval.start, zone, locale) + QStringLiteral(" → ") +
           moment(interval.end(), zone, locale);
}

QString reportCapacity(const ProductionReport& report, qint64 target, const QLocale& locale) {
    return QStringLiteral("最多可组装 ") + integer(report.completeUnits, locale) +
           QStringLiteral(" 件 · 目标 ") + integer(target, locale) + QStringLiteral(" 件");
}

// A report without a material cost says so in words, so it cannot be mistaken for a cost of zero.
QString reportTotals(const ProductionReport& report, const QLocale& locale) {
    return integer(report.plates, locale) + QStringLiteral(" 盘 · 预计打印 ") +
           hours(report.seconds, locale) + QStringLiteral(" 小时 · 耗材 ") + grams(report.grams, locale) +
           QStringLiteral(" g · 成本 ") +
           (report.materialCost ? yuan(*report.materialCost, locale) : QStringLiteral("未录入单价"));
}

QString reportUnresolved(qint64 runs) {
    return QStringLiteral("有 %1 个打印盘不可用，请调整计划。").arg(runs);
}

} // namespace PlanFormat
