#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWidget>

// A right click on `widget` at `position` as the window delivers it on this
// platform: the press asks for a context menu. QTest's own clicks go to the
// widget straight and never ask.
inline void rightClick(QWidget* widget, const QPoint& position) {
    QTest::mousePress(widget, Qt::RightButton, {}, position);
    QContextMenuEvent request(QContextMenuEvent::Mouse, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &request);
    QTest::mouseRelease(widget, Qt::RightButton, {}, position);
}
