/*
 * Tests the library page as a user, a keyboard and a screen reader meet it, in a real window over
 * a temporary store. A test writes a catalogue with Window::store(), shows the window, which ends
 * when the page has read it, then sends clicks and keys and waits with settled() before it looks
 * at the result. The rows' buttons are painted and are no widgets, so their places come from the
 * delegate and their names from the accessibility interface. Focus and key tests need an active
 * window, which is why they wait for it and activate it again after a menu has closed. Another
 * group uses very long names at the smallest window size to see that nothing is cut off or pushed
 * outside.
 */
#include "library/categorylistmodel.h"
#include "library/slicelistmodel.h"
#include "library/views/librarysheets.h"
#include "library/views/slicelibraryview.h"
#include "library/views/slicerowdelegate.h"
#include "libraryfixture.h"
#include "look/elidedlabel.h"
#include "look/filedialogs.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"
#include "look/rowlistview.h"
#include "support/accessibletree.h"
#include "support/longnames.h"
#include "support/paintedtext.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using LibraryFixture::slice;

namespace {

// Makes a preview picture: a rounded shape in one colour, 4 pixels in from the edges, with the
// rest transparent so that the row's background shows through.
QByteArray png(const QColor& colour, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4), 10, 10);
    // The painter has to finish before the image is saved, since it still holds the image as its
    // device.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The page over a temporary store, in a window of its own.
struct Window {
    // Declared before the window, so it is destroyed after it and the store outlives the view that
    // uses it.
    LibraryFixture::Page page; // only its folder and store are used
    QWidget window;
    // The window owns the view as its parent, so this pointer is never deleted here.
    SliceLibraryView* view = new SliceLibraryView(QStringLiteral("tester"), &window);

    Window() {
        // Hands the page the temporary store for any name it asks for. This has to be in place
        // before the first read, so it happens here and not in the tests.
        view->model().setStoreAccessor([this](const QString&) -> SliceCatalogStore& { return *page.store; });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1180, 760);
    }
    // Returns true once the page is idle again. A library written with store() before this call is
    // then on show; one written later needs a reread.
    bool show() {
        window.show();
        window.activateWindow();
        return settled();
    }
    // Returns false when the wait runs out, so calls belong inside QVERIFY. It suits any operation
    // that marks the model as working within the call that starts it.
    bool settled() {
        return LibraryFixture::waitUntil([this] { return !view->model().working(); });
    }
    // Writes the index file directly, past the model, so a page already on show does not notice
    // it.
    void store(const SliceCatalog& catalog) {
        QDir().mkpath(page.root);
        FileHelpers::writeAtomically(page.root + "/index.json", catalog.encoded());
    }
    // Stores and returns a library of three slices, one of them in the
    // category "盒子".
    SliceCatalog storeBoxes() {
        // The sidebar counts that follow from this library are 3 in all, 1 in "盒子" and 2 without
        // category.
        const QUuid boxes = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "盒子"}};
        catalog.entries = {slice("a.3mf", 1, 0, "PLA", boxes), slice("b.3mf"), slice("c.3mf")};
        store(catalog);
        return catalog;
    }
    // Clicks the "…" button of a slice row, which opens its menu.
    void clickActions(int row) {
        // The button is only painted, so there is no widget to click. The delegate gives its
        // rectangle for the row, and the click goes to the viewport at its centre.
        QListView* list = view->sliceList();
        const QModelIndex index = list->model()->index(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          view->rowDelegate()
                              ->partRect(SliceRowDelegate::Part::Actions, list->visualRect(index), index)
                              .center());
    }
};

} // namespace

// The helpers stand above the slots section on purpose: QtTest runs private slots as tests, and
// these are only called by them.
class LibraryViewTest : public QObject {
    Q_OBJECT

    void longNames() {
        // Rows shared by the two tests on long names. One name can be broken between characters,
        // the other is a single Latin run without a break, so wrapping alone cannot make it fit.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese with Latin runs")
            << LongNames::name(QStringLiteral("分类"), 60) << LongNames::name(QStringLiteral("切片"), 160);
        QTest::newRow("Latin without a break") << LongNames::latin(QStringLiteral("Category"), 60)
                                               << LongNames::latin(QStringLiteral("Slice"), 200);
    }

    // The page at the smallest window after its one slice, named `name`,
    // moved into the category named `category`.
    static bool showMoved(Window& w, const QString& category, const QString& name) {
        const QUuid id = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{id, category}};
        // One plate, 1530 seconds and PLA, the facts that rowKeepsItsFacts looks for at the end of
        // the line.
        catalog.entries = {slice(name + ".gcode.3mf", 1, 1530, "PLA")};
        w.store(catalog);
        w.window.resize(LongNames::windowWidth, LongNames::pageHeight);
        // Being no slot, this cannot use QVERIFY to end the test, so a failure is passed back for
        // the caller to check.
        if (!w.show())
            return false;
        // The entry comes from the model's own catalogue, which exists only after show() has read
        // the library.
        w.view->model().move(w.view->model().catalog()->entries[0], id);
        return w.settled();
    }

private Q_SLOTS:
    // An empty library offers the import button and says the category is empty; as soon as the
    // search field holds anything, the text speaks of the search and the button goes.
    void emptyLibrary() {
        Window w;
        QVERIFY(w.show());
        QVERIFY(w.view->emptyText()->isVisible());
        QCOMPARE(w.view->emptyText()->text(), QStringLiteral("此分类还没有切片"));
        QVERIFY(w.view->emptyImportButton()->isVisible());
        QVERIFY(w.view->emptyImportButton()->isEnabled());
        QCOMPARE(w.view->queueButton()->text(), QStringLiteral("打印队列"));
        // The two rows are "全部切片" and "未分类", which stand there without any category.
        QCOMPARE(w.view->categoryList()->model()->rowCount(), 2);
        QVERIFY(!w.view->statusText()->isVisible());

        // A query of blanks: nothing is filtered, but the empty state speaks of the search.
        w.view->searchField()->setFocus();
        // Typed as keys and not set on the model, so the way from the field to the query is tested
        // too. The blanks reach the query uncut.
        QTest::keyClicks(w.view->searchField(), "  ");
        QCOMPARE(w.view->model().query(), QString("  "));
        QCOMPARE(w.view->emptyText()->text(), QStringLiteral("没有匹配的切片"));
        QVERIFY(!w.view->emptyImportButton()->isVisible());

        // With nothing queued the button carries its plain name; a count replaces the text and
        // adds the number.
        w.view->setQueueCount(3);
        QCOMPARE(w.view->queueButton()->text(), QStringLiteral("查看待选 3"));
    }

    // A library that cannot be read offers a reread, and a later good read brings the rows.
    void rereadAfterAFailedRead() {
        Window w;
        QDir().mkpath(w.page.root);
        // An array is valid JSON but cannot be read as a library, so the read fails with a message
        // and not for want of a file.
        FileHelpers::writeAtomically(w.page.root + "/index.json", "[]");
        QVERIFY(w.show());
        QVERIFY(w.view->rereadButton()->isVisible());
        const QString message = w.view->model().feedback();
        QVERIFY(!message.isEmpty());
        QCOMPARE(w.view->statusText()->text(), message);

        SliceCatalog catalog;
        catalog.entries = {slice("盒子.3mf", 2, 3600)};
        w.store(catalog);
        // Collects the status during the work. The comparison with exactly two strings also shows
        // that the page went to work only once.
        QStringList statusWhileWorking;
        connect(&w.view->model(), &SliceLibraryModel::workingChanged, this, [&] {
            if (w.view->model().working())
                statusWhileWorking << w.view->statusText()->text()
                                   << (w.view->statusIndicator()->isVisible() ? "indicator" : "none");
        });
        QTest::mouseClick(w.view->rereadButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QCOMPARE(statusWhileWorking, (QStringList{"正在处理切片库…", "indicator"}));
        QVERIFY(w.view->sliceList()->isVisible());
        QCOMPARE(w.view->sliceList()->model()->rowCount(), 1);
        // The message of the failed read is back after the good one: while the page works its text
        // only covers the feedback, and a read does not clear it.
        QCOMPARE(w.view->statusText()->text(), message);
    }

    // Two empty folders produce two failure lines, which the sheet behind the details button shows
    // in full.
    void importDetailsSheet() {
        Window w;
        QVERIFY(w.show());
        const QString in = w.page.dir.path() + "/in";
        QDir().mkpath(in + "/空文件夹");
        QDir().mkpath(in + "/另一个");
        // Filled only when the working signal arrives, so comparing it with false proves both the
        // signal and the disabled button.
        std::optional<bool> importableWhileWorking;
        connect(&w.view->model(), &SliceLibraryModel::workingChanged, this, [&] {
            if (w.view->model().working())
                importableWhileWorking = w.view->emptyImportButton()->isEnabled();
        });
        w.view->model().startImport(
            {QUrl::fromLocalFile(in + "/空文件夹"), QUrl::fromLocalFile(in + "/另一个")}, true);
        QVERIFY(w.settled());
        QCOMPARE(importableWhileWorking, std::optional(false));
        QVERIFY(w.view->detailsButton()->isVisible());
        QTest::mouseClick(w.view->detailsButton(), Qt::LeftButton);
        ImportDetailsSheet* sheet = w.view->detailsSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The lines stand in the order in which the folders were given, with an empty line between
        // them.
        QCOMPARE(sheet->details()->text(),
                 QStringLiteral("空文件夹 · 文件夹里没有 3MF 文件。\n\n另一个 · 文件夹里没有 3MF 文件。"));
        // Any control reached by Tab but lacking an accessible name would be listed here, so an
        // empty list is the goal.
        QCOMPARE(AccessibleTree::unnamedTabStops(sheet), QStringList());
        // Escape goes to the sheet only if it has the focus, so it is activated and focused first.
        sheet->activateWindow();
        sheet->setFocus();
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(LibraryFixture::waitUntil([&] { return !w.view->model().showFailures(); }));
        // The sheet may be deleted or merely hidden by now; both count as closed.
        QVERIFY(!w.view->detailsSheet() || !w.view->detailsSheet()->isVisible());
    }

    // Presses the painted parts of a row by mouse: add, up arrow and name.
    void rowButtons() {
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf", 2), slice("乙.3mf", 2)};
        w.store(catalog);
        QVERIFY(w.show());
        QSignalSpy added(w.view, &SliceLibraryView::addRequested);
        QListView* list = w.view->sliceList();
        SliceRowDelegate* rows = w.view->rowDelegate();
        const QModelIndex second = list->model()->index(1, 0);
        const QRect row = list->visualRect(second);

        // The row's rectangle was taken once above and stays right, because the window is not
        // resized and the second row keeps its place.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          rows->partRect(SliceRowDelegate::Part::Add, row, second).center());
        QCOMPARE(added.size(), 1);
        // The signal carries the slice itself; its id shows that the second row was meant and not
        // the current one.
        QCOMPARE(added.first().first().value<SavedSlice>().id, catalog.entries[1].id);

        // While the window adds, every add button is disabled.
        w.view->setAdding(catalog.entries[1].id);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          rows->partRect(SliceRowDelegate::Part::Add, row, second).center());
        QCOMPARE(added.size(), 1);

        // The second row's up arrow moves it to the top.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          rows->partRect(SliceRowDelegate::Part::Up, row, second).center());
        // Adding is still under way here, yet the arrow works: it blocks the add buttons, not the
        // order.
        QVERIFY(w.settled());
        QCOMPARE(w.view->model().filtered().front().name(), QString("乙"));

        // A double click on the name opens the rename sheet; Escape closes it.
        const QModelIndex first = list->model()->index(0, 0);
        const QPoint name =
            rows->partRect(SliceRowDelegate::Part::Name, list->visualRect(first), first).center();
        // As a window system delivers it: a click, then the double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, name);
        // The row has changed places by now, which is why the sheet has to open with "乙" for row
        // 0.
        LibraryEditorSheet* sheet = w.view->editorSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), QString("乙"));
        QVERIFY(sheet->saveButton()->isEnabled());
        // The old name is fine and Save is on; a single blank turns it off.
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), " ");
        QVERIFY(!sheet->saveButton()->isEnabled());
        QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
        QVERIFY(!w.view->model().draft());
    }

    // The menu of a pinned slice that sits in a category: rename, unpin, then the places it can
    // move to.
    void sliceMenu() {
        Window w;
        const QUuid tools = QUuid::createUuid();
        SliceCatalog catalog;
        // The name holds an ampersand, which a menu takes as the mark of a shortcut key. It has to
        // be doubled in the action's text to be shown as one.
        catalog.categories = {{tools, "工具 & 配件"}, {QUuid::createUuid(), "样品"}};
        catalog.entries = {slice("扳手.3mf", 1, 0, "PLA", tools, true)};
        w.store(catalog);
        QVERIFY(w.show());
        w.clickActions(0);
        auto* menu = w.view->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());
        QStringList texts;
        QList<bool> enabled;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            enabled << action->isEnabled();
        }
        QCOMPARE(texts, (QStringList{"重命名", "取消置顶", "", "未分类", "工具 && 配件", "样品"}));
        // The empty text is the separator. Only "工具 & 配件" is off, because the slice is there
        // already.
        QCOMPARE(enabled, (QList<bool>{true, true, true, true, false, true}));

        // Action 3 is "未分类", after rename, unpin and the separator.
        menu->actions().at(3)->trigger();
        menu->close();
        QVERIFY(w.settled());
        QCOMPARE(w.view->model().feedback(), QStringLiteral("已将「扳手」移到「未分类」"));
        // Moving out of the category took the pin along with it.
        QVERIFY(!w.view->model().catalog()->entries[0].isPinned());
    }

    // A long category name leaves the slice menu narrow: the entry is cut
    // and carries the whole name as its tooltip.
    void sliceMenuKeepsLongCategoriesNarrow() {
        // The category name is long enough to make the menu wider than the page if it were shown
        // whole.
        Window w;
        const QString name = LongNames::name(QStringLiteral("分类"), 60);
        const QUuid category = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{category, name}};
        catalog.entries = {slice("扳手.3mf")};
        w.store(catalog);
        w.window.resize(LongNames::windowWidth, LongNames::pageHeight);
        QVERIFY(w.show());
        w.clickActions(0);
        auto* menu = w.view->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());
        QVERIFY2(menu->width() <= 420, qPrintable(QString::number(menu->width())));
        QAction* entry = menu->actions().back();
        // The text carries the ellipsis itself, so the entry was cut before it reached the menu.
        QVERIFY(entry->text().contains(QChar(0x2026)));
        QCOMPARE(entry->toolTip(), name);
        // A QMenu does not show the tooltips of its actions by default, so it is not enough that
        // the action has one.
        QVERIFY(menu->toolTipsVisible());
        // The cut text must not be what the move goes by: the slice has to arrive in the category
        // with the full name.
        entry->trigger();
        menu->close();
        QVERIFY(w.settled());
        QCOMPARE(w.view->model().catalog()->entries[0].categoryID, std::optional<QUuid>(category));
    }

    // Each painted row is an item of the list and each painted button a
    // button of its row, named as its tooltip says plus the slice's name;
    // the keyboard walks and presses them.
    void rowsForKeyboardAndAssistiveTechnology() {
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf", 2), slice("乙.3mf", 2),
                           slice("丙.3mf", 1, 0, "PLA", std::nullopt, true)};
        w.store(catalog);
        QVERIFY(w.show());
        // Key focus and the focused state mean something only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QSignalSpy added(w.view, &SliceLibraryView::addRequested);
        // The cast gives access to focusedControl(), which a plain QListView does not have. It
        // also fails the test early if the view is of another type.
        auto* list = qobject_cast<RowListView*>(w.view->sliceList());
        QVERIFY(list);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 3); // 丙 (pinned), 甲, 乙
        QAccessibleInterface* pinned = iface->child(0);
        QCOMPARE(pinned->text(QAccessible::Name), QString("丙"));
        // The pin and the four buttons. An unpinned row has only the four, so a button's index
        // depends on the pin.
        QCOMPARE(pinned->childCount(), 5);
        QCOMPARE(pinned->child(0)->role(), QAccessible::Graphic);
        QCOMPARE(pinned->child(0)->text(QAccessible::Name), QString("已置顶"));

        QAccessibleInterface* row = iface->child(2);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QString("乙"));
        QCOMPARE(row->text(QAccessible::Description), w.view->model().itemDetail(catalog.entries[1]));
        QCOMPARE(iface->indexOfChild(row), 2);
        QStringList names;
        QList<QAccessible::Role> roles;
        QList<bool> enabled;
        // Besides collecting names, roles and states this checks that indexOfChild() and parent()
        // agree with child(), since a reader walks the tree in both directions.
        for (int i = 0; i < row->childCount(); ++i) {
            names << row->child(i)->text(QAccessible::Name);
            roles << row->child(i)->role();
            enabled << !row->child(i)->state().disabled;
            QCOMPARE(row->indexOfChild(row->child(i)), i);
            QCOMPARE(row->child(i)->parent(), row);
        }
        QCOMPARE(names, (QStringList{"上移切片 乙", "下移切片 乙", "编辑切片 乙", "加入待选 乙"}));
        QCOMPARE(roles, (QList<QAccessible::Role>{QAccessible::Button, QAccessible::Button,
                                                  QAccessible::ButtonMenu, QAccessible::Button}));
        // "乙" is the last row, so its down arrow is off; it can go up because "甲" above it is
        // unpinned as well.
        QCOMPARE(enabled, (QList<bool>{true, false, true, true}));
        const QRect addRect = list->visualRect(list->model()->index(2, 0));
        // Accessible rectangles are in screen coordinates, so the painted button's centre is
        // mapped from the viewport before the two are compared.
        QCOMPARE(row->child(3)->rect().center(),
                 list->viewport()->mapToGlobal(
                     w.view->rowDelegate()
                         ->partRect(SliceRowDelegate::Part::Add, addRect, list->model()->index(2, 0))
                         .center()));

        // The press action does what a click does; a disabled button does nothing.
        row->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().first().value<SavedSlice>().id, catalog.entries[1].id);
        // Child 1 is the down arrow, which is off. The order after the press shows that the action
        // went nowhere.
        row->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(w.settled());
        QCOMPARE(w.view->model().filtered().back().name(), QString("乙"));

        // Keyboard: Down moves between rows, Right and Tab into the row's
        // buttons past the disabled ones, Enter presses.
        list->setFocus();
        QVERIFY(list->hasFocus());
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 2);
        // -1 means that the row itself has the focus and none of its buttons.
        QCOMPARE(list->focusedControl(), -1);
        QCOMPARE(iface->focusChild(), iface->child(2));
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(list->focusedControl(), 0);
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QString("上移切片 乙"));
        QVERIFY(iface->focusChild()->state().focused);
        QTest::keyClick(list, Qt::Key_Tab);
        // From the up arrow, 0, Tab skips the disabled 1 and stops at the menu button, 2.
        QCOMPARE(list->focusedControl(), 2); // the down arrow of the last row is off
        QTest::keyClick(list, Qt::Key_Return);
        // The pointer turns null when the menu is deleted, which is how the wait below sees that
        // it has gone.
        QPointer<QMenu> menu = w.view->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->accessibleName(), QString("编辑切片 乙"));
        QVERIFY(QAccessible::queryAccessibleInterface(menu));
        menu->close();
        // Offscreen, the closed menu's window takes the activation along.
        QTRY_VERIFY(!menu);
        // Without the window being active again, the keys that follow would not find the list
        // focused.
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        list->setFocus();
        QVERIFY(list->hasFocus());
        // The way back skips the disabled down arrow too, from 2 to 0.
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(list->focusedControl(), 0);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w.settled());
        // "乙" went from row 2 to row 1, above "甲" but below the pinned "丙".
        QCOMPARE(w.view->model().filtered()[1].name(), QString("乙"));
        // The current row went along with its slice.
        QCOMPARE(list->currentIndex().data(SliceListModel::NameRole).toString(), QString("乙"));

        // Past the row's last button Tab leaves the list; Backtab comes back
        // to the last button.
        QVERIFY(list->hasFocus());
        // "乙" is now the first unpinned row with "甲" below it, so its down arrow is on and Tab
        // stops there: 1, 2, 3.
        QTest::keyClick(list, Qt::Key_Tab); // down
        QTest::keyClick(list, Qt::Key_Tab); // actions
        QTest::keyClick(list, Qt::Key_Tab); // add
        QCOMPARE(list->focusedControl(), 3);
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        // Sent to whichever widget got the focus, so the test does not depend on which one follows
        // the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->focusedControl(), 3);
        // Space presses a button just as Enter does; this is the second request after the one by
        // the press action.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(added.size(), 2);
    }

    // A row's menu hangs below the button that opened it, whether a click
    // or the keyboard opened it, so a screen reader walking down from the
    // window finds it and its items.
    void sliceMenuInTheAccessibilityTree_data() {
        // The two ways to open the menu run through the same checks, because a click does not
        // leave the focus where the keyboard does.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("click") << false;
        QTest::newRow("keyboard") << true;
    }

    void sliceMenuInTheAccessibilityTree() {
        QFETCH(bool, keyboard);
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf"), slice("乙.3mf")};
        w.store(catalog);
        QVERIFY(w.show());
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* list = qobject_cast<RowListView*>(w.view->sliceList());
        const QModelIndex second = list->model()->index(1, 0);
        if (keyboard) {
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
            list->setCurrentIndex(second);
            // In an unpinned row the controls are up 0, down 1, menu 2 and add 3.
            list->setFocusedControl(2);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            w.clickActions(1);
        }
        QPointer<QMenu> menu = w.view->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());

        // Walks from the window down to the menu, as a reader would. An empty path means the menu
        // cannot be reached that way.
        const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(&w.window, menu);
        QVERIFY2(!path.isEmpty(), "the open menu is not below the window");
        QAccessibleInterface* found = path.last();
        QCOMPARE(found->role(), QAccessible::PopupMenu);
        QCOMPARE(found->text(QAccessible::Name), QString("编辑切片 乙"));
        QVERIFY(found->childCount() > 0);
        QCOMPARE(found->child(0)->text(QAccessible::Name), QString("重命名"));
        // The element before the last in the path is the menu's parent, which has to be the button
        // that opened it and not the list or the window.
        QAccessibleInterface* button = path.at(path.size() - 2);
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        QCOMPARE(button->text(QAccessible::Name), QString("编辑切片 乙"));
        QCOMPARE(button->indexOfChild(found), 0);
        QVERIFY(button->state().expanded);

        menu->close();
        // The menu is deleted only after its close has been handled, so this waits instead of
        // asking at once.
        QTRY_VERIFY(!menu);
        // The button's interface outlives the menu and must drop the child, otherwise a reader
        // would be led to a menu that is gone.
        QCOMPARE(button->childCount(), 0);
        QVERIFY(!button->state().expanded);
    }

    // After the window shrinks, the rows and their buttons say where they
    // are drawn now, inside the window, without waiting for the page to
    // change; the reader keeps the objects it already holds.
    void rowsFollowTheWindowsSize() {
        // Three rows, one of them pinned, so both row layouts are measured.
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf"), slice("乙.3mf"),
                           slice("丙.3mf", 1, 0, "PLA", std::nullopt, true)};
        w.store(catalog);
        QVERIFY(w.show());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto* list = qobject_cast<RowListView*>(w.view->sliceList());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        // Taken once and used again after the resize. New lookups would hide rows that still
        // report their old place.
        QList<QAccessibleInterface*> rows;
        for (int i = 0; i < iface->childCount(); ++i)
            rows << iface->child(i);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first()->rect().width(), list->viewport()->width());

        // Returns a list of texts and not a bool, so a failed comparison names the rows and
        // buttons that are out of place and tells how wide a row claims to be.
        const auto misplaced = [&] {
            // The visible part of the list in screen coordinates, worked out on each call because
            // the resize changes it.
            const QRect shown(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
            QStringList wrong;
            for (QAccessibleInterface* row : std::as_const(rows)) {
                if (!shown.contains(row->rect()))
                    wrong << QStringLiteral("row %1: %2 wide")
                                 .arg(row->text(QAccessible::Name))
                                 .arg(row->rect().width());
                for (int i = 0; i < row->childCount(); ++i) {
                    QAccessibleInterface* control = row->child(i);
                    if (!shown.contains(control->rect()) || control->state().offscreen)
                        wrong << QStringLiteral("%1 outside").arg(control->text(QAccessible::Name));
                }
            }
            return wrong;
        };
        QCOMPARE(misplaced(), QStringList());
        w.window.resize(LongNames::windowWidth, LongNames::windowHeight);
        // The window system may apply the new size later than the call, so both the size and the
        // places are polled.
        QTRY_COMPARE(w.window.width(), LongNames::windowWidth);
        QTRY_COMPARE(misplaced(), QStringList());
        // Lying inside the window is not enough: a row also has to span the whole width of the
        // list.
        QCOMPARE(rows.first()->rect().width(), list->viewport()->width());
    }

    // Up and Down keep the focus on the same action of the next row: a
    // pinned row has one control more (its pin) than the others, so the
    // same position there is another button. Where the next row cannot do
    // that action the row itself takes the focus.
    void keyboardFocusKeepsTheAction_data() {
        // Controls are given by accessible name and not by position, because the position of the
        // same action differs between pinned and unpinned rows.
        QTest::addColumn<int>("fromRow");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<QString>("focused"); // empty: the row itself
        // Rows: 丙, 丁 (pinned), 甲, 乙.
        QTest::newRow("up button, pinned to unpinned") << 1 << "上移切片 丁" << int(Qt::Key_Down) << 2 << "";
        // "丁" is the last pinned row and cannot go down, so the row takes the focus. In the case
        // above it is "甲", the first unpinned row, that cannot go up.
        QTest::newRow("down button, unpinned to pinned") << 2 << "下移切片 甲" << int(Qt::Key_Up) << 1 << "";
        // The add button is control 3 in "甲" but 4 in "丁". Keeping the position would land on the
        // menu button.
        QTest::newRow("add button, unpinned to pinned")
            << 2 << "加入待选 甲" << int(Qt::Key_Up) << 1 << "加入待选 丁";
        // The other way round: the menu button is control 3 in "丁" and 2 in "甲", where position 3
        // would be the add button.
        QTest::newRow("menu button, pinned to unpinned")
            << 1 << "编辑切片 丁" << int(Qt::Key_Down) << 2 << "编辑切片 甲";
        // No pin is involved here, but "乙" is the last row and its down arrow is off.
        QTest::newRow("down button, between unpinned rows")
            << 2 << "下移切片 甲" << int(Qt::Key_Down) << 3 << "";
    }

    void keyboardFocusKeepsTheAction() {
        QFETCH(int, fromRow);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, toRow);
        QFETCH(QString, focused);
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf"), slice("乙.3mf"), slice("丙.3mf", 1, 0, "PLA", std::nullopt, true),
                           slice("丁.3mf", 1, 0, "PLA", std::nullopt, true)};
        w.store(catalog);
        QVERIFY(w.show());
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QSignalSpy added(w.view, &SliceLibraryView::addRequested);
        auto* list = qobject_cast<RowListView*>(w.view->sliceList());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        // The order of the names on show. It is read before and after, so an arrow pressed by
        // mistake would be noticed.
        const auto order = [&] {
            QStringList names;
            for (const SavedSlice& entry : w.view->model().filtered())
                names << entry.name();
            return names;
        };
        QCOMPARE(order(), (QStringList{"丙", "丁", "甲", "乙"}));

        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(list->model()->index(fromRow, 0));
        QAccessibleInterface* row = iface->child(fromRow);
        // Looks for the control by name. -1 stays if the row has none of that name, and the check
        // below then stops the test before a wrong button is focused.
        int start = -1;
        for (int i = 0; i < row->childCount(); ++i) {
            if (row->child(i)->text(QAccessible::Name) == control)
                start = i;
        }
        QVERIFY(start >= 0);
        list->setFocusedControl(start);
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), control);

        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->currentIndex().row(), toRow);
        // An empty expectation stands for the row itself, which is control -1 and the row's own
        // interface as the focus child.
        if (focused.isEmpty()) {
            QCOMPARE(list->focusedControl(), -1);
            QCOMPARE(iface->focusChild(), iface->child(toRow));
        } else {
            QCOMPARE(iface->focusChild()->text(QAccessible::Name), focused);
        }

        // Enter does what the focused button says, or nothing on the row.
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w.settled());
        // In none of the cases does the focus end on an arrow, so Enter must never change the
        // order.
        QCOMPARE(order(), (QStringList{"丙", "丁", "甲", "乙"}));
        // Without a menu the pointer is null and the expression below is false, as expected for
        // the cases not on the menu button.
        QMenu* menu = w.view->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(menu && menu->isVisible(), focused.startsWith(QStringLiteral("编辑切片")));
        QCOMPARE(added.size(), focused.startsWith(QStringLiteral("加入待选")) ? 1 : 0);
        if (menu)
            menu->close();
    }

    // Pinning a slice from its menu gives its row the pin before the
    // buttons; the focus stays on the menu button, not on whatever took its
    // place.
    void keyboardFocusStaysWithItsActionWhenTheRowChanges() {
        // "乙" starts as the second of two unpinned rows and moves to the top when it is pinned, so
        // both its row and the index of its buttons change.
        Window w;
        SliceCatalog catalog;
        catalog.entries = {slice("甲.3mf"), slice("乙.3mf")};
        w.store(catalog);
        QVERIFY(w.show());
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* list = qobject_cast<RowListView*>(w.view->sliceList());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(list->model()->index(1, 0));
        // Control 2 is the menu button while the row has no pin; with the pin in front the same
        // button becomes 3.
        list->setFocusedControl(2);
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QString("编辑切片 乙"));
        QTest::keyClick(list, Qt::Key_Return);
        QPointer<QMenu> menu = w.view->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(menu && menu->isVisible());
        // Action 1 follows rename and pins or unpins; its text tells which of the two it will do.
        QAction* pin = menu->actions().at(1);
        QCOMPARE(pin->text(), QString("置顶"));
        pin->trigger();
        menu->close();
        QVERIFY(w.settled());
        QTRY_VERIFY(!menu);
        // The current index went with the slice from row 1 to row 0 and did not stay on the second
        // row.
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->currentIndex().data(SliceListModel::PinnedRole).toBool());
        QCOMPARE(iface->child(0)->childCount(), 5);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Compared by name: had the list kept the index 2, the focus would now be on the down
        // arrow.
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QString("编辑切片 乙"));
        QTest::keyClick(list, Qt::Key_Return);
        menu = w.view->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(menu && menu->isVisible());
        // The reopened menu belongs to the same slice, which is pinned by now, so the entry offers
        // the opposite.
        QCOMPARE(menu->actions().at(1)->text(), QString("取消置顶"));
        menu->close();
    }

    // Filters by mouse and keyboard in the sidebar, then looks at the two file dialogs and imports
    // two folders through the second.
    void sidebarAndPanels() {
        Window w;
        const SliceCatalog catalog = w.storeBoxes();
        const QUuid boxes = catalog.categories.front().id;
        QVERIFY(w.show());
        QListView* sidebar = w.view->categoryList();
        QCOMPARE(sidebar->model()->rowCount(), 3);
        QCOMPARE(sidebar->model()->index(2, 0).data().toString(), QStringLiteral("未分类"));
        // The slices b and c have no category.
        QCOMPARE(sidebar->model()->index(2, 0).data(CategoryListModel::CountRole).toInt(), 2);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                          sidebar->visualRect(sidebar->model()->index(1, 0)).center());
        QCOMPARE(w.view->model().filter(), SliceLibraryModel::Filter::inCategory(boxes));
        QCOMPARE(w.view->sliceList()->model()->rowCount(), 1);
        // Return and Space show the current row's slices too.
        sidebar->setFocus();
        QTRY_VERIFY(sidebar->hasFocus());
        // Moves only the current row by code; the key that follows has to make it the filter.
        sidebar->setCurrentIndex(sidebar->model()->index(2, 0));
        QTest::keyClick(sidebar, Qt::Key_Return);
        QCOMPARE(w.view->model().filter(), SliceLibraryModel::Filter::unclassified());
        sidebar->setCurrentIndex(sidebar->model()->index(0, 0));
        QTest::keyClick(sidebar, Qt::Key_Space);
        QCOMPARE(w.view->model().filter(), SliceLibraryModel::Filter::all());

        // Ctrl+O: files, with a 3MF filter in any case; "导入分类": several folders.
        QTest::keyClick(&w.window, Qt::Key_O, Qt::ControlModifier);
        auto* files = w.window.findChild<QFileDialog*>();
        QVERIFY(files && files->isVisible());
        QCOMPARE(files->windowTitle(), QStringLiteral("选择已有切片"));
        QCOMPARE(files->labelText(QFileDialog::Accept), QStringLiteral("导入"));
        QCOMPARE(files->fileMode(), QFileDialog::ExistingFiles);
        // The proxy does the filtering in the dialog, which also shows that Qt's own dialog is in
        // use, since a native one has no proxy model to offer.
        QVERIFY(qobject_cast<FileListProxy*>(files->proxyModel()));
        QVERIFY(files->nameFilters().join(' ').contains("*.3MF"));
        files->reject();
        // Waits until the first dialog is deleted, so that no later search can find it in place of
        // the new one.
        QVERIFY(LibraryFixture::waitUntil([&] { return !w.window.findChild<QFileDialog*>(); }));
        QVERIFY(!w.view->model().working());

        QFileDialog* folders = w.view->openImport(true);
        QVERIFY(folders);
        QCOMPARE(folders->windowTitle(), QStringLiteral("选择切片分类文件夹"));
        // In this mode a QFileDialog lets the user choose a single folder. The selection mode of
        // its views has to be widened for several, which the loop below checks.
        QCOMPARE(folders->fileMode(), QFileDialog::Directory);
        QVERIFY(qobject_cast<FileListProxy*>(folders->proxyModel()));
        const auto views = folders->findChildren<QAbstractItemView*>();
        QVERIFY(!views.isEmpty());
        for (QAbstractItemView* view : views)
            QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);

        // Two folders chosen at once are imported together.
        const QString in = w.page.dir.path() + "/in";
        QDir().mkpath(in + "/甲");
        QDir().mkpath(in + "/乙");
        folders->setDirectory(in);
        // The object name Qt gives the list inside its own file dialog.
        auto* listing = folders->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(listing);
        // The dialog reads the folder in the background; selecting before both rows are there
        // would choose too few.
        QVERIFY(
            LibraryFixture::waitUntil([&] { return listing->model()->rowCount(listing->rootIndex()) == 2; }));
        listing->selectAll();
        QCOMPARE(folders->selectedUrls().size(), 2);
        // accept() is protected in QFileDialog, so it is called by name as a slot.
        QMetaObject::invokeMethod(folders, "accept"); // as the "导入" button does
        QVERIFY(w.settled());
        // Both folders are empty, so they show up as two rejected items, which is enough to tell
        // that both were handed over.
        QCOMPARE(w.view->model().feedback(), QStringLiteral("导入 0 份，跳过 0 份重复和 2 份不可导入文件"));
        QCOMPARE(w.view->model().failures().size(), 2);
    }

    // Assistive technology reads each sidebar row's count with its name, and
    // the name field of the category sheet, whose only labels are the sheet's
    // title and the placeholder, is named.
    void sidebarCountsAndSheetFieldAreRead() {
        Window w;
        const SliceCatalog catalog = w.storeBoxes();
        QVERIFY(w.show());
        QAccessibleInterface* sidebar = QAccessible::queryAccessibleInterface(w.view->categoryList());
        QStringList rows;
        // Joins name and description with a bar, so one comparison checks both for all rows. The
        // selected row adds its state to the count.
        for (int row = 0; row < sidebar->childCount(); ++row)
            rows.append(sidebar->child(row)->text(QAccessible::Name) + QLatin1Char('|') +
                        sidebar->child(row)->text(QAccessible::Description));
        QCOMPARE(rows, (QStringList{"全部切片|3 份切片，已选中", "盒子|1 份切片", "未分类|2 份切片"}));

        w.view->model().startEdit(std::nullopt);
        LibraryEditorSheet* sheet = w.view->editorSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("新建分类"));
        // The field has no label beside it, so its accessible name has to be the same text as its
        // placeholder.
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet->nameField())->text(QAccessible::Name),
                 QStringLiteral("分类名称"));
        // The first sheet is closed before the second opens, so the field asked below belongs to
        // the slice's sheet.
        w.view->model().cancelEdit();
        w.view->model().startSliceEdit(catalog.entries.front());
        QVERIFY(w.view->editorSheet());
        QCOMPARE(QAccessible::queryAccessibleInterface(w.view->editorSheet()->nameField())
                     ->text(QAccessible::Name),
                 QStringLiteral("切片名称"));
        w.view->model().cancelEdit();
    }

    // A text set by a screen reader or a voice tool, not typed, is what the
    // page keeps: the renamed slice's and the new category's name, and the
    // search.
    void textSetByAssistiveTechnologyIsKept_data() {
        // "field" chooses what is filled in, and "editable" is handed to
        // AccessibleTree::setText(). Renaming a slice runs with both values.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("editable");
        QTest::newRow("slice rename") << "slice" << false;
        QTest::newRow("slice rename, edited") << "slice" << true;
        QTest::newRow("new category") << "category" << false;
        QTest::newRow("search") << "search" << true;
    }

    void textSetByAssistiveTechnologyIsKept() {
        QFETCH(QString, field);
        QFETCH(bool, editable);
        Window w;
        const SliceCatalog catalog = w.storeBoxes();
        QVERIFY(w.show());
        const QString text = QStringLiteral("新盒子");
        // The search has no sheet and no save: the text has to reach the query at once, so this
        // case ends here.
        if (field == QStringLiteral("search")) {
            QVERIFY(AccessibleTree::setText(w.view->searchField(), QStringLiteral("b"), editable));
            QCOMPARE(w.view->model().query(), QStringLiteral("b"));
            // Of a, b and c only "b" matches.
            QCOMPARE(w.view->model().filtered().size(), size_t(1));
            return;
        }
        if (field == QStringLiteral("slice"))
            w.view->model().startSliceEdit(catalog.entries.front());
        else
            w.view->model().startEdit(std::nullopt);
        LibraryEditorSheet* sheet = w.view->editorSheet();
        QVERIFY(sheet);
        QVERIFY(AccessibleTree::setText(sheet->nameField(), text, editable));
        QCOMPARE(sheet->nameField()->text(), text);
        // Save being on shows that the sheet took the text as an edit. A field that merely
        // displays it would leave the old or empty name to be saved.
        QVERIFY(sheet->saveButton()->isEnabled());
        sheet->saveButton()->click();
        QVERIFY(w.settled());
        QVERIFY(!w.view->model().draft());
        QVERIFY(w.view->model().catalog());
        const SliceCatalog& kept = *w.view->model().catalog();
        if (field == QStringLiteral("slice")) {
            // Looked up by id, because the name is what has changed.
            QCOMPARE(kept.entry(catalog.entries.front().id)->name(), text);
        } else {
            QStringList names;
            for (const SliceCategory& category : kept.categories)
                names << category.name;
            // On failure the message lists the categories that are there.
            QVERIFY2(names.contains(text), qPrintable(names.join(u',')));
        }
    }

    // Names of any length stay inside the page at the smallest window: the
    // category's title, the rows, the status line and the rename sheet.
    void longNamesStayInside() {
        // Category, slice and material names are all long, so the title, the rows and the sheet
        // are put to the test together.
        Window w;
        const QUuid category = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{category, LongNames::name(QStringLiteral("分类"), 60)}};
        // The index goes into the name, so the four slices differ from one another.
        for (int i = 0; i < 4; ++i)
            catalog.entries.push_back(slice(LongNames::name(QString::number(i)) + ".gcode.3mf", 2, 3600,
                                            LongNames::name(QStringLiteral("材料")), category));
        w.store(catalog);
        w.window.resize(LongNames::windowWidth, LongNames::pageHeight);
        QVERIFY(w.show());
        w.view->model().setFilter(SliceLibraryModel::Filter::inCategory(category));
        // The sheet stays open during the checks, so the page and the sheet are both measured in
        // one pass.
        w.view->model().startSliceEdit(catalog.entries.front());
        QVERIFY(w.view->editorSheet());
        QVERIFY(QTest::qWaitForWindowExposed(w.view->editorSheet()));
        QTest::qWait(100);
        // A layout that needs more room than this would force the window wider than its smallest
        // size, even if nothing looked cut.
        QVERIFY(w.window.minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(&w.window);
        VERIFY_NOTHING_CLIPPED(w.view->editorSheet());
        QVERIFY(w.view->editorSheet()->width() <= LongNames::windowWidth);
        // Pictures are saved only when the variable names a folder; the checks above do not depend
        // on it.
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QVERIFY(w.window.grab().save(folder + "/library-long-names.png"));
            QVERIFY(w.view->editorSheet()->grab().save(folder + "/library-sheet-long-names.png"));
        }
        w.view->model().cancelEdit();
    }

    // At the smallest window a row whose slice sits in a long category cuts
    // the category and keeps the slice's facts; the whole line is its
    // tooltip.
    void rowKeepsItsFacts_data() { longNames(); }
    // Paints the row onto a device that records text, to read what is drawn after cutting.
    void rowKeepsItsFacts() {
        QFETCH(QString, category);
        QFETCH(QString, name);
        Window w;
        QVERIFY(showMoved(w, category, name));
        // 1530 seconds are 25.5 minutes and are shown as 25, so the half minute is dropped and not
        // rounded up.
        const QString facts = QStringLiteral("1 盘  ·  PLA  ·  25 分");
        QListView* list = w.view->sliceList();
        const QModelIndex row = list->model()->index(0, 0);
        const QString detail = row.data(SliceListModel::DetailRole).toString();
        QCOMPARE(detail, category + QStringLiteral("  ·  ") + facts);

        PaintedText painted(list->viewport()->size());
        {
            // The block ends the painter before the recorded lines are read.
            QPainter painter(&painted);
            // The delegate is called by hand here, so the option gets the rectangle and the widget
            // the list would otherwise supply.
            QStyleOptionViewItem option;
            option.rect = list->visualRect(row);
            option.widget = list;
            list->itemDelegate()->paint(&painter, option, row);
        }
        const QList<PaintedText::Line> lines = painted.lines();
        // The end of the category is cut, so the line is found by its first two characters.
        const auto shown = std::find_if(lines.begin(), lines.end(), [&](const PaintedText::Line& line) {
            return line.text.startsWith(category.left(2));
        });
        QVERIFY(shown != lines.end());
        // The ellipsis has to stand right before the separator: only the category gives way, and
        // plates, material and time stay whole.
        QVERIFY2(shown->text.endsWith(QStringLiteral("…  ·  ") + facts), qPrintable(shown->text));

        // A point slightly to the right of and above the recorded start, so that it lies on the
        // line of text. The event needs it in the viewport and on the screen.
        const QPoint over = shown->start.toPoint() + QPoint(4, -3);
        QHelpEvent help(QEvent::ToolTip, over, list->viewport()->mapToGlobal(over));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The whole line is turned into rich text with its special characters escaped, so a name
        // holding markup is shown as it is written.
        QCOMPARE(QToolTip::text(), Qt::convertFromPlainText(detail));
        // Hidden at once, so that the next data row cannot take this tooltip for its own.
        QToolTip::hideText();
    }

    // The status line after a move at the smallest window cuts the names and
    // keeps its verb.
    void statusKeepsItsVerb_data() { longNames(); }
    // text() keeps the full sentence, while shownText() is what fits the label; the test compares
    // the two.
    void statusKeepsItsVerb() {
        QFETCH(QString, category);
        QFETCH(QString, name);
        Window w;
        QVERIFY(showMoved(w, category, name));
        auto* status = qobject_cast<ElidedLabel*>(w.view->statusText());
        QVERIFY(status && status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("已将「%1」移到「%2」").arg(name, category));
        const QString sentence = status->shownText();
        // Both names have to keep at least their first two characters. Cutting the sentence at its
        // end instead would lose the second name altogether.
        QVERIFY2(sentence.startsWith(QStringLiteral("已将「") + name.left(2)), qPrintable(sentence));
        QVERIFY2(sentence.contains(QStringLiteral("」移到「") + category.left(2)), qPrintable(sentence));
        QVERIFY2(sentence.endsWith(QStringLiteral("」")), qPrintable(sentence));
        QVERIFY(status->isElided());
        // Measured with the label's own font, so the shortened sentence really fits and is not cut
        // a second time when painted.
        QVERIFY(status->fontMetrics().horizontalAdvance(sentence) <= status->contentsRect().width());
    }

    // While plates of the queue cannot be read, the queue's total says
    // under it that it leaves them out; at the smallest window too, and
    // nothing of the header is cut for it.
    void queueTotalsNoteUnderTheTotal() {
        // The count of 15 and the note are set after the page is shown, so the header has to make
        // room for them in a window that is already at its smallest.
        Window w;
        w.storeBoxes();
        w.window.resize(LongNames::windowWidth, LongNames::pageHeight);
        QVERIFY(w.show());
        w.view->setQueueCount(15);
        const QString note = QStringLiteral("合计不含暂时未能读取的 2 个盘（共 4 次）。");
        w.view->setQueueTotalsNote(note);
        auto* shown = w.view->findChild<QLabel*>(QStringLiteral("queueTotalsNote"));
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(w.view->queueTotalsNote(), note);
        QCOMPARE(shown->text(), note);
        // The note has to wrap or shrink; one long line would raise the smallest width of the
        // whole window.
        QVERIFY(w.window.minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(&w.window);
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(w.window.grab().save(folder + "/library-totals-note.png"));

        // An empty note takes the label away, so no blank line is left under the total. isHidden()
        // asks for the label's own state, whatever its window does.
        w.view->setQueueTotalsNote(QString());
        QVERIFY(shown->isHidden());
        QCOMPARE(w.view->queueTotalsNote(), QString());
    }

    // Builds a varied library and saves a picture of the page for someone to look at. The steps
    // before the picture still check that such a library loads and its first preview arrives.
    void screenshot() {
        Window w;
        const QUuid boxes = QUuid::createUuid();
        const QUuid parts = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "收纳盒"}, {parts, "替换零件 & 配件"}, {QUuid::createUuid(), "样品"}};
        const QColor colours[] = {QColor(0x3d, 0x7e, 0xd8), QColor(0xe0, 0x7a, 0x2f),
                                  QColor(0x4c, 0xa3, 0x6b), QColor(0x9b, 0x59, 0xb6)};
        const QStringList names{"桌面收纳盒.gcode.3mf",
                                "抽屉分隔板.gcode.3mf",
                                "Café 杯垫.3mf",
                                "齿轮 M2 替换件.gcode.3mf",
                                "线缆夹（四件装）.gcode.3mf",
                                "铭牌 A.3mf",
                                "一个名字非常非常长的切片文件用来看看中间省略的效果是否正常.gcode.3mf"};
        // The remainders mix the cases: plates run 1, 2, 3, 4, 1, 2, 3; slices 0, 3 and 6 have no
        // category and two materials; 1 and 5 go to boxes, 2 and 4 to parts; 0 and 1 are pinned.
        for (int i = 0; i < names.size(); ++i) {
            SavedSlice entry = slice(names[i], 1 + i % 4, 1800 + 1300 * i, i % 3 ? "PLA" : "PLA / PETG",
                                     i % 3 == 0 ? std::nullopt : std::optional(i % 2 ? boxes : parts),
                                     i < 2 ? std::optional(true) : std::nullopt);
            // Slice 5 gets no preview, so the picture also shows a row without one.
            if (i != 5)
                entry.preview = png(colours[i % 4], QSize(120, 90 + 10 * (i % 3)));
            catalog.entries.push_back(entry);
        }
        w.store(catalog);
        // Slice 1 has 1 + 1 % 4 = 2 plates and 2 queued, so its button appears as already added.
        w.view->setQueuedCount([&](const QUuid& id) { return id == catalog.entries[1].id ? 2 : 0; });
        w.view->setQueueCount(2);
        QVERIFY(w.show());
        // A preview is decoded only when a row asks for it, so each round repaints the list and
        // handles events until the first row has its picture. The catalogue is checked first,
        // since without it there is no row to ask.
        QVERIFY(LibraryFixture::waitUntil([&] {
            QApplication::processEvents();
            w.view->sliceList()->viewport()->repaint();
            return w.view->model().catalog() &&
                   !w.view->sliceList()
                        ->model()
                        ->data(w.view->sliceList()->model()->index(0, 0), SliceListModel::PreviewPendingRole)
                        .toBool();
        }));
        // Only the first row was waited for; this gives the others a moment too.
        QTest::qWait(200);
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        // Skipped only here, after the page has been built and read, so that part runs without the
        // variable as well.
        if (folder.isEmpty())
            QSKIP("ZARVO_SCREENSHOT_DIR is not set");
        QDir().mkpath(folder);
        QVERIFY(w.window.grab().save(folder + "/library.png"));
    }
};

// Widgets need a full QApplication, unlike the other two library tests.
QTEST_MAIN(LibraryViewTest)
#include "tst_libraryview.moc"
