/*
 * Makes over-long names for tests and examines laid-out widgets for what such names break. The
 * checks return readable descriptions, one per finding, and an empty list when they find nothing.
 * Geometry is judged by carrying a widget's rectangle up from parent to parent, cutting it to what
 * a viewport shows on the way. The Tab walk moves the real focus with key presses and runs both
 * the sight check and the sideways check at each stop, so it needs a window that is shown.
 */
#include "support/longnames.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

namespace {

// The first matching type supplies the text, and the accessible name stands in when that is empty
// or the type has none, as with a spin box.
QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* box = qobject_cast<const QComboBox*>(widget))
        text = box->currentText();
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    // The three texts go in with one arg() call, so a percent sign followed by a digit inside a
    // name is not taken for a place marker.
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

// Labels count too, although they take no input, because their text can be cut just the same.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QLabel*>(widget);
}

// The scroll area whose viewport `widget` is, if it is one.
const QAbstractScrollArea* scrolledBy(const QWidget* widget) {
    // A null widget gives null, and so does a child of the area that is not its viewport.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget ? widget->parentWidget() : nullptr);
    return area && area->viewport() == widget ? area : nullptr;
}

// A strip of chips or pictures that the operator scrolls sideways on purpose.
bool isSidewaysStrip(const QAbstractScrollArea* area) {
    // The vertical bar must be switched off and the horizontal one allowed; an area that permits
    // both is not a strip.
    return area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
           area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() &&
           widget->isEnabled() && !widget->focusProxy();
}

// Where `widget` is not wholly in sight inside `top`: past a side of a
// viewport, scrolled out of one, or past a side of `top`. Empty when in sight.
QString outOfSight(const QWidget* widget, const QWidget* top) {
    // `area` is always in the coordinates of `at`; adding at->pos() turns it into those of the
    // parent. For `top` itself the loop does not run and the result is empty.
    QRect area = widget->rect();
    for (const QWidget* at = widget; at != top; at = at->parentWidget()) {
        // A window's position is not relative to its parent widget, so the walk cannot go on past
        // one. This also ends it when `top` is no ancestor.
        if (at->isWindow())
            return QStringLiteral("in another window");
        area.translate(at->pos());
        const QWidget* parent = at->parentWidget();
        const bool viewport = scrolledBy(parent) != nullptr;
        // right() is left + width - 1, so a child 100 wide at 0 in a parent 100 wide ends at 99
        // and fits.
        if (area.left() < 0 || area.right() >= parent->width())
            return QStringLiteral("sideways at %1..%2 of %3 wide %4")
                .arg(area.left())
                .arg(area.right())
                .arg(parent->width())
                .arg(describe(parent));
        // A viewport shows what it scrolled to; a control taller than it
        // shows at least in part.
        if (viewport && (area.bottom() < 0 || area.top() >= parent->height()))
            return QStringLiteral("scrolled out at %1 of %2 high").arg(area.top()).arg(parent->height());
        // Outside a viewport nothing can be scrolled into view, so both the upper and the lower
        // edge have to fit.
        if (!viewport && (area.top() < 0 || area.bottom() >= parent->height()))
            return QStringLiteral("past the bottom at %1..%2 of %3 high %4")
                .arg(area.top())
                .arg(area.bottom())
                .arg(parent->height())
                .arg(describe(parent));
        // Outer parents are judged by the visible part only: a control 500 high in a viewport 300
        // high goes on as at most 300 high, instead of being reported against them.
        area = area.intersected(parent->rect());
    }
    return QString();
}

} // namespace

namespace LongNames {

namespace {

// `start` followed by `run` again and again, cut to `length` characters.
QString repeated(const QString& start, const QString& run, int length) {
    // Appends whole runs and then cuts: "A" with run "BC" and length 4 grows to "ABCBC" and
    // returns "ABCB". A longer `start` is cut as well. `run` must not be empty, or the loop would
    // not end.
    QString out = start;
    while (out.size() < length)
        out += run;
    return out.left(length);
}

} // namespace

QString name(const QString& start, int length) {
    return repeated(start, QStringLiteral("很长的名称-Workshop-0123456789-"), length);
}

QString latin(const QString& start, int length) {
    // This run has no blanks or hyphens, so word wrap finds no place to break inside it, unlike
    // the mixed run above.
    return repeated(start, QStringLiteral("BracketHolderLeftV2Final0123456789"), length);
}

// To be called from a test's data function; the test then fetches the column "name" and runs once
// per row.
void nameRows(const QString& start, int latinLength, int chineseLength) {
    QTest::addColumn<QString>("name");
    QTest::newRow("Latin") << latin(start, latinLength);
    QTest::newRow("Chinese with Latin runs") << name(start, chineseLength);
}

// Returns the alert that the panel raised over the name. A null result covers several cases: the
// field or button was not found, Save stayed disabled, the panel closed, or no alert showed in
// time.
QMessageBox* saveUnder(QFileDialog* panel, const QString& name) {
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    if (!field || !save)
        return nullptr;
    // The panel has to be active before its field can hold the focus that the key press relies on.
    QApplication::setActiveWindow(panel);
    field->setFocus();
    field->setText(name);
    if (!save->isEnabled())
        return nullptr;
    QTest::keyClick(field, Qt::Key_Return);
    // A panel that took the name may be gone at once.
    const QPointer<QFileDialog> open(panel);
    QMessageBox* alert = nullptr;
    // Ends early when the panel is destroyed or the alert is visible. A panel that is merely
    // hidden still exists, so the full two seconds pass.
    const bool shown = QTest::qWaitFor(
        [&] { return !open || ((alert = open->findChild<QMessageBox*>()) && alert->isVisible()); }, 2000);
    return shown && open ? alert : nullptr;
}

QStringList clipped(const QWidget* top) {
    QStringList out;
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        // isVisibleTo() also holds while `top` itself is not shown yet; children that are windows
        // of their own are left out.
        if (!isControl(widget) || !widget->isVisibleTo(top) || widget->window() != top->window())
            continue;
        // A combo box's own line edit and the like are drawn by their owner.
        if (qobject_cast<const QComboBox*>(widget->parentWidget()) ||
            qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()))
            continue;
        // A wrapped label can lie inside its parent and still lack the height its lines need at
        // this width. It is then reported once, without the position check.
        if (const auto* label = qobject_cast<const QLabel*>(widget);
            label && label->wordWrap() && label->height() < label->heightForWidth(label->width())) {
            out << describe(widget) + QStringLiteral(" (lines cut)");
            continue;
        }
        QRect area = widget->rect();
        for (const QWidget* at = widget; at != top && !at->isWindow(); at = at->parentWidget()) {
            area.translate(at->pos());
            const QWidget* parent = at->parentWidget();
            const QAbstractScrollArea* scroll = scrolledBy(parent);
            const bool sideways = scroll && isSidewaysStrip(scroll);
            const bool wide = area.left() < 0 || area.right() >= parent->width();
            const bool tall = area.top() < 0 || area.bottom() >= parent->height();
            // Height beyond a viewport is accepted, since the user can scroll down to it; width is
            // accepted only in a sideways strip. Being scrolled out of sight is therefore no
            // finding here, unlike in outOfSight().
            if ((wide && !sideways) || (tall && !scroll)) {
                out << QStringLiteral("%1 (past %2 at %3,%4 %5x%6 in %7 wide)")
                           .arg(describe(widget), describe(parent))
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())
                           .arg(parent->width());
                break;
            }
            // What the viewport shows of it must show in turn.
            if (scroll) {
                // In a strip viewport 500 wide, a button 400 wide at 300 spans 300 to 699 and goes
                // on as 300 to 499. If nothing remains, the outer parents have nothing to show.
                area = area.intersected(parent->rect());
                if (area.isEmpty())
                    break;
            }
        }
    }
    return out;
}

QStringList sideways(const QWidget* top) {
    QStringList out;
    for (const QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(top) || area->window() != top->window() || isSidewaysStrip(area))
            continue;
        const QScrollBar* bar = area->horizontalScrollBar();
        // For an area that scrolls by pixels, the bar's maximum is the excess width: a viewport of
        // 300 with a maximum of 120 means content 420 wide.
        int content = area->viewport()->width() + bar->maximum();
        if (const auto* scroll = qobject_cast<const QScrollArea*>(area); scroll && scroll->widget())
            content = std::max(content, scroll->widget()->width());
        // A bar moved from 0 is reported even if the content now fits.
        if (bar->value() != 0 || content > area->viewport()->width())
            out << QStringLiteral("%1 (scrolled sideways by %2, content %3 wide in %4)")
                       .arg(describe(area))
                       .arg(bar->value())
                       .arg(content)
                       .arg(area->viewport()->width());
    }
    return out;
}

// Changes the state of the window: it activates it, moves the focus and processes events.
QStringList outOfReachByTab(QWidget* top) {
    QStringList out;
    QWidget* window = top->window();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    QWidget* start = nullptr;
    // The focus chain is a ring, so coming back to the window means that every widget has been
    // looked at.
    for (QWidget* at = window->nextInFocusChain(); at != window && !start; at = at->nextInFocusChain()) {
        if (takesTab(at) && top->isAncestorOf(at))
            start = at;
    }
    if (!start)
        return {describe(top) + QStringLiteral(": no control takes Tab")};
    start->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([&] { return window->focusWidget() == start; }, 2000))
        return {describe(start) + QStringLiteral(": does not take the focus")};
    // Meeting a control a second time means that the walk has come full circle. Controls outside
    // `top` are recorded too, since Tab may pass through them on its way back; the 500 steps are a
    // backstop.
    QList<const QWidget*> seen;
    for (int step = 0; step < 500; ++step) {
        QWidget* focus = window->focusWidget();
        if (!focus || seen.contains(focus))
            break;
        seen << focus;
        // Lets pending layout and scrolling happen before positions are read.
        QCoreApplication::processEvents();
        if (top->isAncestorOf(focus)) {
            const QString where = outOfSight(focus, top);
            if (!where.isEmpty())
                out << describe(focus) + QStringLiteral(" out of sight: ") + where;
        }
        // Checked at every stop, because moving the focus can itself scroll an area; one area may
        // thus be listed several times.
        for (const QString& area : sideways(top))
            out << QStringLiteral("after Tab to ") + describe(focus) + QStringLiteral(": ") + area;
        // A date field takes Tab from one of its sections to the next first.
        for (int press = 0; press < 8 && window->focusWidget() == focus; ++press)
            QTest::keyClick(focus, Qt::Key_Tab);
        // After eight presses without a move the walk cannot get any further, so it ends with this
        // finding.
        if (window->focusWidget() == focus) {
            out << describe(focus) + QStringLiteral(" keeps the Tab key");
            break;
        }
    }
    return out;
}

} // namespace LongNames
