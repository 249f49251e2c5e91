#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWidget>

// The ways an operator asks for a context menu: a right click, the menu key,
// Shift+F10.
namespace MenuRequests {

// The ways as the rows of a `_data` table, in a column "how"; `prefix`
// starts each row's name.
inline void addRows(const QString& prefix = QString()) {
    QTest::addColumn<QString>("how");
    for (const char* how : {"right click", "menu key", "Shift+F10"})
        QTest::newRow(qPrintable(prefix + QLatin1String(how))) << QString::fromLatin1(how);
}

// Asks as `how` says: a key on `focused`, which has the focus, or a right
// click on `clicked` at `position`, delivered as the window delivers it on
// this platform: the press asks for the menu. QTest's own clicks go to the
// widget straight and never ask.
inline void ask(const QString& how, QWidget* focused, QWidget* clicked, const QPoint& position) {
    if (how == QLatin1String("menu key")) {
        QTest::keyClick(focused, Qt::Key_Menu);
    } else if (how == QLatin1String("Shift+F10")) {
        QTest::keyClick(focused, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        QTest::mousePress(clicked, Qt::RightButton, {}, position);
        QContextMenuEvent request(QContextMenuEvent::Mouse, position, clicked->mapToGlobal(position));
        QApplication::sendEvent(clicked, &request);
        QTest::mouseRelease(clicked, Qt::RightButton, {}, position);
    }
}

} // namespace MenuRequests
