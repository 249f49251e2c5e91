#include "look/menuentries.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>

void MenuEntries::setText(QAction* action, const QString& text, const QMenu* menu) {
    const QString shown = QFontMetrics(menu->font()).elidedText(text, Qt::ElideRight, maxTextWidth);
    QString escaped = shown;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    action->setText(escaped);
    const QString tip = shown == text ? QString() : text;
    action->setToolTip(tip);
    action->setStatusTip(tip);
}

QAction* MenuEntries::addAction(QMenu* menu, const QString& text) {
    menu->setToolTipsVisible(true);
    QAction* action = menu->addAction(QString());
    setText(action, text, menu);
    return action;
}

QMenu* MenuEntries::addMenu(QMenu* menu, const QString& text) {
    menu->setToolTipsVisible(true);
    QMenu* submenu = menu->addMenu(QString());
    setText(submenu->menuAction(), text, menu);
    submenu->setToolTipsVisible(true);
    return submenu;
}
