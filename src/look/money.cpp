#include "look/money.h"

#include "look/language.h"

QString Money::yuan(double amount, const QLocale& locale) {
    // The C locale has no way of writing money; it stands for a machine
    // without a language setting.
    const QLocale here = Language::formatLocale(locale);
    // Qt knows each locale's own currency only; elsewhere the yuan gets its
    // international sign.
    if (here.currencySymbol(QLocale::CurrencyIsoCode) == QStringLiteral("CNY"))
        return here.toCurrencyString(amount);
    return here.toCurrencyString(amount, QStringLiteral("CN¥"), 2);
}
