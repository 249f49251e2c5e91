#include "look/iconbutton.h"
#include "look/menubutton.h"
#include "look/menuentries.h"
#include "support/accessibletree.h"
#include "support/longnames.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Menus as a screen reader finds them: whatever button opens a menu, the
// open menu below it, walking down from the window; a cut entry by its whole
// text.
class MenusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The button reads as a menu button named as it is shown; the reader's
    // own action opens the menu, which then hangs below the button with its
    // items, and is gone from there once closed. A button read before it got
    // its menu (as a screen reader does when its name is set) reads the same.
    void openMenuHangsBelowItsButton_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QString>("name");
        QTest::newRow("icon button, named by its tooltip") << "icon" << false << "操作";
        QTest::newRow("push button, named by its label") << "push" << false << "选择产品组件";
        QTest::newRow("tool button, named as such") << "tool" << false << "账户";
        QTest::newRow("icon button read before its menu") << "icon" << true << "操作";
        QTest::newRow("push button read before its menu") << "push" << true << "选择产品组件";
    }

    void openMenuHangsBelowItsButton() {
        QFETCH(QString, kind);
        QFETCH(bool, readFirst);
        QFETCH(QString, name);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        QAbstractButton* button = nullptr;
        if (kind == QLatin1String("icon")) {
            button = new IconButton(QStringLiteral("ellipsis.circle"), 18, &window);
            button->setToolTip(name);
        } else if (kind == QLatin1String("push")) {
            button = new QPushButton(name, &window);
        } else {
            auto* tool = new QToolButton(&window);
            tool->setPopupMode(QToolButton::InstantPopup);
            tool->setText(QStringLiteral("ada"));
            tool->setAccessibleName(name);
            button = tool;
        }
        row->addWidget(button);
        if (readFirst)
            QAccessible::queryAccessibleInterface(button);
        auto* menu = new QMenu(&window);
        menu->setAccessibleName(name);
        menu->addAction(QStringLiteral("编辑"));
        menu->addAction(QStringLiteral("删除…"));
        MenuButton::setMenu(button, menu);
        QCOMPARE(menu->parent(), button);
        QCOMPARE(MenuButton::menu(button), menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(opener->role(), QAccessible::ButtonMenu);
        QCOMPARE(opener->text(QAccessible::Name), name);
        QVERIFY(opener->state().hasPopup);
        QVERIFY(!opener->state().expanded);
        QCOMPARE(opener->childCount(), 0);
        QVERIFY(opener->actionInterface());
        QVERIFY(
            opener->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));

        // A push or tool button holds its menu open in a loop of its own:
        // read it from there.
        QList<QAccessibleInterface*> path;
        QStringList items;
        bool expanded = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!menu->isVisible())
                return;
            poll.stop();
            path = AccessibleTree::pathTo(&window, menu);
            for (int i = 0; !path.isEmpty() && i < path.last()->childCount(); ++i)
                items << path.last()->child(i)->text(QAccessible::Name);
            expanded = opener->state().expanded;
            menu->close();
        });
        poll.start(20);
        opener->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(!poll.isActive() && !menu->isVisible());

        QVERIFY2(!path.isEmpty(), "the open menu is not below the window");
        QCOMPARE(path.last()->role(), QAccessible::PopupMenu);
        QCOMPARE(path.last()->text(QAccessible::Name), name);
        QCOMPARE(items, (QStringList{"编辑", "删除…"}));
        QCOMPARE(path.at(path.size() - 2), opener);
        QVERIFY(expanded);
        QCOMPARE(opener->childCount(), 0);
        QVERIFY(!opener->state().expanded);
    }

    // An icon button pops its menu up below itself when clicked.
    void iconButtonOpensBelowItself() {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* button = new IconButton(QStringLiteral("ellipsis.circle"), 18, &window);
        row->addWidget(button);
        auto* menu = new QMenu(&window);
        menu->addAction(QStringLiteral("编辑"));
        MenuButton::setMenu(button, menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
        menu->close();
    }

    // A cut entry and a cut submenu title read their whole text, also when
    // the reader read the entry before it got its text.
    void cutEntryReadsItsWholeText() {
        QMenu menu;
        const QString name = LongNames::name(QStringLiteral("产品"));
        QAction* entry = menu.addAction(QString());
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(&menu);
        QVERIFY(reading->child(0));
        MenuEntries::setText(entry, name, &menu);
        QMenu* submenu = MenuEntries::addMenu(&menu, name + QStringLiteral(" & 座"));
        QVERIFY(entry->text().contains(QChar(0x2026)));
        QCOMPARE(reading->childCount(), 2);
        QCOMPARE(reading->child(0)->role(), QAccessible::MenuItem);
        QCOMPARE(reading->child(0)->text(QAccessible::Name), name);
        QAccessibleInterface* title = reading->child(1);
        QCOMPARE(title->text(QAccessible::Name), name + QStringLiteral(" & 座"));
        QCOMPARE(title->childCount(), 1);
        QCOMPARE(title->child(0)->object(), submenu);
        QCOMPARE(title->child(0)->text(QAccessible::Name), name + QStringLiteral(" & 座"));
        QCOMPARE(title->parent(), reading);
    }
};

QTEST_MAIN(MenusTest)
#include "tst_menus.moc"
