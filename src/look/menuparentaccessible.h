#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

// What assistive technology sees of something that opens a menu (a button, a
// control painted in a row, a row of a list, a menu entry with a submenu):
// the menu is its last child, after any children of its own, while
// `childMenu()` names one. A popup is a window of its own, which no widget
// lists among its children: without this a screen reader walking down from
// the window never reaches the menu or its items.
template <typename Base> class MenuParentAccessible : public Base {
public:
    using Base::Base;

    int childCount() const override { return ownChildCount() + (childMenu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int own = ownChildCount();
        if (index >= 0 && index < own)
            return ownChild(index);
        QWidget* menu = index == own ? childMenu() : nullptr;
        return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* menu = childMenu();
        if (menu && child && child->object() == menu)
            return ownChildCount();
        return indexOfOwnChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int count = childCount();
        for (int index = 0; index < count; ++index) {
            QAccessibleInterface* candidate = child(index);
            if (candidate && candidate->rect().contains(x, y))
                return candidate;
        }
        return nullptr;
    }

protected:
    // The menu read as the last child; null for none. A button or a row
    // names its menu while it is open; a menu entry its submenu, open or
    // not, as Qt's own entries do.
    virtual QWidget* childMenu() const = 0;

    // The children that come before the menu; none unless overridden.
    virtual int ownChildCount() const { return 0; }
    virtual QAccessibleInterface* ownChild(int) const { return nullptr; }
    virtual int indexOfOwnChild(const QAccessibleInterface*) const { return -1; }
};
