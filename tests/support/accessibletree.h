#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWidget>

// Walks the accessibility tree as a screen reader does: from a window's
// interface down through child(), never through the objects themselves.
namespace AccessibleTree {

// The interfaces from `from` down to the first one that `match` accepts,
// both ends included; empty when none below `from` matches.
template <typename Match>
QList<QAccessibleInterface*> pathTo(QAccessibleInterface* from, const Match& match, int depth = 40) {
    if (!from || depth < 0)
        return {};
    if (match(from))
        return {from};
    const int count = from->childCount();
    for (int i = 0; i < count; ++i) {
        QList<QAccessibleInterface*> below = pathTo(from->child(i), match, depth - 1);
        if (!below.isEmpty()) {
            below.prepend(from);
            return below;
        }
    }
    return {};
}

// The path from the interface of `root` down to the interface of `object`.
inline QList<QAccessibleInterface*> pathTo(QObject* root, QObject* object) {
    return pathTo(QAccessible::queryAccessibleInterface(root),
                  [object](QAccessibleInterface* candidate) { return candidate->object() == object; });
}

// The texts of the interfaces that label `iface` (a caption whose buddy it is).
inline QStringList labels(QAccessibleInterface* iface) {
    QStringList out;
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        out << label->text(QAccessible::Name);
    return out;
}

// The shown controls under `root` that Tab stops at and a screen reader
// announces without a name, each as "<class> <objectName>". Tab passes over
// a part that hands its focus on (a spin box's text to the spin box).
inline QStringList unnamedTabStops(QWidget* root) {
    QStringList out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisibleTo(root) ||
            !widget->isEnabled())
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
    }
    return out;
}

// Sets the text of `field` as a screen reader's or a voice tool's "set text"
// does, through the field's interface and never through the widget: as its
// value, or with `editable` by replacing the whole text through the
// editable-text interface. False when the interface offers neither.
inline bool setText(QWidget* field, const QString& text, bool editable = false) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    if (!iface)
        return false;
    if (!editable) {
        iface->setText(QAccessible::Value, text);
        return true;
    }
    QAccessibleEditableTextInterface* editor = iface->editableTextInterface();
    QAccessibleTextInterface* reader = iface->textInterface();
    if (!editor || !reader)
        return false;
    editor->replaceText(0, reader->characterCount(), text);
    return true;
}

} // namespace AccessibleTree
