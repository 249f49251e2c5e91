#include "support/longnames.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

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
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QLabel*>(widget);
}

// The scroll area whose viewport `widget` is, if it is one.
const QAbstractScrollArea* scrolledBy(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget ? widget->parentWidget() : nullptr);
    return area && area->viewport() == widget ? area : nullptr;
}

} // namespace

namespace LongNames {

QString name(const QString& start, int length) {
    const QString run = QStringLiteral("很长的名称-Workshop-0123456789-");
    QString out = start;
    while (out.size() < length)
        out += run;
    return out.left(length);
}

QStringList clipped(const QWidget* top) {
    QStringList out;
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!isControl(widget) || !widget->isVisibleTo(top) || widget->window() != top->window())
            continue;
        // A combo box's own line edit and the like are drawn by their owner.
        if (qobject_cast<const QComboBox*>(widget->parentWidget()) ||
            qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()))
            continue;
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
            const bool sideways = scroll && scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                                  scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            const bool wide = area.left() < 0 || area.right() >= parent->width();
            const bool tall = area.top() < 0 || area.bottom() >= parent->height();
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
                area = area.intersected(parent->rect());
                if (area.isEmpty())
                    break;
            }
        }
    }
    return out;
}

} // namespace LongNames
