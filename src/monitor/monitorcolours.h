#pragma once

#include <QColor>

// The two platform colours the monitor uses besides the theme: the standard
// orange of warnings and the neutral grey of unknown filament colours.
namespace MonitorColours {
const QColor& orange();
const QColor& grey();
} // namespace MonitorColours
