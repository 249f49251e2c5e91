#pragma once

#include <QString>

namespace ProductionText {

// Equal in the user's locale when letter case is ignored: the rule for
// product names and palette titles.
bool sameIgnoringCase(const QString& a, const QString& b);

} // namespace ProductionText
