#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

struct DateInterval;
struct ProductionReport;

// The texts of the planning page that depend on the locale and time zone.
// Dates are instants (seconds since 2001-01-01 UTC) shown as wall-clock time
// in the given zone.
namespace PlanFormat {

// Grouped digits in the locale ("7,200", "7.200").
QString integer(qint64 value, const QLocale& locale);
// Hours with 0 to 2 fraction digits, rounded first: 7,200 s "2", 5,400 s
// "1.5", 100 s "0.03".
QString hours(double seconds, const QLocale& locale);
// Grams with 0 to 1 fraction digit.
QString grams(double grams, const QLocale& locale);
// Yuan as the locale writes a CNY amount.
QString yuan(double amount, const QLocale& locale);

// The plan's date without time of day.
QString day(double date, const QTimeZone& zone, const QLocale& locale);
// A numeric date with a short time.
QString moment(double date, const QTimeZone& zone, const QLocale& locale);
// The pattern of `moment`, for a field that edits such a date.
QString momentFormat(const QLocale& locale);
// "预计 " start " → " end.
QString interval(const DateInterval& interval, const QTimeZone& zone, const QLocale& locale);

// The readiness report's texts.
QString reportCapacity(const ProductionReport& report, qint64 target, const QLocale& locale);
QString reportTotals(const ProductionReport& report, const QLocale& locale);
QString reportUnresolved(qint64 runs);

} // namespace PlanFormat
