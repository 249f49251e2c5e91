#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own icon set: one SVG per symbol name under ":/icons/", drawn
// in black on a 24-unit grid and recoloured when painted, so one file serves
// every colour of the look.
namespace Icons {
// The resource path of a symbol ("clock" -> ":/icons/clock.svg"), or an empty
// text when the set has no such symbol.
QString path(const QString& symbol);

// The symbol painted `pixelSize` device-independent pixels square in
// `colour`, sharp on a screen with the given pixel ratio. A symbol the set
// lacks gives a null pixmap, so a mistyped name shows nothing rather than
// stopping the page.
QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& colour, qreal devicePixelRatio = 1.0);

// The symbol as an icon with crisp one- and two-times renderings; disabled
// modes are left to the style.
QIcon icon(const QString& symbol, const QColor& colour, int pixelSize = 16);
} // namespace Icons
