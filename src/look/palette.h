#pragma once

#include <QColor>

// The ten theme colours of the workbench. Each is built once, on first use,
// from exact sRGB components and shared by every page.
namespace Palette {
// Background of pages and of light inner panels.
const QColor& canvas();
// Fill of cards and raised panels.
const QColor& surface();
// Main text.
const QColor& ink();
// Captions, secondary text, icons and disabled labels.
const QColor& secondary();
// Hairlines, separators and card borders.
const QColor& line();
// Emphasis, main actions and the total print time.
const QColor& accent();
// Light accent fill of prominent and pressed buttons and highlights.
const QColor& tint();
// The main window's banner.
const QColor& dark();
const QColor& mutedLilac();
// Finished prints, complete readiness reports, live status.
const QColor& positive();
} // namespace Palette
