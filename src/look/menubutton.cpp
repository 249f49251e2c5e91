#include "look/menubutton.h"

#include "look/menuparentaccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

namespace {

// The property under which a button that has no menu of its own keeps the
// one it opens.
constexpr char menuProperty[] = "menuButtonMenu";
// The properties under which a widget keeps the menu it has open of its own
// accord, and a button with a context menu says it has one.
constexpr char openMenuProperty[] = "menuButtonOpenMenu";
constexpr char contextMenuProperty[] = "menuButtonContextMenu";

struct OpenMenu {
    QPointer<QWidget> menu;
    bool onRow = false;
    QPersistentModelIndex row;
    int control = -1;
};

// A label as read aloud: a mnemonic's "&" is dropped and "&&" reads "&".
QString spoken(const QString& label) {
    QString out;
    out.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('&') && ++i == label.size())
            break;
        out += label[i];
    }
    return out;
}

void openMenu(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->showMenu();
    else if (auto* tool = qobject_cast<QToolButton*>(button))
        tool->showMenu();
    else
        button->click();
}

bool hasContextMenu(const QAbstractButton* button) {
    return button->property(contextMenuProperty).toBool();
}

// Asks `widget` for its context menu as the keyboard does, at its middle.
void askForContextMenu(QWidget* widget) {
    const QPoint middle = widget->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, widget->mapToGlobal(middle));
    QCoreApplication::sendEvent(widget, &request);
}

// What a button with a context menu keeps: how to build the menu. Qt asks
// for a context menu only on the menu key, and only where the platform
// passes it on; the button asks on Shift+F10 too, everywhere.
class ContextMenuSource : public QObject {
public:
    ContextMenuSource(QAbstractButton* button, std::function<QMenu*()> make)
        : QObject(button)
        , m_button(button)
        , m_make(std::move(make)) {
        button->installEventFilter(this);
    }

    void open(const QPoint& globalPosition) {
        if (MenuButton::openMenu(m_button))
            return;
        QMenu* menu = m_make();
        if (!menu)
            return;
        // The menu's interface names its parent widget as its parent.
        if (menu->parent() != m_button)
            menu->setParent(m_button, menu->windowFlags());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        MenuButton::keepOpen(m_button, menu);
        menu->popup(globalPosition);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_button || event->type() != QEvent::KeyPress ||
            !MenuButton::asksForMenu(static_cast<QKeyEvent*>(event)))
            return false;
        askForContextMenu(m_button);
        return true;
    }

private:
    QAbstractButton* m_button;
    std::function<QMenu*()> m_make;
};

class MenuButtonAccessible : public MenuParentAccessible<QAccessibleWidget> {
public:
    explicit MenuButtonAccessible(QAbstractButton* button)
        : MenuParentAccessible(button) {}

    // A button that opens its menu when clicked reads as a menu button; one
    // with a context menu keeps reading as what it is.
    QAccessible::Role role() const override {
        if (opensOnClick())
            return QAccessible::ButtonMenu;
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // Named as Qt names its own buttons: by the label, and a button that
        // shows only a symbol by its tooltip.
        if (t == QAccessible::Name && text.isEmpty())
            text = spoken(button()->text());
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->toolTip();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        state.expanded = childMenu() != nullptr;
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        if (opensOnClick())
            return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    // The action is done once the reader's call has returned: a push or tool
    // button holds its menu open in a loop of its own, and a click may open
    // a dialog.
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QAbstractButton* target = button();
        if (!target->isEnabled())
            return;
        if (opensOnClick())
            QMetaObject::invokeMethod(
                target, [target] { openMenu(target); }, Qt::QueuedConnection);
        else if (name == pressAction())
            QMetaObject::invokeMethod(target, &QAbstractButton::click, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(
                target, [target] { askForContextMenu(target); }, Qt::QueuedConnection);
    }

protected:
    QWidget* childMenu() const override {
        QMenu* menu = MenuButton::menu(button());
        if (menu && menu->isVisible())
            return menu;
        return MenuButton::openMenu(button());
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool opensOnClick() const { return MenuButton::menu(button()) != nullptr; }
};

// Asked once for each class up an object's hierarchy: answers for the
// object's own class, before Qt's interface of a plain button.
QAccessibleInterface* menuButtonFactory(const QString& className, QObject* object) {
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button && (MenuButton::menu(button) || hasContextMenu(button)) ? new MenuButtonAccessible(button)
                                                                          : nullptr;
}

void installMenuButtonFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(menuButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// A button read before it had its menu keeps the plain interface it got
// then; giving it a text or a name reads it.
void forgetPlainInterface(QAbstractButton* button) {
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(button);
    if (known && !dynamic_cast<MenuButtonAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace

void MenuButton::setMenu(QAbstractButton* button, QMenu* menu) {
    installMenuButtonFactory();

    // The menu's interface names its parent widget as its parent.
    if (menu->parent() != button)
        menu->setParent(button, menu->windowFlags());
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setMenu(menu);
    } else if (auto* tool = qobject_cast<QToolButton*>(button)) {
        tool->setMenu(menu);
    } else {
        button->setProperty(menuProperty, QVariant::fromValue(QPointer<QMenu>(menu)));
        QObject::connect(button, &QAbstractButton::clicked, menu,
                         [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    }

    forgetPlainInterface(button);
}

QMenu* MenuButton::menu(const QAbstractButton* button) {
    if (!button)
        return nullptr;
    if (const auto* push = qobject_cast<const QPushButton*>(button))
        return push->menu();
    if (const auto* tool = qobject_cast<const QToolButton*>(button))
        return tool->menu();
    return button->property(menuProperty).value<QPointer<QMenu>>();
}

void MenuButton::setContextMenu(QAbstractButton* button, std::function<QMenu*()> make) {
    installMenuButtonFactory();
    auto* source = new ContextMenuSource(button, std::move(make));
    button->setProperty(contextMenuProperty, true);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        button, &QWidget::customContextMenuRequested, source,
        [button, source](const QPoint& position) { source->open(button->mapToGlobal(position)); });
    forgetPlainInterface(button);
}

bool MenuButton::asksForMenu(const QKeyEvent* event) {
    return event->key() == Qt::Key_Menu ||
           (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
}

void MenuButton::keepOpen(QWidget* owner, QWidget* menu, const QModelIndex& row, int control) {
    owner->setProperty(openMenuProperty, QVariant::fromValue(OpenMenu{menu, row.isValid(),
                                                                      QPersistentModelIndex(row), control}));
}

QWidget* MenuButton::openMenu(const QWidget* owner, const QModelIndex& row, int control) {
    if (!owner)
        return nullptr;
    const auto open = owner->property(openMenuProperty).value<OpenMenu>();
    // A row gone since keeps its menu to itself.
    if (!open.menu || !open.menu->isVisible() || open.onRow != row.isValid() || open.control != control ||
        (open.onRow && open.row != row))
        return nullptr;
    return open.menu;
}
