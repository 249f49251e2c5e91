/*
 * Compares texts by the default locale's collation rules, so equality is not a
 * character-by-character match.
 */
#include "data/productiontext.h"

#include <QCollator>
#include <QLocale>

namespace ProductionText {

bool sameIgnoringCase(const QString& a, const QString& b) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b) == 0;
}

} // namespace ProductionText
