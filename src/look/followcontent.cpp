#include "look/followcontent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollArea>

namespace {
// The content's layout requests reach only the viewport, which ignores them;
// the scroll area itself resizes the content when it gets one.
class LayoutForwarder : public QObject {
public:
    explicit LayoutForwarder(QScrollArea* scroll)
        : QObject(scroll)
        , m_scroll(scroll) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea* m_scroll;
};

// Qt scrolls to the next control only when Tab starts inside the area.
// Focus given by the mouse or the program does not scroll: a button that
// moved under the pointer between press and release would miss the click.
class TabFocusFollower : public QObject {
public:
    explicit TabFocusFollower(QScrollArea* scroll)
        : QObject(scroll)
        , m_scroll(scroll) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* widget = static_cast<QWidget*>(watched);
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && m_scroll->widget() &&
            m_scroll->widget()->isAncestorOf(widget))
            m_scroll->ensureWidgetVisible(widget);
        return false;
    }

private:
    QScrollArea* m_scroll;
};
} // namespace

void followContentSize(QScrollArea* scroll) {
    scroll->viewport()->installEventFilter(new LayoutForwarder(scroll));
}

void followTabFocus(QScrollArea* scroll) {
    // A click on an empty spot still takes the focus from a field, and the
    // keys scroll then; and a Tab order can still be set from the area,
    // which Qt refuses for a widget that takes no focus at all.
    scroll->setFocusPolicy(Qt::ClickFocus);
    new TabFocusFollower(scroll);
}
