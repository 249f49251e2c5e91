/*
 * Opens menus in a signed-in workbench window and checks, through Qt's accessibility tree, that
 * each open menu hangs below the control it came from. Every test gets a fresh fixture whose
 * production book is written before the window exists; the window then signs in, has its recovery
 * sheet accepted and shows a page. Button menus are read by a timer that fires while the click is
 * still being handled, whereas the sidebar's row menu is read in the test itself. The product and
 * the category are made once in initTestCase, shared by the tests, and supply some of the expected
 * texts.
 */
#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/pageregistry.h"
#include "app/recoverycodesheet.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "factory/factorydeskmodel.h"
#include "factory/views/factorydesk.h"
#include "library/categorylistmodel.h"
#include "library/views/slicelibraryview.h"
#include "look/lightlook.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"
#include "support/menurequests.h"
#include "workbenchfixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QtTest>

using AsyncTest::waitFor;

namespace {

// The seeded book, the saved category and the sign-in all use this one account name, so the window
// finds the data written for it.
const QString user = QStringLiteral("ada");

// What a screen reader finds of an open menu, walking down from the window.
struct Reading {
    QList<QAccessible::Role> roles; // window to menu; empty when not found
    bool belowButton = false;       // the step before the menu is the button that opened it
    bool expanded = false;          // the button says its menu is open
    QString name;
    QStringList items;
    // The same of the first entry's submenu, opened from the keyboard.
    QList<QAccessible::Role> subRoles;
    QString subName;
    QStringList subItems;
};

// The names of the children of the interface at the end of `path`.
QStringList childNames(const QList<QAccessibleInterface*>& path) {
    QStringList names;
    // An empty path is how a menu that was not found arrives here, and last() must not be called
    // on an empty list.
    if (path.isEmpty())
        return names;
    for (int i = 0; i < path.last()->childCount(); ++i)
        names << path.last()->child(i)->text(QAccessible::Name);
    return names;
}

QList<QAccessible::Role> rolesOf(const QList<QAccessibleInterface*>& path) {
    QList<QAccessible::Role> roles;
    for (QAccessibleInterface* step : path)
        roles << step->role();
    return roles;
}

// The visible button of `page` that `label` names, by its text or its
// accessible name.
QAbstractButton* buttonNamed(QWidget* page, const QString& label) {
    // The search goes through nested children too and returns the first match. Hidden buttons are
    // passed over, so the right tab or filter has to be showing before this is called.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && (button->text() == label || button->accessibleName() == label))
            return button;
    }
    return nullptr;
}

} // namespace

// Every menu a page opens from a button reaches a screen reader while it is
// open: below its button, named, with its items, and a submenu below its
// entry with its own items; a row's menu below its row. The pages show the
// longest names operators give.
class PageMenusTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome;
    // Declared before the window, which is built from this fixture's session and services: members
    // are destroyed in reverse order, so the window goes first here just as it does in cleanup().
    std::unique_ptr<WorkbenchFixture> fixture;
    std::unique_ptr<WorkbenchWindow> window;
    PageRegistry pages = PageRegistry::standard();
    Product product;
    // Used twice: as the one material of the product's plate, and through key() as the one
    // expected entry of the filaments menu.
    MaterialUse material{QStringLiteral("1"), QStringLiteral("PLA"), QStringLiteral("ff0000"), 20};
    QUuid category;

    // Null until the window has an account workspace, so it can be polled during sign-in. page()
    // below has no such check and may be called only after openWindow().
    Workspace* workspace() const {
        return window->accountWorkspace() ? window->accountWorkspace()->workspace() : nullptr;
    }
    QWidget* page() const { return window->accountWorkspace()->workspaceView()->pageView(); }

    // A product of one printed and one bought part, made from a linked
    // slice.
    void makeProduct() {
        product.id = QUuid::createUuid();
        product.name = LongNames::name(QStringLiteral("产品"));
        ComponentAmount printed;
        printed.code = QStringLiteral("A");
        printed.quantity = 2;
        printed.name = LongNames::latin(QStringLiteral("Shade"));
        ComponentAmount bought;
        bought.code = QStringLiteral("B");
        bought.external = true;
        product.assembly = {printed, bought};
        ProductPlate plate;
        plate.number = 1;
        plate.seconds = 600;
        plate.grams = 20;
        plate.uses = std::vector<MaterialUse>{material};
        plate.output = {printed};
        // The slice gets a fresh id with plate number 1; seed() builds the plan's run from the
        // same pair, so makeProduct() must have run before it.
        product.slices = {ProductSlice{QUuid::createUuid(), {plate}}};
    }

    // The product planned once.
    void seed() {
        ProductionBook book;
        book.products = {product};
        ProductionPlan plan;
        plan.id = QUuid::createUuid();
        plan.product = product.id;
        plan.target = 4;
        plan.date = 800000000;
        plan.printer = QStringLiteral("A1-1");
        plan.runs = {ProductionRun{SlicePlateKey{product.slices.front().id, 1}, 2}};
        book.plans = {plan};
        QVERIFY(QDir().mkpath(AccountFiles(user, fixture->root()).current()));
        const QFuture<void> written = fixture->production->write(book, user);
        QVERIFY(waitFor(written));
        // Waiting only shows that the write ended; whether it ended in a failure is asked
        // separately.
        QVERIFY(!AsyncTest::failureOf(written));
    }

    void openWindow() {
        window = std::make_unique<WorkbenchWindow>(*fixture->session, fixture->services(), pages);
        window->gate()->setReduceMotion(true);
        window->resize(LongNames::windowWidth, LongNames::windowHeight);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->start();
        // start() may set off a restore of an earlier session, and signing in waits until that is
        // over.
        QTRY_VERIFY(!fixture->session->restoring());
        QVERIFY(fixture->signIn(user));
        QTRY_VERIFY(window->recoverySheet());
        // The sheet comes up after this sign-in and is accepted before the test goes on to the
        // workspace.
        window->recoverySheet()->accept();
        // The pages draw on the seeded book, so nothing is shown until production reports ready.
        // The null check comes first because the workspace may not exist yet.
        QTRY_VERIFY(workspace() && workspace()->production().ready());
    }

    // Shows `shown` as the operator leaves it before opening the menu.
    void showPage(WorkspacePage shown) {
        workspace()->setPage(shown);
        QTRY_VERIFY(page() && page()->isVisible());
        if (auto* library = qobject_cast<SliceLibraryView*>(page())) {
            // The filter is set only once the catalog has been loaded and the model is idle, so
            // that it applies to a list that already holds the category.
            QTRY_VERIFY(library->model().catalog() && !library->model().working());
            library->model().setFilter(SliceLibraryModel::Filter::inCategory(category));
        }
        if (auto* desk = qobject_cast<FactoryDesk*>(page())) {
            QTRY_VERIFY(desk->tabButton(FactoryTab::inventory));
            // buttonNamed() skips hidden buttons, so the inventory tab is brought forward before a
            // button on the desk is looked up.
            desk->tabButton(FactoryTab::inventory)->click();
        }
        AsyncTest::settle(200);
    }

    // Clicks `button` and reads the menu it opens while it is open: a push
    // or tool button holds its menu open in a loop of its own.
    Reading readMenu(QAbstractButton* button) {
        Reading reading;
        // Set before anything in the callback runs the event loop, as the submenu wait and the
        // screenshot do. Together with stopping the timer it keeps the menu from being read twice,
        // and it tells the wait at the end that a reading was taken.
        bool done = false;
        QTimer poll;
        // The callback refers to locals of this method. The timer is a local declared after them,
        // so it is destroyed first and cannot fire once they are gone.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || done)
                return;
            done = true;
            poll.stop();
            const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(window.get(), menu);
            reading.roles = rolesOf(path);
            if (!path.isEmpty()) {
                // The path runs from the window down to the menu, so the opener is the last step
                // but one: in a path of five steps the menu is at index 4 and its opener at index
                // 3.
                QAccessibleInterface* opener = path.size() >= 2 ? path.at(path.size() - 2) : nullptr;
                // Checks the link from both ends: the step above the menu must be the clicked
                // button, and that button must list the menu as its first child.
                reading.belowButton =
                    opener && opener->object() == button && opener->indexOfChild(path.last()) == 0;
                reading.expanded = opener && opener->state().expanded;
                reading.name = path.last()->text(QAccessible::Name);
                reading.items = childNames(path);
            }
            // value(0) gives null for a menu without entries, where first() would not be allowed.
            // A first entry without a submenu leaves the sub fields of the reading empty.
            if (QMenu* submenu = menu->actions().value(0) ? menu->actions().first()->menu() : nullptr) {
                // Down makes the first entry current and Right opens its submenu, the way a
                // keyboard user gets there.
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Right);
                if (!QTest::qWaitFor([submenu] { return submenu->isVisible(); }))
                    qWarning("the submenu did not open");
                const QList<QAccessibleInterface*> below = AccessibleTree::pathTo(window.get(), submenu);
                reading.subRoles = rolesOf(below);
                if (!below.isEmpty()) {
                    reading.subName = below.last()->text(QAccessible::Name);
                    reading.subItems = childNames(below);
                }
            }
            screenshot();
            // The active popup is the innermost one, so a submenu is closed before its parent.
            // Closing the last menu ends the loop the click is waiting in.
            for (QWidget* open = QApplication::activePopupWidget(); open;
                 open = QApplication::activePopupWidget())
                open->close();
        });
        // Has to start before the click: with a menu that runs its own loop, mouseClick() returns
        // only after the menu has closed, and the timer is what reads and closes it.
        poll.start(20);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Also covers a menu that appears only after the click has returned. On a timeout the
        // reading keeps its empty roles, which the caller's first check on it reports.
        if (!QTest::qWaitFor([&] { return done && !QApplication::activePopupWidget(); }))
            qWarning("the menu did not open");
        return reading;
    }

    // Does nothing unless the environment names a folder, which must already exist because save()
    // does not create it. The data row's tag goes into the file name: the row "category" gives
    // menu-category.png.
    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(200);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Window id 0 grabs the whole screen. Popups are top-level windows of their own and would
        // be missing from a grab of the workbench window alone.
        window->screen()->grabWindow(0).save(folder + QStringLiteral("/menu-") + tag +
                                             QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        // Made here and not in init(), because Qt Test runs a test's data function before init(),
        // and the rows below read the product's names.
        makeProduct();
        // The library page reaches the account's own slice library under the
        // data root; the test keeps it, with one category, in here.
        QVERIFY(dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        // Checked before the first save, so a data root that did not follow the variable stops the
        // run before a category is written elsewhere.
        QVERIFY(AccountFiles::defaultBase().startsWith(dataHome.path()));
        // No existing id is passed, so this makes a new category; the second part of the result is
        // its id, kept for the library filter and the row search.
        auto made = SliceCatalogStore::account(user).saveCategory(
            std::nullopt, LongNames::name(QStringLiteral("分类"), 60));
        QVERIFY(waitFor(made));
        QVERIFY(!AsyncTest::failureOf(made));
        category = AsyncTest::finished(made).result().second;
    }

    // Lets the store finish its work before the temporary folder is removed along with this
    // object.
    void cleanupTestCase() { SliceCatalogStore::account(user).waitForDone(); }

    void init() {
        fixture = std::make_unique<WorkbenchFixture>();
        seed();
    }

    // The window uses the fixture's session and services, so it has to go first.
    void cleanup() {
        window.reset();
        fixture.reset();
    }

    // The label is expected three times: to find the button, as the button's accessible name and
    // as the name of the open menu. An empty subItems column means that no submenu is checked.
    void menusReachTheReader_data() {
        QTest::addColumn<WorkspacePage>("shown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("subItems");
        const QStringList none;
        QTest::newRow("product actions") << WorkspacePage::Products << QStringLiteral("产品操作")
                                         << QStringList{"编辑产品", "删除产品…"} << none;
        // Named after its slice, which the library here does not hold.
        QTest::newRow("slice actions") << WorkspacePage::Products << QStringLiteral("切片操作 切片文件不可用")
                                       << QStringList{"移除关联…"} << none;
        QTest::newRow("category") << WorkspacePage::Library << QStringLiteral("编辑分类")
                                  << QStringList{"重命名分类", "移除分类"} << none;
        // The first entry is the product, and its submenu lists the two parts in assembly order.
        // The texts come from the product itself, so the long names have to arrive uncut.
        QTest::newRow("components") << WorkspacePage::Operations << QStringLiteral("选择产品组件")
                                    << QStringList{product.name}
                                    << QStringList{product.assembly[0].displayName(),
                                                   product.assembly[1].displayName()};
        QTest::newRow("filaments") << WorkspacePage::Operations << QStringLiteral("从切片选耗材")
                                   << QStringList{material.key()} << none;
        QTest::newRow("plan actions")
            << WorkspacePage::Planning << QStringLiteral("计划操作") << QStringList{"删除计划…"} << none;
    }

    void menusReachTheReader() {
        QFETCH(WorkspacePage, shown);
        QFETCH(QString, label);
        QFETCH(QStringList, items);
        QFETCH(QStringList, subItems);
        openWindow();
        showPage(shown);
        QAbstractButton* button = buttonNamed(page(), label);
        QVERIFY(button);
        // Kept across the opening and closing of the menu, so the checks at the end ask the same
        // interface whether the menu has gone.
        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(opener->role(), QAccessible::ButtonMenu);
        QCOMPARE(opener->text(QAccessible::Name), label);

        const Reading reading = readMenu(button);
        QVERIFY2(!reading.roles.isEmpty(), "the open menu is not below the window");
        QCOMPARE(reading.roles.last(), QAccessible::PopupMenu);
        QVERIFY(reading.belowButton);
        QVERIFY(reading.expanded);
        QCOMPARE(reading.name, label);
        QCOMPARE(reading.items, items);
        if (!subItems.isEmpty()) {
            QVERIFY2(!reading.subRoles.isEmpty(), "the open submenu is not below the window");
            QCOMPARE(reading.subRoles.last(), QAccessible::PopupMenu);
            // A submenu is expected to carry the text of the entry that opens it.
            QCOMPARE(reading.subName, items.first());
            QCOMPARE(reading.subItems, subItems);
        }
        // Closed, the menu is no longer below its button.
        QCOMPARE(opener->childCount(), 0);
        QVERIFY(!opener->state().expanded);
    }

    // The menu of a category row in the library's sidebar, asked for with
    // the mouse or from the keyboard, hangs below that row while it is open.
    void categoryRowMenuReachesTheReader_data() { MenuRequests::addRows(QStringLiteral("category row, ")); }

    void categoryRowMenuReachesTheReader() {
        QFETCH(QString, how);
        openWindow();
        showPage(WorkspacePage::Library);
        QListView* sidebar = qobject_cast<SliceLibraryView*>(page())->categoryList();
        QModelIndex row;
        // The row is found by the category's id and not by its position or text, so other rows in
        // the sidebar do not matter. The loop ends at the first match.
        for (int i = 0; i < sidebar->model()->rowCount() && !row.isValid(); ++i) {
            const QModelIndex candidate = sidebar->model()->index(i, 0);
            if (candidate.data(CategoryListModel::CategoryIdRole).toUuid() == category)
                row = candidate;
        }
        QVERIFY(row.isValid());
        const QString name = row.data().toString();
        // A request from the keyboard goes to the focused widget, and a widget gets focus only in
        // an active window, hence the order of activation, focus and current row.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sidebar->setFocus();
        QTRY_VERIFY(sidebar->hasFocus());
        sidebar->setCurrentIndex(row);
        // visualRect() is in viewport coordinates, so the viewport is handed over along with the
        // point.
        MenuRequests::ask(how, sidebar, sidebar->viewport(), sidebar->visualRect(row).center());
        // Unlike the button menus, this one must not block: the request returns with the menu
        // still open, and the test reads it directly.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(window.get(), menu);
        screenshot();
        // Three steps are read from the end of the path: the list, the row and the menu. A shorter
        // path would put the lookups below out of range.
        QVERIFY2(path.size() >= 3, "the open menu is not below the window");
        QCOMPARE(path.last()->role(), QAccessible::PopupMenu);
        QCOMPARE(path.last()->text(QAccessible::Name), QStringLiteral("编辑分类 ") + name);
        QCOMPARE(childNames(path), (QStringList{"重命名分类", "移除分类"}));
        QAccessibleInterface* opener = path.at(path.size() - 2);
        QCOMPARE(opener->role(), QAccessible::ListItem);
        QCOMPARE(opener->text(QAccessible::Name), name);
        QCOMPARE(path.at(path.size() - 3)->object(), sidebar);
        // Closed, the menu is no longer below its row.
        menu->close();
        // Polled, since the row may drop the menu slightly after close() returns.
        QTRY_COMPARE(opener->childCount(), 0);
    }
};

QTEST_MAIN(PageMenusTest)
#include "tst_pagemenus.moc"
