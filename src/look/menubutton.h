#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QMenu;
class QWidget;

// Buttons that open a menu: the look's icon buttons as well as push and tool
// buttons.
//
// Assistive technology sees such a button as a menu button that says whether
// its menu is open, and the open menu as the button's one child. A popup is
// a window of its own, which no widget lists among its children: without
// this a screen reader walking down from the window never reaches the menu
// or its items. A push or tool button given its menu by its own setMenu()
// is seen the same way only if nothing read it before, and giving it a text
// or a name does: give every menu here.
//
// The same holds for a menu a widget opens of its own accord: a button's
// context menu, or the menu of a painted row of a list or of a button
// painted in it. While it is open it is the child of what it was opened on.
namespace MenuButton {

// Makes `menu` the one `button` opens, and the button its parent. A push or
// tool button shows it as its own menu; any other button pops it up below
// itself when clicked. Once per button.
void setMenu(QAbstractButton* button, QMenu* menu);

// The menu `button` opens; null for none.
QMenu* menu(const QAbstractButton* button);

// Gives `button` a context menu, which `make` builds each time the operator
// asks for it: by a right click, by the menu key or Shift+F10 while the
// button has focus, or by a reader's show-menu action. A click still does
// what it did; the button keeps reading as a plain button that has a menu.
// The menu becomes the button's child and is deleted once closed. Once per
// button.
void setContextMenu(QAbstractButton* button, std::function<QMenu*()> make);

// Whether `event` asks for the focused widget's menu: the menu key, or
// Shift+F10.
bool asksForMenu(const QKeyEvent* event);

// Keeps `menu`, which `owner` has just popped up, as the menu it has open:
// `row` and `control` tell the painted row of a list, and the button
// painted in that row, it was opened on; the widget's own menu without
// them.
void keepOpen(QWidget* owner, QWidget* menu, const QModelIndex& row = {}, int control = -1);

// The menu `owner` (the painted `row` of it, the `control` in that row) has
// open now; null when none is open there.
QWidget* openMenu(const QWidget* owner, const QModelIndex& row = {}, int control = -1);

} // namespace MenuButton
