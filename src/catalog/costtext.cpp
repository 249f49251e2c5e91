#include "catalog/costtext.h"

#include "composer/platerror.h"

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
    bool ok = false;
    const double value = QLocale::c().toDouble(typed, &ok);
    if (!ok)
        throw PlateError(QStringLiteral("请输入有效的每千克耗材成本。"));
    return value;
}
