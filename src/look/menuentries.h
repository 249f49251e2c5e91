#pragma once

#include <QString>

class QAction;
class QMenu;

// Menu entries of outside text (product, part, category, filament names).
// However long the text, the entry is at most `maxTextWidth` wide, so the
// menu stays narrow and its submenus open beside it. A cut entry loses the
// middle of its text, so names that share their beginning still differ, and
// carries the whole text as its tooltip and status tip. Assistive technology
// reads the whole text as the entry's name, cut or not. A "&" shows as
// itself.
namespace MenuEntries {

inline constexpr int maxTextWidth = 320;

// Gives `action` the text, cut to fit `menu`'s font.
void setText(QAction* action, const QString& text, const QMenu* menu);

// Adds an entry or a submenu titled with outside text to `menu`, which then
// shows its entries' tooltips, a cut submenu title's too.
QAction* addAction(QMenu* menu, const QString& text);
QMenu* addMenu(QMenu* menu, const QString& text);

} // namespace MenuEntries
