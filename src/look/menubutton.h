#pragma once

class QAbstractButton;
class QMenu;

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
namespace MenuButton {

// Makes `menu` the one `button` opens, and the button its parent. A push or
// tool button shows it as its own menu; any other button pops it up below
// itself when clicked. Once per button.
void setMenu(QAbstractButton* button, QMenu* menu);

// The menu `button` opens; null for none.
QMenu* menu(const QAbstractButton* button);

} // namespace MenuButton
