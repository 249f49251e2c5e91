#pragma once

#include <QLocale>
#include <QString>

namespace Money {

// An amount of yuan as the locale writes a CNY amount: "¥12.50" in
// mainland China, "CN¥12.50" in the United States, "12,50 CN¥" in Germany.
// Every page that shows a price writes it this way.
QString yuan(double amount, const QLocale& locale = QLocale());

} // namespace Money
