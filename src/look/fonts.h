#pragma once

#include <QFont>

// Fonts of the shared look. Sizes are device-independent pixels, so a label
// keeps its size on every screen density. Every font falls back to a CJK
// family for the Chinese text.
namespace Fonts {
QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
// Emphasised single lines such as the total print time.
QFont headline();
// Small annotations such as the finish times of copies.
QFont caption();
// The font with digits of one width, so figures that change in place (times,
// counts) do not make the text around them wobble.
QFont monospacedDigits(QFont font);
} // namespace Fonts
