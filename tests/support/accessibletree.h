#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>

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

} // namespace AccessibleTree
