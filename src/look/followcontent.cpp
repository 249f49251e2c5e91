#include "look/followcontent.h"

#include <QCoreApplication>
#include <QEvent>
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
} // namespace

void followContentSize(QScrollArea* scroll) {
    scroll->viewport()->installEventFilter(new LayoutForwarder(scroll));
}
