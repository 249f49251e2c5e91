#pragma once

#include "composer/json.h"

#include <QDateTime>

#include <cmath>

// Dates in the program's own files are seconds since 2001-01-01 UTC.
namespace ReferenceDate {

inline double fromDateTime(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch()) / 1000.0 - Json::referenceDateOffset;
}

inline QDateTime toDateTime(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + Json::referenceDateOffset) * 1000.0),
                                          Qt::UTC);
}

// Whole milliseconds since the reference date: comparisons in whole numbers
// keep a boundary such as "exactly three days" exact.
inline qint64 milliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

inline qint64 milliseconds(const QDateTime& time) {
    return time.toMSecsSinceEpoch() - qint64(Json::referenceDateOffset) * 1000;
}

} // namespace ReferenceDate
