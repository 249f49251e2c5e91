#pragma once

#include <QString>

#include <optional>

namespace PlanNumber {

// The one reading of every number the plan editor takes as text: blanks and
// line breaks around it are ignored; the rest must be an optional "+" or "-"
// and ASCII digits, fitting a 64-bit integer and lying in [low, high].
// Grouping, decimal points, inner blanks and full-width digits read as
// nothing.
std::optional<qint64> number(const QString& text, qint64 low, qint64 high);

} // namespace PlanNumber
