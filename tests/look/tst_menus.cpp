#include "look/iconbutton.h"
#include "look/menubutton.h"
#include "look/menuentries.h"
#include "look/rowlistview.h"
#include "support/accessibletree.h"
#include "support/longnames.h"
#include "support/menurequests.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Menus as a screen reader finds them: whatever button opens a menu, the
// open menu below it, walking down from the window, and a context menu below
// the button or painted row it was opened on; a cut entry by its whole text.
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

    // A button with a context menu keeps reading as a button; however the
    // menu is asked for, it hangs below the button with its items while it
    // is open, and is gone (deleted) once closed. Opening it clicks nothing.
    void contextMenuHangsBelowItsButton_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("readFirst");
        for (const char* how : {"right click", "menu key", "Shift+F10"})
            QTest::newRow(how) << QString::fromLatin1(how) << false;
        QTest::newRow("reader's action") << "reader" << false;
        QTest::newRow("button read before its menu") << "right click" << true;
    }

    void contextMenuHangsBelowItsButton() {
        QFETCH(QString, how);
        QFETCH(bool, readFirst);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("红"), &window);
        row->addWidget(button);
        int clicks = 0;
        connect(button, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        if (readFirst)
            QAccessible::queryAccessibleInterface(button);
        QPointer<QMenu> made;
        MenuButton::setContextMenu(button, [&made] {
            made = new QMenu;
            made->setAccessibleName(QStringLiteral("红"));
            made->addAction(QStringLiteral("改名…"));
            return made.data();
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());

        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(opener->role(), QAccessible::Button);
        QCOMPARE(opener->text(QAccessible::Name), QStringLiteral("红"));
        QVERIFY(opener->state().hasPopup);
        QCOMPARE(opener->childCount(), 0);
        QVERIFY(opener->actionInterface());
        QCOMPARE(opener->actionInterface()->actionNames().mid(0, 2),
                 (QStringList{QAccessibleActionInterface::pressAction(),
                              QAccessibleActionInterface::showMenuAction()}));

        if (how == QLatin1String("reader"))
            opener->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        else
            MenuRequests::ask(how, button, button, button->rect().center());
        QTRY_VERIFY(made && made->isVisible());

        const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(&window, made);
        QVERIFY2(!path.isEmpty(), "the open menu is not below the window");
        QCOMPARE(path.last()->role(), QAccessible::PopupMenu);
        QCOMPARE(path.last()->text(QAccessible::Name), QStringLiteral("红"));
        QCOMPARE(path.last()->childCount(), 1);
        QCOMPARE(path.last()->child(0)->text(QAccessible::Name), QStringLiteral("改名…"));
        QCOMPARE(path.at(path.size() - 2), opener);
        QVERIFY(opener->state().expanded);
        QCOMPARE(made->parent(), button);
        QCOMPARE(clicks, 0);

        made->close();
        QTRY_VERIFY(!made);
        QCOMPARE(opener->childCount(), 0);
        QVERIFY(!opener->state().expanded);
        // The reader's press still clicks.
        opener->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicks, 1);
    }

    // The context menu of a painted row hangs below that row while it is
    // open, whether a right click or the keyboard asked for it on the row.
    void rowMenuHangsBelowItsRow_data() { MenuRequests::addRows(); }

    void rowMenuHangsBelowItsRow() {
        QFETCH(QString, how);
        QWidget window;
        auto* column = new QHBoxLayout(&window);
        auto* list = new RowListView(&window);
        QStringListModel names(QStringList{"甲", "乙", "丙"});
        list->setModel(&names);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        column->addWidget(list);
        QPointer<QMenu> made;
        connect(list, &QWidget::customContextMenuRequested, this, [&](const QPoint& position) {
            const QModelIndex index = list->indexAt(position);
            if (!index.isValid())
                return;
            made = new QMenu(list);
            made->setAttribute(Qt::WA_DeleteOnClose);
            made->setAccessibleName(QStringLiteral("编辑 ") + index.data().toString());
            made->addAction(QStringLiteral("重命名"));
            made->addAction(QStringLiteral("移除"));
            made->popup(list->viewport()->mapToGlobal(position));
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QModelIndex second = names.index(1);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(second);
        MenuRequests::ask(how, list, list->viewport(), list->visualRect(second).center());
        QTRY_VERIFY(made && made->isVisible());
        QCOMPARE(made->accessibleName(), QStringLiteral("编辑 乙"));

        const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(&window, made);
        QVERIFY2(path.size() >= 3, "the open menu is not below the window");
        QCOMPARE(path.last()->role(), QAccessible::PopupMenu);
        QCOMPARE(path.last()->childCount(), 2);
        QAccessibleInterface* row = path.at(path.size() - 2);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("乙"));
        QCOMPARE(path.at(path.size() - 3)->object(), list);
        QCOMPARE(row->indexOfChild(path.last()), row->childCount() - 1);

        made->close();
        QTRY_VERIFY(!made);
        QCOMPARE(row->childCount(), 0);
    }

    // The menu key on a row of a list without row menus asks once, and the
    // request goes on up as Qt passes on one nobody answers.
    void rowWithoutMenuPassesTheRequestOn() {
        QWidget window;
        window.setContextMenuPolicy(Qt::CustomContextMenu);
        int requests = 0;
        connect(&window, &QWidget::customContextMenuRequested, this, [&requests] { ++requests; });
        auto* column = new QHBoxLayout(&window);
        auto* list = new RowListView(&window);
        QStringListModel names(QStringList{"甲", "乙"});
        list->setModel(&names);
        column->addWidget(list);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(names.index(1));
        QTest::keyClick(list, Qt::Key_Menu);
        QCOMPARE(requests, 1);
        QVERIFY(!QApplication::activePopupWidget());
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
