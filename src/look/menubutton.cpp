#include "look/menubutton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

namespace {

// The property under which a button that has no menu of its own keeps the
// one it opens.
constexpr char menuProperty[] = "menuButtonMenu";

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

class MenuButtonAccessible : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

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
        state.expanded = shown() != nullptr;
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        return state;
    }

    int childCount() const override { return shown() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* open = index == 0 ? shown() : nullptr;
        return open ? QAccessible::queryAccessibleInterface(open) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* open = shown();
        return open && child && child->object() == open ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* open = child(0);
        return open && open->rect().contains(x, y) ? open : nullptr;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // The menu opens once the reader's call has returned: a push or tool
    // button holds its menu open in a loop of its own.
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QAbstractButton* target = button();
        if (target->isEnabled())
            QMetaObject::invokeMethod(
                target, [target] { openMenu(target); }, Qt::QueuedConnection);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QMenu* shown() const {
        QMenu* menu = MenuButton::menu(button());
        return menu && menu->isVisible() ? menu : nullptr;
    }
};

// Asked once for each class up an object's hierarchy: answers for the
// object's own class, before Qt's interface of a plain button.
QAccessibleInterface* menuButtonFactory(const QString& className, QObject* object) {
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button && MenuButton::menu(button) ? new MenuButtonAccessible(button) : nullptr;
}

} // namespace

void MenuButton::setMenu(QAbstractButton* button, QMenu* menu) {
    static const bool installed = [] {
        QAccessible::installFactory(menuButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);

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

    // A button read before it had its menu keeps the plain interface it got
    // then; giving it a text or a name reads it.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(button);
    if (known && !dynamic_cast<MenuButtonAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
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
