/*
 * Runs a list whose delegates paint controls inside the rows, and lets the keyboard and assistive
 * technology use them much like widgets. The view asks the delegate for a row's controls each time
 * and keeps only the number and action of the focused one; -1 means that the row itself has the
 * focus. Key presses and accessible actions end in pressControl or pressRow, and keepMenu ties a
 * popup to the row or control that opened it. The accessible classes mirror this as list, row and
 * control, reading their facts from the view and acting through it.
 */
#include "look/rowlistview.h"

#include "look/menubutton.h"
#include "look/menuparentaccessible.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScopedValueRollback>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

// Decides both where the keyboard can stop and what pressControl agrees to press, so the two
// cannot drift apart.
bool takesFocus(const RowControl& control) {
    return control.enabled && control.kind != RowControl::Kind::Picture;
}

QAccessible::Role roleOf(RowControl::Kind kind) {
    switch (kind) {
    case RowControl::Kind::Button:
        return QAccessible::Button;
    case RowControl::Kind::MenuButton:
        return QAccessible::ButtonMenu;
    case RowControl::Kind::Picture:
        break;
    }
    return QAccessible::Graphic;
}

// Row and control rectangles are in viewport coordinates, so the mapping goes through the viewport
// and not through the list, whose origin can differ by its frame. An invalid rectangle stays empty
// instead of landing somewhere on the screen.
QRect globalRect(const RowListView* view, const QRect& local) {
    if (!view || !local.isValid())
        return {};
    return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QWindow* windowOf(const RowListView* view) {
    return view ? view->window()->windowHandle() : nullptr;
}

// The key under which a cache of registered interfaces keeps `child`; -1
// when it keeps no such interface.
int keyOf(const QHash<int, QAccessible::Id>& cache, const QAccessibleInterface* child) {
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    }
    return -1;
}

// One painted control of a row. Its facts are asked of the delegate each
// time, so they follow the row's data without notifications.
class RowControlAccessible : public MenuParentAccessible<QAccessibleInterface>,
                             public QAccessibleActionInterface {
public:
    RowControlAccessible(RowListView* view, const QPersistentModelIndex& index, int control,
                         QAccessibleInterface* row)
        : m_view(view)
        , m_index(index)
        , m_control(control)
        , m_row(row) {}

    // A control stops being valid when its row goes, or when the delegate reports too few controls
    // for its number.
    bool isValid() const override { return m_view && m_index.isValid() && current().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_view); }
    QAccessibleInterface* parent() const override { return m_row; }

    QString text(QAccessible::Text t) const override {
        const auto control = current();
        if (!control)
            return {};
        if (t == QAccessible::Name)
            return control->name;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto control = current();
        return control ? globalRect(m_view, control->rect) : QRect();
    }
    QAccessible::Role role() const override {
        const auto control = current();
        // With no control left the role falls back to that of a picture, which offers no action.
        return roleOf(control ? control->kind : RowControl::Kind::Picture);
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const auto control = current();
        if (!control) {
            state.invalid = true;
            return state;
        }
        state.disabled = !control->enabled;
        state.focusable = control->kind != RowControl::Kind::Picture;
        state.hasPopup = control->kind == RowControl::Kind::MenuButton;
        state.expanded = childMenu() != nullptr;
        // The view keeps one control number, and it belongs to the current row, so the row and the
        // number must both match, besides the list having the focus.
        state.focused =
            m_view->hasFocus() && m_view->currentIndex() == m_index && m_view->focusedControl() == m_control;
        state.invisible = !m_view->isVisible();
        state.offscreen = !m_view->viewport()->rect().intersects(control->rect);
        return state;
    }
    // The cast matters: the action interface is a second base class at another address inside the
    // object, and a plain `this` returned as void* would point at the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto control = current();
        if (!control)
            return {};
        switch (control->kind) {
        case RowControl::Kind::Button:
            return {pressAction()};
        case RowControl::Kind::MenuButton:
            return {showMenuAction(), pressAction()};
        case RowControl::Kind::Picture:
            break;
        }
        return {};
    }
    // Names the control does not offer at the moment are ignored. Both names of a menu button lead
    // to the same press, and pressControl checks again and turns down a disabled control.
    void doAction(const QString& name) override {
        if (isValid() && actionNames().contains(name))
            m_view->pressControl(m_index, m_control);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // The menu the control opened, while it is open.
    QWidget* childMenu() const override {
        return m_view && m_index.isValid() ? m_view->openMenu(m_index, m_control) : nullptr;
    }

private:
    // Reads the control afresh from the delegate. The result is empty when the view or the row is
    // gone, or when the row now has fewer controls than this number needs; callers have to treat
    // that as a control that no longer exists.
    std::optional<RowControl> current() const {
        if (!m_view || !m_index.isValid())
            return std::nullopt;
        const QList<RowControl> controls = m_view->controls(m_index);
        if (m_control >= controls.size())
            return std::nullopt;
        return controls[m_control];
    }

    QPointer<RowListView> m_view;
    // Persistent, so it follows the row when other rows come or go; the control, in contrast, is
    // known only by its place in the row.
    QPersistentModelIndex m_index;
    int m_control;
    // Not owned: the row object makes this one and deletes it in its own destructor.
    QAccessibleInterface* m_row;
};

// One row of the list: its controls, then the row's own menu while it is open.
class RowAccessible : public MenuParentAccessible<QAccessibleInterface>, public QAccessibleActionInterface {
public:
    RowAccessible(RowListView* view, const QPersistentModelIndex& index)
        : m_view(view)
        , m_index(index) {}
    // The controls point back to this row, so they are unregistered and deleted before it goes.
    ~RowAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_controls))
            QAccessible::deleteAccessibleInterface(id);
    }

    const QPersistentModelIndex& index() const { return m_index; }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_view); }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!isValid() || m_view->currentIndex() != m_index || m_view->focusedControl() < 0)
            return nullptr;
        return child(m_view->focusedControl());
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // The display text stands in only when the model gives no accessible text at all; an
            // empty string from the model is used as it is.
            const QVariant name = m_index.data(Qt::AccessibleTextRole);
            return name.isValid() ? name.toString() : m_index.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? globalRect(m_view, m_view->visualRect(m_index)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        state.selected = m_view->isRowSelected(m_index);
        state.active = m_view->currentIndex() == m_index;
        // The row counts as focused only while none of its controls is, so that the row and a
        // control do not both claim the focus.
        state.focused = m_view->hasFocus() && state.active && m_view->focusedControl() < 0;
        state.invisible = !m_view->isVisible();
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid())
            return {};
        if (m_view->rowsPressable())
            return {pressAction(), setFocusAction()};
        return {setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            // The order matters. Changing the current row can carry the focused control over to
            // the new one (see currentChanged), so the control is cleared after it. The focus
            // comes last, with a reason that makes focusInEvent leave the control alone.
            m_view->setCurrentIndex(m_index);
            m_view->setFocusedControl(-1);
            m_view->setFocus(Qt::OtherFocusReason);
        } else if (name == pressAction() && m_view->rowsPressable()) {
            m_view->pressRow(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // -1 in place of a control number stands for the row's own menu, as in viewportEvent, which
    // notes it that way.
    QWidget* childMenu() const override { return isValid() ? m_view->openMenu(m_index, -1) : nullptr; }
    int ownChildCount() const override { return isValid() ? int(m_view->controls(m_index).size()) : 0; }
    QAccessibleInterface* ownChild(int index) const override {
        // Each control object is made on the first request and then kept, so that repeated queries
        // meet the same interface. A number not in the hash reads as 0, which is no identifier.
        if (const QAccessible::Id id = m_controls.value(index))
            return QAccessible::accessibleInterface(id);
        auto* made = new RowControlAccessible(m_view, m_index, index, const_cast<RowAccessible*>(this));
        m_controls.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfOwnChild(const QAccessibleInterface* child) const override { return keyOf(m_controls, child); }

private:
    QPointer<RowListView> m_view;
    QPersistentModelIndex m_index;
    mutable QHash<int, QAccessible::Id> m_controls;
};

// The list: its children are its rows. Row objects are made when asked for
// and dropped whenever the rows change, as Qt's own item views do.
class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(RowListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    ~RowListAccessible() override { clear(); }

    int childCount() const override {
        const QAbstractItemModel* model = watchedModel();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int row) const override {
        // The range check has a second job: by way of childCount it runs watchedModel, which drops
        // the rows of a former model. That has to happen before m_rows is read.
        if (row < 0 || row >= childCount())
            return nullptr;
        const QModelIndex index = view()->model()->index(row, view()->modelColumn(), view()->rootIndex());
        // A kept object is used again only if its persistent index still stands at this row.
        // Otherwise it is deleted before a new one takes its key, since nothing would hold its
        // identifier afterwards.
        if (const QAccessible::Id id = m_rows.value(row)) {
            auto* known = static_cast<RowAccessible*>(QAccessible::accessibleInterface(id));
            if (known && known->index() == index)
                return known;
            QAccessible::deleteAccessibleInterface(id);
        }
        auto* made = new RowAccessible(view(), index);
        m_rows.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return keyOf(m_rows, child); }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        // The control answers if it has an object, otherwise the row does, so a control number
        // that no longer fits still leads to a focused child.
        QAccessibleInterface* row = child(current.row());
        if (row && view()->focusedControl() >= 0)
            if (QAccessibleInterface* control = row->child(view()->focusedControl()))
                return control;
        return row;
    }

private:
    // The cast holds because rowListFactory makes this interface only for a RowListView.
    RowListView* view() const { return static_cast<RowListView*>(widget()); }

    // The model whose changes drop the row objects; set again when the view
    // gets another model.
    QAbstractItemModel* watchedModel() const {
        QAbstractItemModel* model = view()->model();
        if (model != m_model) {
            clear();
            // The context object of the connections below. Replacing it destroys the old one, and
            // with it the connections to the former model. It also goes with this interface, so
            // the lambda is not called with a dangling `this`.
            m_watch = std::make_unique<QObject>();
            m_model = model;
            if (model) {
                const auto drop = [this] { clear(); };
                QObject* watch = m_watch.get();
                QObject::connect(model, &QAbstractItemModel::modelReset, watch, drop);
                QObject::connect(model, &QAbstractItemModel::layoutChanged, watch, drop);
                QObject::connect(model, &QAbstractItemModel::rowsInserted, watch, drop);
                QObject::connect(model, &QAbstractItemModel::rowsRemoved, watch, drop);
                QObject::connect(model, &QAbstractItemModel::rowsMoved, watch, drop);
            }
        }
        return model;
    }

    void clear() const {
        // The hash is emptied before the deletions start, so a call that comes back here meanwhile
        // finds no row that is half gone.
        const QHash<int, QAccessible::Id> rows = std::exchange(m_rows, {});
        for (const QAccessible::Id id : rows)
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable QPointer<QAbstractItemModel> m_model;
    mutable std::unique_ptr<QObject> m_watch;
    // Row objects by row number. Mutable, like the two members above, because the const queries
    // fill and clear it.
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* rowListFactory(const QString& className, QObject* object) {
    // Qt asks with the class names up the inheritance chain, so a subclass of the list gets this
    // interface too unless something answers for its own name first.
    if (className == QLatin1String("RowListView") && object && object->isWidgetType())
        return new RowListAccessible(static_cast<RowListView*>(object));
    return nullptr;
}

} // namespace

RowListView::RowListView(QWidget* parent)
    : QListView(parent) {
    // The initialiser of a static runs once, so the factory is installed with the first list and
    // not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(rowListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
}

void RowListView::setFocusedControl(int control) {
    const QList<RowControl> all = controls(currentIndex());
    // Noted even when the number stays the same, because another action may stand at that place by
    // now. dataChanged later looks for the control by this action. A number outside the row's
    // controls has no action.
    m_action = control >= 0 && control < all.size() ? all[control].action : -1;
    if (m_control == control)
        return;
    m_control = control;
    viewport()->update();
    announceFocus();
}

bool RowListView::isRowSelected(const QModelIndex& index) const {
    // A role other than 0 lets the model say which rows are selected; with 0 the selection model
    // decides.
    if (m_selectedRole)
        return index.data(m_selectedRole).toBool();
    return selectionModel() && selectionModel()->isSelected(index);
}

QList<RowControl> RowListView::controls(const QModelIndex& index) const {
    // An index of another model must not reach the delegate, which would take it for a row of this
    // list. A delegate that does not implement RowControls simply leaves its rows without
    // controls.
    if (!index.isValid() || index.model() != model())
        return {};
    const auto* painter = dynamic_cast<const RowControls*>(itemDelegateForIndex(index));
    return painter ? painter->rowControls(index, visualRect(index)) : QList<RowControl>();
}

void RowListView::pressControl(const QModelIndex& index, int control) {
    const QList<RowControl> all = controls(index);
    if (control < 0 || control >= all.size() || !takesFocus(all[control]))
        return;
    // This cast needs no check: the controls above came from the same delegate through the same
    // cast, and the list was not empty.
    auto* painter = dynamic_cast<RowControls*>(itemDelegateForIndex(index));
    const QRect area = all[control].rect;
    // The press may change or remove rows. The index is therefore persistent, and the kind is read
    // afterwards from the list taken before; if the row is gone, keepMenu finds the index invalid
    // and notes nothing.
    const QPersistentModelIndex pressed = index;
    QWidget* before = QApplication::activePopupWidget();
    painter->pressRowControl(index, control, viewport()->mapToGlobal(area.bottomLeft()));
    if (all[control].kind == RowControl::Kind::MenuButton)
        keepMenu(pressed, control, before);
}

QWidget* RowListView::openMenu(const QModelIndex& index, int control) const {
    return index.isValid() ? MenuButton::openMenu(this, index, control) : nullptr;
}

void RowListView::keepMenu(const QModelIndex& index, int control, QWidget* before) {
    // A menu is recognised by comparison: the popup active now counts only if it was not active
    // before the press or request. Callers therefore have to take `before` first. A menu that has
    // already closed again is not noted.
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup || popup == before || !index.isValid())
        return;
    MenuButton::keepOpen(this, popup, index, control);
}

void RowListView::requestMenu() {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const QList<RowControl> all = controls(current);
    for (int control = 0; control < all.size(); ++control) {
        // The first enabled menu button wins. It takes the focus before it is pressed, so the
        // outline stands on the control whose menu opens.
        if (all[control].kind == RowControl::Kind::MenuButton && all[control].enabled) {
            setFocusedControl(control);
            pressControl(current, control);
            return;
        }
    }
    // A row without a menu button: its own menu, as a right click on it asks.
    // Unanswered, the request goes on to the list and up from there.
    const QPoint middle = visualRect(current).center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, viewport()->mapToGlobal(middle));
    // An unanswered request travels from the viewport up to event(), still with the keyboard as
    // its reason. Without this flag event() would call requestMenu again, and so on without end.
    const QScopedValueRollback requesting(m_requestingMenu, true);
    QCoreApplication::sendEvent(viewport(), &request);
}

bool RowListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ContextMenu)
        return QListView::viewportEvent(event);
    // Whatever menu the request pops up is the menu of the row it was made on.
    const QPersistentModelIndex row = indexAt(static_cast<QContextMenuEvent*>(event)->pos());
    QWidget* before = QApplication::activePopupWidget();
    const bool handled = QListView::viewportEvent(event);
    // For a request below the last row the index is invalid and nothing is noted; the same holds
    // if the handler removed the row.
    keepMenu(row, -1, before);
    return handled;
}

bool RowListView::event(QEvent* event) {
    // The platform's own request from the keyboard comes to the list, not
    // to a row: made on the current row, as the keys below make it.
    if (event->type() == QEvent::ContextMenu && !m_requestingMenu && currentIndex().isValid() &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        requestMenu();
        return true;
    }
    return QListView::event(event);
}

void RowListView::mousePressEvent(QMouseEvent* event) {
    // A menu button's menu opens on the press, while the delegate handles it.
    const QPoint at = event->position().toPoint();
    const QPersistentModelIndex index = indexAt(at);
    // Read before the base class hands the press to the delegate, which may change the row and
    // move its controls.
    const QList<RowControl> all = controls(index);
    int menuButton = -1;
    for (int control = 0; control < all.size(); ++control) {
        if (all[control].kind == RowControl::Kind::MenuButton && all[control].rect.contains(at))
            menuButton = control;
    }
    QWidget* before = QApplication::activePopupWidget();
    QListView::mousePressEvent(event);
    if (menuButton >= 0)
        keepMenu(index, menuButton, before);
}

void RowListView::pressRow(const QModelIndex& index) {
    if (index.isValid() && m_rowsPressable)
        Q_EMIT activated(index);
}

// Skips controls that take no focus. In a row of picture, button, disabled button and menu button,
// stepping forward from -1 gives 1, then 3, then 4, the number of controls, meaning past the end.
// Backwards from 4 it gives 3, then 1, then -1, the row itself.
int RowListView::nextControl(int from, int step) const {
    const QList<RowControl> all = controls(currentIndex());
    for (int control = from + step; control >= 0 && control < all.size(); control += step) {
        if (takesFocus(all[control]))
            return control;
    }
    return step > 0 ? int(all.size()) : -1;
}

// False means that the step would leave the row: forward past the last control, or back from the
// row itself. Going back from the first control is still a step, onto the row, and returns true.
bool RowListView::stepControl(int step) {
    if (!currentIndex().isValid())
        return false;
    const int next = nextControl(m_control, step);
    if (step > 0 && next >= int(controls(currentIndex()).size()))
        return false;
    if (step < 0 && m_control < 0)
        return false;
    setFocusedControl(next);
    return true;
}

void RowListView::keyPressEvent(QKeyEvent* event) {
    // Shift is left out on purpose of this test, so a key pressed with it still counts as plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (plain && current.isValid()) {
            // The result is not needed: at either end of the row the key is still used up and does
            // not reach the base class.
            stepControl(event->key() == Qt::Key_Right ? 1 : -1);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (plain && current.isValid()) {
            // A focused control gets the key before its row. On a row that cannot be pressed the
            // key does nothing, but it is accepted all the same.
            if (m_control >= 0)
                pressControl(current, m_control);
            else if (m_rowsPressable)
                pressRow(current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (current.isValid() && MenuButton::asksForMenu(event)) {
            requestMenu();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool RowListView::focusNextPrevChild(bool next) {
    // Tab and Backtab walk through the controls of the current row first; the base class moves on
    // only when stepControl has nowhere left to go.
    if (hasFocus() && stepControl(next ? 1 : -1))
        return true;
    return QListView::focusNextPrevChild(next);
}

void RowListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Tab enters at the row, Backtab at the row's last control, as if the
    // controls were widgets after the row. Focus coming back from a menu
    // or another window stays where it was.
    if (event->reason() == Qt::TabFocusReason)
        setFocusedControl(-1);
    else if (event->reason() == Qt::BacktabFocusReason && currentIndex().isValid())
        setFocusedControl(nextControl(int(controls(currentIndex()).size()), -1));
    viewport()->update();
}

void RowListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The same action on the next row, when it takes focus there; never
    // another action that happens to stand in the same place.
    if (m_control >= 0)
        m_control = controlDoing(current, m_action, m_control, true);
    // Without a focused control there is no action to follow either; the two are cleared together.
    if (m_control < 0)
        m_action = -1;
    viewport()->update();
    // QListView announces the new row itself, so only a focus that rests on a control still has to
    // be told, after it.
    if (m_control >= 0)
        announceFocus();
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A row's controls follow its data (a pinned row gains its pin): the
    // focus stays with its action, wherever that went in the row.
    const QModelIndex current = currentIndex();
    // There is nothing to follow while the row itself has the focus, when the focused control has
    // no action, or when the change does not touch the current row.
    if (m_control < 0 || m_action < 0 || !current.isValid() || current.parent() != topLeft.parent() ||
        current.row() < topLeft.row() || current.row() > bottomRight.row())
        return;
    // If a pin appears in front, the focused action may move from place 1 to 2, and the number
    // follows it. An action that is gone gives -1, which returns the focus to the row.
    const int control = controlDoing(current, m_action, m_control, false);
    if (control == m_control)
        return;
    m_control = control;
    if (m_control < 0)
        m_action = -1;
    viewport()->update();
    announceFocus();
}

// Looks for the action first; the place counts only for a control without one, whose action is
// negative. With `focusable` a match that cannot take the focus counts as none, as when moving to
// another row. dataChanged passes false, so the focus stays on a button that has just been
// disabled.
int RowListView::controlDoing(const QModelIndex& index, int action, int place, bool focusable) const {
    const QList<RowControl> all = controls(index);
    int found = -1;
    if (action >= 0) {
        for (int control = 0; control < all.size() && found < 0; ++control) {
            if (all[control].action == action)
                found = control;
        }
    } else if (place >= 0 && place < all.size()) {
        found = place;
    }
    if (found >= 0 && focusable && !takesFocus(all[found]))
        return -1;
    return found;
}

void RowListView::announceFocus() {
    // Asking for the row and the control below makes their objects, so this stops early when no
    // assistive client is active.
    if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* row = list ? list->child(currentIndex().row()) : nullptr;
    // The control number serves as the child number because a row lists its controls before its
    // menu.
    QAccessibleInterface* target = row && m_control >= 0 ? row->child(m_control) : row;
    if (!target)
        return;
    QAccessibleEvent event(target, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void RowListView::paintEvent(QPaintEvent* event) {
    // The rows are painted first, so that the outline lies on top of them.
    QListView::paintEvent(event);
    const QModelIndex current = currentIndex();
    // Keyboard users see where they are; the mouse never shows it.
    if (!hasFocus() || !current.isValid() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QRect area = visualRect(current);
    qreal radius = 8;
    if (m_control >= 0) {
        const QList<RowControl> all = controls(current);
        // If the number no longer fits the row's controls, the outline goes round the whole row. A
        // control's outline stands 2 pixels outside it, so a 20x20 button gets an area of 24x24.
        if (m_control < all.size()) {
            area = all[m_control].rect.adjusted(-2, -2, 2, 2);
            radius = 6;
        }
    } else {
        // Drawn inside the row, since an outline beyond its edges would run into the neighbouring
        // rows or be cut off by the viewport.
        area.adjust(2, 2, -2, -2);
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The stroke runs centred on the path, so insetting by 0.75, half the pen's 1.5, keeps it
    // within the area: 24 pixels across leave a path of 22.5.
    painter.drawPath(Shapes::continuousRect(QRectF(area).adjusted(0.75, 0.75, -0.75, -0.75), radius));
}

#include "moc_rowlistview.cpp"
