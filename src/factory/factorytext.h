#pragma once

#include <QString>

#include <optional>

// How the factory desk reads and writes the numbers the operator types and
// sees. Kept apart from the desk so the rules can be tested one by one.
namespace FactoryText {

// A whole number: optional sign and ASCII digits, nothing else, 64-bit.
std::optional<qint64> wholeNumber(const QString& text);

// A number as the C library's strtod reads it in the C locale, covering the
// whole text: decimal and hexadecimal forms, exponents, "inf" and "nan" are
// read; empty text, a leading blank and anything left over (an embedded NUL
// included) are not.
std::optional<double> cNumber(const QString& text);

// The shortest text that reads back to the very same double, with ".0" after
// a whole value ("12.0", "0.35", "0.30000000000000004").
QString roundTrip(double value);

// Money with exactly two decimals, without the currency sign.
QString twoDecimals(double value);

// Order by Unicode code point; QString's own `<` compares UTF-16 units,
// which puts characters beyond the basic plane before some of it.
bool codePointLess(const QString& a, const QString& b);

} // namespace FactoryText
