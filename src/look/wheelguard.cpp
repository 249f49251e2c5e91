#include "look/wheelguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

namespace {

bool takesWheelForValue(const QObject* object) {
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

void strongFocus(QWidget* widget) {
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

// Hands the wheel to the parents of `control`, nearest first, until one
// takes it: the scroll area around a form scrolls. Qt itself passes on only
// the events that come from the window system, so the control's own
// refusal would not reach the parents of an event sent by the program.
void passOn(QWidget* control, QWheelEvent* event) {
    QPointF at = event->position();
    QWidget* from = control;
    for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        at = from->mapToParent(at);
        from = parent;
        QWheelEvent passed(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                           event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                           event->source(), event->pointingDevice());
        passed.setTimestamp(event->timestamp());
        passed.ignore();
        if ((QCoreApplication::sendEvent(parent, &passed) && passed.isAccepted()) || parent->isWindow())
            break;
    }
    // Handled: the parents have had it.
    event->accept();
}

class WheelFilter : public QObject {
public:
    explicit WheelFilter(QObject* parent)
        : QObject(parent) {
        setObjectName(QStringLiteral("wheelGuard"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !takesWheelForValue(watched))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // Qt's default wheel focus would let the wheel focus the control
            // before this filter sees the event.
            strongFocus(widget);
        } else if (event->type() == QEvent::Wheel) {
            // Focus is no sign that the operator means the control: a
            // drop-down keeps it after a choice with the mouse, a number
            // field after a click into it, and the pointer stays there while
            // the hand goes on scrolling the form.
            passOn(widget, static_cast<QWheelEvent*>(event));
            return true;
        }
        return false;
    }
};

} // namespace

void WheelGuard::install(QApplication& application) {
    if (application.findChild<QObject*>(QStringLiteral("wheelGuard"), Qt::FindDirectChildrenOnly))
        return;
    application.installEventFilter(new WheelFilter(&application));
    // Controls already polished keep the focus rule too.
    for (QWidget* widget : QApplication::allWidgets())
        if (takesWheelForValue(widget))
            strongFocus(widget);
}
