#include "look/menuentries.h"

#include "look/menuparentaccessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

namespace {

// The property under which an entry keeps its whole text.
constexpr char textProperty[] = "menuEntryText";

// The menu that shows `action`.
QMenu* ownerOf(const QAction* action) {
    for (QObject* shown : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(shown))
            return menu;
    }
    return nullptr;
}

// An entry as assistive technology sees it: a menu item as Qt's own, named
// by its whole text where the menu shows it cut.
class MenuEntryAccessible : public MenuParentAccessible<QAccessibleInterface>,
                            public QAccessibleActionInterface {
public:
    explicit MenuEntryAccessible(QAction* action)
        : m_action(action) {}

    bool isValid() const override { return m_action && owner(); }
    QObject* object() const override { return m_action; }
    QWindow* window() const override {
        QMenu* menu = owner();
        return menu ? menu->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        QMenu* menu = owner();
        return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!m_action || t != QAccessible::Name)
            return {};
        return m_action->property(textProperty).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QMenu* menu = owner();
        if (!menu || !menu->isVisible())
            return {};
        const QRect entry = menu->actionGeometry(m_action);
        return QRect(menu->mapToGlobal(entry.topLeft()), entry.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        QMenu* menu = owner();
        if (!m_action || !menu) {
            state.invalid = true;
            return state;
        }
        state.invisible = !menu->isVisible() || !m_action->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focusable = m_action->isEnabled();
        state.focused = menu->activeAction() == m_action;
        state.hotTracked = state.focused;
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        state.hasPopup = submenu() != nullptr;
        state.expanded = submenu() && submenu()->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!m_action)
            return {};
        return {submenu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!m_action || !m_action->isEnabled())
            return;
        if (name == pressAction() && !submenu()) {
            m_action->trigger();
        } else if (name == showMenuAction() && submenu()) {
            if (submenu()->isVisible())
                submenu()->hide();
            else if (QMenu* menu = owner())
                menu->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    QWidget* childMenu() const override { return submenu(); }

private:
    QMenu* owner() const { return m_action ? ownerOf(m_action) : nullptr; }
    QMenu* submenu() const { return m_action ? m_action->menu() : nullptr; }

    QPointer<QAction> m_action;
};

// Asked once for each class up an object's hierarchy: answers for entries
// made here, and leaves every other action to Qt.
QAccessibleInterface* menuEntryFactory(const QString& className, QObject* object) {
    auto* action = className == QLatin1String("QAction") ? qobject_cast<QAction*>(object) : nullptr;
    if (!action || !action->property(textProperty).isValid() || !ownerOf(action))
        return nullptr;
    return new MenuEntryAccessible(action);
}

// The tooltips of a menu's cut submenu titles. A submenu opens as soon as
// the pointer rests on its title; from then on the pointer's moves reach the
// menu through the submenu, which starts no tooltip, so the title's own
// tooltip would never show. This shows it once the pointer has rested on the
// title as long as a tooltip waits, unless the operator went on into the
// submenu.
class TitleTips : public QObject {
public:
    explicit TitleTips(QMenu* menu)
        : QObject(menu)
        , m_menu(menu) {
        setObjectName(QStringLiteral("menuTitleTips"));
        m_wait.setSingleShot(true);
        m_wait.setInterval(menu->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, menu));
        connect(&m_wait, &QTimer::timeout, this, &TitleTips::show);
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            m_at = static_cast<QMouseEvent*>(event)->position().toPoint();
            QAction* under = m_menu->actionAt(m_at);
            if (under != m_title) {
                m_title = under && under->menu() && !under->toolTip().isEmpty() ? under : nullptr;
                if (m_title)
                    m_wait.start();
                else
                    m_wait.stop();
            }
        } else if (event->type() == QEvent::Hide) {
            m_wait.stop();
            m_title = nullptr;
        }
        return false;
    }

private:
    void show() {
        if (!m_title || !m_menu->isVisible() || m_menu->actionAt(m_at) != m_title ||
            (m_title->menu() && m_title->menu()->activeAction()))
            return;
        QToolTip::showText(m_menu->mapToGlobal(m_at), m_title->toolTip(), m_menu,
                           m_menu->actionGeometry(m_title));
    }

    QMenu* m_menu;
    QPointer<QAction> m_title;
    QPoint m_at;
    QTimer m_wait;
};

} // namespace

void MenuEntries::setText(QAction* action, const QString& text, const QMenu* menu) {
    static const bool installed = [] {
        QAccessible::installFactory(menuEntryFactory);
        return true;
    }();
    Q_UNUSED(installed);

    const QString shown = QFontMetrics(menu->font()).elidedText(text, Qt::ElideMiddle, maxTextWidth);
    QString escaped = shown;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    action->setText(escaped);
    const QString tip = shown == text ? QString() : text;
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setProperty(textProperty, text);

    // An entry read before it had its text (a screen reader listening reads
    // each entry as it is added) keeps the interface Qt gave it then.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action);
    if (known && !dynamic_cast<MenuEntryAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

QAction* MenuEntries::addAction(QMenu* menu, const QString& text) {
    menu->setToolTipsVisible(true);
    QAction* action = menu->addAction(QString());
    setText(action, text, menu);
    return action;
}

QMenu* MenuEntries::addMenu(QMenu* menu, const QString& text) {
    menu->setToolTipsVisible(true);
    if (!menu->findChild<QObject*>(QStringLiteral("menuTitleTips"), Qt::FindDirectChildrenOnly))
        new TitleTips(menu);
    QMenu* submenu = menu->addMenu(QString());
    setText(submenu->menuAction(), text, menu);
    submenu->setAccessibleName(text);
    submenu->setToolTipsVisible(true);
    return submenu;
}
