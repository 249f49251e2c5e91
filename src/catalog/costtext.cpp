#include "catalog/costtext.h"

#include "composer/platerror.h"

#include <clocale>
#include <cstdlib>

QString CostText::write(double cost, const QLocale& locale) {
    QString text = QString::number(cost, 'f', QLocale::FloatingPointShortest);
    if (locale.decimalPoint() == QStringLiteral(","))
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

std::optional<double> CostText::read(const QString& text) {
    QString typed = text.trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    typed.replace(QLatin1Char(','), QLatin1Char('.'));
    // The C library's reader in the C locale is the standard notation: it
    // also takes hexadecimal numbers, and a number too large for a double
    // reads as infinity, which the product check refuses as out of range.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = typed.toLatin1();
    bool readable = cLocale != locale_t(nullptr) && QString::fromLatin1(bytes) == typed;
    double value = 0;
    if (readable) {
        char* end = nullptr;
        value = strtod_l(bytes.constData(), &end, cLocale);
        readable = end == bytes.constData() + bytes.size();
    }
    if (!readable)
        throw PlateError(QStringLiteral("请输入有效的每千克耗材成本。"));
    return value;
}
