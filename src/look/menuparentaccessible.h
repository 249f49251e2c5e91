#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

// What assistive technology sees of something that opens a menu (a button, a
// control painted in a row, a menu entry with a submenu): the menu is its
// one child, while `shownMenu()` names one. A popup is a window of its own,
// which no widget lists among its children: without this a screen reader
// walking down from the window never reaches the menu or its items.
template <typename Base> class MenuParentAccessible : public Base {
public:
    using Base::Base;

    int childCount() const override { return shownMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* menu = index == 0 ? shownMenu() : nullptr;
        return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* menu = shownMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }

protected:
    // The menu read as the child; null for none.
    virtual QWidget* shownMenu() const = 0;
};
