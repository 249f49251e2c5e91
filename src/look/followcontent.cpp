#include "look/followcontent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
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
// One filter for the whole application serves every marked area.
class TabFocusFollower : public QObject {
public:
    static constexpr char mark[] = "zarvoFollowsTabFocus";

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
            auto* scroll = qobject_cast<QScrollArea*>(above);
            if (scroll && scroll->property(mark).toBool() && scroll->widget() &&
                scroll->widget()->isAncestorOf(widget))
                scroll->ensureWidgetVisible(widget);
        }
        return false;
    }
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
    scroll->setProperty(TabFocusFollower::mark, true);
    // Installed once in each application object the process makes.
    static TabFocusFollower follower;
    static QPointer<QCoreApplication> installedIn;
    if (installedIn != QCoreApplication::instance()) {
        installedIn = QCoreApplication::instance();
        installedIn->installEventFilter(&follower);
    }
}
