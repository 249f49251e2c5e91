#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The cost per kilogram as the product editor shows and reads it.
namespace CostText {

// The cost written so that `read` gives it back in every locale: ASCII
// digits without grouping, the shortest exact form, and "," as the decimal
// sign only where the locale writes one.
QString write(double cost, const QLocale& locale = QLocale());

// The typed cost: none for an empty (or blank) text. A "," counts as the
// decimal point, and the whole rest must read as one number in the C
// notation, whatever the locale: hexadecimal ("0x1A") too, and "nan", "inf"
// and numbers beyond a double (which read as infinity) read, for the product
// check to refuse as out of range. Throws PlateError
// "请输入有效的每千克耗材成本。" otherwise.
std::optional<double> read(const QString& text);

} // namespace CostText
