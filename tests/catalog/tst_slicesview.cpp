/*
 * Drives the product page through its own widgets, with a slice library, a store and a model built
 * anew under a temporary folder for each test. A test generates slice files, imports them or hands
 * one to the page's file chooser, writes a ProductionBook and calls open(), which loads the model
 * and shows the view. It then finds widgets by object name, clicks them and follows the sheet the
 * view puts up. Slices that the page should offer from the start are imported before open(), since
 * the model gets its library through a callback. Many steps finish later on the event loop, so the
 * tests wait for the state they expect before they read it.
 */
#include "catalog/productcatalog.h"
#include "catalog/productslicelinks.h"
#include "catalog/views/componentrows.h"
#include "catalog/views/filamentcolorsheet.h"
#include "catalog/views/productcatalogview.h"
#include "catalog/views/producteditor.h"
#include "catalog/views/productoverview.h"
#include "catalog/views/productslicescard.h"
#include "catalog/views/sliceoutputeditor.h"
#include "catalogfixture.h"
#include "data/slicecatalogstore.h"
#include "look/elidedlabel.h"
#include "look/lightlook.h"
#include "look/quietbutton.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"
#include "support/threemfbuilder.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace CatalogFixture;

namespace {

// Each number adds one generated plate, so {1, 2} gives a file with two plates. The folder is made
// first, because the input folder doesn't exist in a fresh temporary directory.
QString makeSliceFile(const QString& path, const std::vector<int>& numbers) {
    QDir().mkpath(QFileInfo(path).path());
    ThreeMf::Builder builder;
    for (const int number : numbers)
        builder.plate(ThreeMf::PlateSpec::generated(number));
    return builder.write(path);
}

// findChildren searches the whole tree below the parent and returns the labels in child order, so
// a comparison with a list checks the order on the card as well as the words.
QStringList texts(QWidget* parent, const QString& name) {
    QStringList found;
    for (QLabel* label : parent->findChildren<QLabel*>(name))
        found.append(label->text());
    return found;
}

} // namespace

// The "产品切片" card on the page, its popover, the slice output editor and
// the link confirmation.
class SlicesViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The view holds the model by reference and the library by plain pointer, and the model refers
    // to the store and reads the library through a lambda. The users therefore have to go before
    // what they use, which cleanup() does explicitly.
    std::unique_ptr<SliceCatalogStore> library;
    std::unique_ptr<TestStore> store;
    std::unique_ptr<ProductionModel> model;
    std::unique_ptr<ProductCatalogView> view;

    // Source files lie in their own folder beside the library and the accounts, so an import
    // really brings a file in from outside the library folder.
    QString path(const QString& name) const { return dir->path() + QStringLiteral("/in/") + name; }

    // Returns the id the library matched to the file, or a null id when the import takes longer
    // than 30 seconds or matches nothing.
    QUuid imported(const QString& file) {
        QFuture<CatalogImport> done =
            library->importFiles({QUrl::fromLocalFile(file)}, false, std::nullopt, std::nullopt);
        // Waiting this way keeps the event loop running, so an import that needs events delivered
        // on this thread can still finish.
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, 30000))
            return {};
        return AsyncTest::finished(done).result().matchedIDs.value(0);
    }

    // Brings the page up on a given book: the write has to end before the load reads the store,
    // and the view is built on the loaded model. Waiting for the window to be exposed gives the
    // later clicks and geometry checks a window that is really on screen.
    void open(const ProductionBook& book) {
        AsyncTest::finished(store->write(book, user)).waitForFinished();
        QCOMPARE(outcome(model->load(user)), QStringLiteral("ok"));
        view = std::make_unique<ProductCatalogView>(
            *model, user, [](const QUuid&) {}, nullptr, library.get());
        view->resize(1100, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Null both when no sheet is up and when the sheet is of another type, so waiting for
    // sheet<T>() to be non-null waits for the right kind of sheet.
    template <typename T> T* sheet() const { return qobject_cast<T*>(view->currentSheet()); }

private Q_SLOTS:
    // Runs once before the first test, so widgets built later start from the Chinese locale
    // whatever the machine's own setting is.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    // Runs before each test and before each data row, so no slice or book carries over. The lambda
    // looks the library up through the member when it is called, and ignores its argument.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        library = std::make_unique<SliceCatalogStore>(dir->path() + QStringLiteral("/Library"));
        store = std::make_unique<TestStore>(dir->path() + QStringLiteral("/Accounts"), false);
        model = std::make_unique<ProductionModel>(*store, [this](const QString&) { return library->read(); });
    }

    // Takes things down from user to used: the view, then the model, then the library and the
    // store. The temporary directory goes last because destroying it removes the files the others
    // work on.
    void cleanup() {
        view.reset();
        model.reset();
        // Lets the library's running work end while its object and its folder still exist.
        library->waitForDone();
        library.reset();
        store.reset();
        dir.reset();
    }

    void cardListsLinksAndPopoverOffersTheRest() {
        // Two slices enter the library but just the first is linked below, which leaves one for
        // the popover to offer.
        const QUuid linked = imported(makeSliceFile(path(QStringLiteral("收纳盒.gcode.3mf")), {1, 2}));
        imported(makeSliceFile(path(QStringLiteral("Stand-XL.3mf")), {1}));
        Product box = product(QStringLiteral("收纳盒"));
        box.assembly = {printed(QStringLiteral("A")), printed(QStringLiteral("B"))};
        // The second link has a fresh id that no library entry carries. The card must still show
        // it, with the text for an unavailable file in place of a name, and must list its plates
        // from the product's own record.
        box.slices = {
            ProductSlice{linked, {plate(1, {printed("A", 1), printed("B", 2)}), plate(2, {printed("B", 4)})}},
            ProductSlice{QUuid::createUuid(), {plate(1, {printed("A", 1)})}}};
        ProductionBook book;
        book.products = {box};
        open(book);
        ProductSlicesCard* card = view->slicesCard();
        QVERIFY(card);
        QCOMPARE(texts(card, "sliceName"), (QStringList{"收纳盒", "切片文件不可用"}));
        // Three lines for two links: two plates from the first, one from the second. Plate numbers
        // start again with each link.
        QCOMPARE(texts(card, "plateLine"),
                 (QStringList{"盘 1 · 组件 A × 1、组件 B × 2", "盘 2 · 组件 B × 4", "盘 1 · 组件 A × 1"}));

        card->findChild<QuietButton*>("linkFromLibrary")->click();
        auto* picker = view->findChild<LibraryPicker*>("libraryPicker");
        QVERIFY(picker);
        // The library holds two slices and one is already linked, so a single candidate remains.
        QCOMPARE(picker->findChildren<QPushButton*>("candidate").size(), 1);
        // The lower-case search has to find "Stand-XL", so matching ignores case.
        picker->search()->setText(QStringLiteral("stand"));
        QCOMPARE(picker->findChildren<QPushButton*>("candidate").size(), 1);
        // This text matches just the slice that is already linked, and searching must not bring it
        // back. The rows are counted straight after setText, with no turn of the event loop, so
        // the picker has to drop old rows from its widget tree at once; hiding them would leave
        // them to be found.
        picker->search()->setText(QStringLiteral("收纳"));
        QVERIFY(picker->findChildren<QPushButton*>("candidate").isEmpty());
        QVERIFY(picker->findChild<QLabel*>("noCandidates")->isVisible());
        picker->search()->setText(QString());
        picker->findChild<QPushButton*>("candidate")->click();
        QTRY_VERIFY(sheet<SliceOutputEditor>());
        // The draft takes its name from the file name without the .3mf ending.
        QCOMPARE(sheet<SliceOutputEditor>()->model().draft().name, QStringLiteral("Stand-XL"));
    }

    // The popover is a window assistive technology finds among the
    // program's windows: a named dialog whose search field and entries are
    // named and reached by Tab.
    void popoverIsAnAccessibleDialog() {
        imported(makeSliceFile(path(QStringLiteral("Stand-XL.3mf")), {1, 2}));
        Product box = product(QStringLiteral("收纳盒"));
        box.assembly = {printed(QStringLiteral("A"))};
        ProductionBook book;
        book.products = {box};
        open(book);
        view->slicesCard()->findChild<QuietButton*>("linkFromLibrary")->click();
        // A guarded pointer, because the popover may be deleted when it closes; the last check
        // accepts either a deleted or a hidden one.
        QPointer<LibraryPicker> picker = view->findChild<LibraryPicker*>("libraryPicker");
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        // Qt lists top-level windows as children of the application's accessible object. The loop
        // looks for the popover there by object, and the window stays null if it isn't among them.
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface* window = nullptr;
        for (int child = 0; child < application->childCount(); ++child)
            if (application->child(child)->object() == picker)
                window = application->child(child);
        QVERIFY(window);
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(picker->grab().save(folder + QStringLiteral("/library-picker.png")));
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("关联已有切片"));
        QCOMPARE(QAccessible::queryAccessibleInterface(picker->search())->text(QAccessible::Name),
                 QStringLiteral("搜索切片"));
        auto* candidate = picker->findChild<QPushButton*>("candidate");
        QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(candidate);
        QCOMPARE(entry->role(), QAccessible::Button);
        QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("Stand-XL"));
        QCOMPARE(entry->text(QAccessible::Description), QStringLiteral("2 盘"));
        // Walks from the entry up through its accessible parents. Reaching the popover shows that
        // the chain is unbroken, so a screen reader can tell which dialog the entry belongs to.
        bool reached = false;
        for (QAccessibleInterface* up = entry->parent(); up; up = up->parent())
            reached = reached || up->object() == picker;
        QVERIFY(reached);
        // A widget gets keyboard focus only in an active window, so the popover is activated
        // before the search field is focused.
        picker->activateWindow();
        picker->search()->setFocus();
        QTRY_VERIFY(picker->search()->hasFocus());
        // One Tab has to lead from the search field straight to the first entry, and Space then
        // presses it, so the whole choice works without a pointer.
        QTest::keyClick(picker->search(), Qt::Key_Tab);
        QTRY_VERIFY(candidate->hasFocus());
        QTest::keyClick(candidate, Qt::Key_Space);
        QTRY_VERIFY(sheet<SliceOutputEditor>());
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    // Qt Test pairs this with the test of the same name without "_data" and runs that test once
    // per row. The column's name and type must match the QFETCH there.
    void popoverListsManySlicesInsideTheWindow_data() {
        QTest::addColumn<QSize>("window");
        // The page's button low in the window: the popover opens above it.
        QTest::newRow("smallest") << QSize(LongNames::windowWidth, LongNames::windowHeight);
        QTest::newRow("roomy") << QSize(1400, 900);
    }

    // A library longer than the popover: from the first paint every row has
    // its own height and lies below the one before, the popover hangs from
    // its button inside the window and scrolls its list, and a click on a
    // row's name picks that row, long names too.
    void popoverListsManySlicesInsideTheWindow() {
        QFETCH(QSize, window);
        // The fourth slice has the longest file name a file system takes,
        // the fourteenth the longest name the library gives.
        const QString latin = LongNames::latin(QStringLiteral("Benchy-long-"), 200);
        const QString chinese = LongNames::name(QStringLiteral("长名切片"), 120);
        QList<QUrl> files;
        for (int n = 1; n <= 31; ++n) {
            // Files of one content would be imported once.
            ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
            plate.objectName = QStringLiteral("Benchy %1.stl").arg(n);
            const QString file =
                path((n == 4 ? latin : QStringLiteral("Benchy %1").arg(n)) + QStringLiteral(".3mf"));
            QDir().mkpath(QFileInfo(file).path());
            files.append(QUrl::fromLocalFile(ThreeMf::Builder().plate(plate).write(file)));
        }
        // One import takes the whole batch. The checks below rely on the entries keeping the order
        // of the files: n = 4 has to land at index 3.
        QFuture<CatalogImport> done = library->importFiles(files, false, std::nullopt, std::nullopt);
        QVERIFY(AsyncTest::waitFor(done, 60000));
        const std::vector<SavedSlice> entries = AsyncTest::finished(done).result().catalog.entries;
        QCOMPARE(entries.size(), size_t(31));
        QCOMPARE(entries[3].name(), latin);
        // Index 13 is the file with n = 14. The rename has to leave the entry in its place, since
        // the loop below picks rows by the same index.
        QFuture<SliceCatalog> renamed = library->rename(entries[13].id, chinese);
        QVERIFY(AsyncTest::waitFor(renamed));
        QCOMPARE(AsyncTest::finished(renamed).result().entries[13].name(), chinese);
        Product box = product(QStringLiteral("收纳盒"));
        box.assembly = {printed(QStringLiteral("A"))};
        ProductionBook book;
        book.products = {box};
        open(book);
        view->resize(window);
        AsyncTest::settle();
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));

        // In screen coordinates, as the popover is a window of its own and its frame geometry is
        // given on the screen. It is taken after the resize, so it holds the size under test.
        const QRect bounds(view->mapToGlobal(QPoint(0, 0)), view->size());
        // Each opening is checked as first drawn, then one row is clicked
        // through the window, as the pointer does: the widget under the
        // name takes the click.
        for (const int index : {0, 3, 4, 13, 30}) {
            // Looked up again in each round, because the card is rebuilt and a button kept from
            // the round before may be gone.
            auto* button = view->slicesCard()->findChild<QuietButton*>("linkFromLibrary");
            button->click();
            QPointer<LibraryPicker> picker = view->findChild<LibraryPicker*>("libraryPicker");
            QVERIFY(picker);
            QVERIFY(QTest::qWaitForWindowExposed(picker.data()));
            AsyncTest::settle(50);
            const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
            // Empty while the popover is inside the window at its button.
            const auto misplaced = [&] {
                const QRect popover = picker->frameGeometry();
                // The smaller of two gaps: popover below the button, or popover above it. With a
                // button whose bottom is 627 and a popover whose top is 631, the first gap is 4,
                // which is within the 8 pixels allowed.
                const int distance = std::min(std::abs(popover.top() - anchor.bottom()),
                                              std::abs(anchor.top() - popover.bottom()));
                if (bounds.contains(popover) && distance <= 8)
                    return QString();
                // Returning the positions as text makes a failed comparison print them, which a
                // plain true or false would not.
                return QStringLiteral("popover from %1 to %2, button from %3 to %4, window from %5 to %6")
                    .arg(popover.top())
                    .arg(popover.bottom())
                    .arg(anchor.top())
                    .arg(anchor.bottom())
                    .arg(bounds.top())
                    .arg(bounds.bottom());
            };
            QCOMPARE(misplaced(), QString());
            if (index == 0) {
                // A shorter list keeps the popover at its button.
                picker->search()->setText(QStringLiteral("Benchy 3"));
                // The three are "Benchy 3", "Benchy 30" and "Benchy 31". "Benchy 13" and "Benchy
                // 23" have another digit after the space, so they don't match.
                QCOMPARE(picker->findChildren<QPushButton*>("candidate").size(), 3);
                QCOMPARE(misplaced(), QString());
                // Brings the full list back, since the row checks below count 31 entries.
                picker->search()->clear();
                QCOMPARE(misplaced(), QString());
            }
            VERIFY_NOTHING_CLIPPED(picker.data());
            const QList<QPushButton*> rows = picker->findChildren<QPushButton*>("candidate");
            QCOMPARE(rows.size(), 31);
            // bottom() is the last pixel line inside a row, so the next row must start strictly
            // below it: after a row at y = 0 with height 40, bottom is 39 and the next y must be
            // at least 40. The row's name serves as the failure message.
            for (int i = 0; i < rows.size(); ++i) {
                const QByteArray name = rows[i]->accessibleName().toUtf8();
                QVERIFY2(rows[i]->height() >= rows[i]->sizeHint().height(), name);
                QVERIFY2(i == 0 || rows[i]->y() > rows[i - 1]->geometry().bottom(), name);
            }
            auto* area = picker->findChild<QScrollArea*>();
            // A scroll range above zero shows that the list is longer than its viewport, so the
            // case with scrolling is really tested.
            QVERIFY(area->verticalScrollBar()->maximum() > 0);

            QPushButton* row = rows[index];
            const QString name = row->accessibleName();
            // Rows far down lie outside the viewport until the area scrolls. Positions are mapped
            // after the pause, when the scrolled layout has settled.
            area->ensureWidgetVisible(row);
            AsyncTest::settle(50);
            if (!folder.isEmpty() && (index == 0 || index == 13)) {
                QPixmap shot = view->grab();
                QPainter painter(&shot);
                // Grabbing the view doesn't take in the popover, which is a separate window, so it
                // is painted on at its screen position less the view's origin.
                painter.drawPixmap(picker->pos() - bounds.topLeft(), picker->grab());
                painter.end();
                QVERIFY(shot.save(folder + QStringLiteral("/library-picker-%1-%2.png")
                                               .arg(QString::fromLatin1(QTest::currentDataTag()))
                                               .arg(index)));
            }
            auto* label = row->findChild<QLabel*>();
            // A point 8 pixels into the name at half its height, in the popover's coordinates
            // because the click is sent to its window. The check that follows makes sure the point
            // is within the viewport; scrolled out of it, the click would hit something else.
            const QPoint at = label->mapTo(picker.data(), QPoint(8, label->height() / 2));
            QVERIFY(area->viewport()->rect().contains(area->viewport()->mapFrom(picker.data(), at)));
            QTest::mouseClick(picker->windowHandle(), Qt::LeftButton, {}, at);
            QTRY_VERIFY(sheet<SliceOutputEditor>());
            QCOMPARE(sheet<SliceOutputEditor>()->model().draft().name, name);
            // The old popover has to be destroyed before the next round, which finds its popover
            // by the same object name.
            QTRY_VERIFY(!picker);
            // Cancelling leaves the slice unlinked, so the next opening offers 31 rows again.
            sheet<SliceOutputEditor>()->reject();
            QTRY_VERIFY(!view->currentSheet());
            // The card comes anew after the read; the operator clicks it once drawn.
            AsyncTest::settle(50);
        }
    }

    void uploadingLinksThroughTheEditor() {
        Product box = product(QStringLiteral("收纳盒"));
        // A has a colour and B has none, which leads to the colour confirmation that the editor
        // asks for further down.
        box.assembly = {printed(QStringLiteral("A"), 1, std::vector<QString>{QStringLiteral("red")}),
                        printed(QStringLiteral("B"))};
        ProductionBook book;
        book.products = {box};
        open(book);
        const QString file = makeSliceFile(path(QStringLiteral("新盒.3mf")), {1, 2});
        // The chooser answers at once with the prepared file, so no file dialog opens and the
        // upload runs through the page's own path.
        view->setSliceChooser([file](QWidget*, std::function<void(const QString&)> chosen) { chosen(file); });
        view->slicesCard()->findChild<QuietButton*>("uploadSlice")->click();
        QTRY_VERIFY(sheet<SliceOutputEditor>());
        SliceOutputEditor* editor = sheet<SliceOutputEditor>();
        QCOMPARE(editor->size(), QSize(540, 450));
        QCOMPARE(AccessibleTree::unnamedTabStops(editor), QStringList());
        QCOMPARE(editor->findChildren<QWidget*>("plate").size(), 2);
        QCOMPARE(editor->findChildren<QLabel*>("preview").size(), 2);
        // Saving unfilled names the first plate.
        editor->findChild<QPushButton*>("save")->click();
        QVERIFY(editor->findChild<QLabel*>("error")->text().startsWith(QStringLiteral("盘 1 · ")));
        QList<QComboBox*> codes = editor->findChildren<QComboBox*>("code");
        QList<QLineEdit*> quantities = editor->findChildren<QLineEdit*>("quantity");
        QCOMPARE(codes.size(), 2);
        // Chosen by the component code stored with the item, so the test doesn't depend on the
        // label the list shows.
        codes[0]->setCurrentIndex(codes[0]->findData(QStringLiteral("A")));
        quantities[0]->setText(QStringLiteral("1"));
        codes[1]->setCurrentIndex(codes[1]->findData(QStringLiteral("B")));
        quantities[1]->setText(QStringLiteral("2"));
        editor->findChild<QPushButton*>("save")->click();
        // With codes and quantities filled in, the next thing that stops the save is the
        // unconfirmed colours. Saving goes through after the box is ticked.
        QCOMPARE(editor->findChild<QLabel*>("error")->text(),
                 QStringLiteral("请先核对实际耗材槽与组件配色。"));
        editor->findChild<QCheckBox*>("colorsConfirmed")->setChecked(true);
        editor->findChild<QPushButton*>("save")->click();
        QTRY_VERIFY(!view->currentSheet());
        // The library was empty at the start, so its one entry comes from this upload, and the
        // product's link has to carry that entry's id.
        QCOMPARE(model->library().entries.size(), size_t(1));
        const Product saved = model->book().products.front();
        QCOMPARE(saved.slices.size(), size_t(1));
        QCOMPARE(saved.slices.front().id, model->library().entries.front().id);
        // plates[1] is the second plate, where 2 was typed into quantities[1]; this shows that the
        // fields are saved to their own plates.
        QCOMPARE(saved.slices.front().plates[1].output.front().quantity, qint64(2));
        QCOMPARE(view->catalog().status(saved), ProductCatalog::ready);
    }

    void anUnreadableFileShowsTheAlert() {
        Product box = product(QStringLiteral("收纳盒"));
        box.assembly = {printed(QStringLiteral("A"))};
        ProductionBook book;
        book.products = {box};
        open(book);
        // An empty name gives the input folder itself. It has to be made here because this test
        // writes its file directly, without makeSliceFile.
        QDir().mkpath(path(QString()));
        QFile broken(path(QStringLiteral("坏.3mf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A 3MF file is a zip archive, so plain text under that ending fails when it is read, not
        // when it is chosen.
        broken.write("not a zip");
        broken.close();
        view->setSliceChooser([this](QWidget*, std::function<void(const QString&)> chosen) {
            chosen(path(QStringLiteral("坏.3mf")));
        });
        view->slicesCard()->findChild<QuietButton*>("uploadSlice")->click();
        QTRY_VERIFY(sheet<QMessageBox>());
        QCOMPARE(sheet<QMessageBox>()->objectName(), QStringLiteral("alert"));
        QVERIFY(!sheet<QMessageBox>()->informativeText().isEmpty());
        // The failed upload must also end the busy state, or the page would go on as if work were
        // under way.
        QVERIFY(!view->links().working());
    }

    void unlinkActsOnTheProductAskedAbout() {
        const QUuid shared = QUuid::createUuid();
        Product first = product(QStringLiteral("A 款"));
        first.assembly = {printed(QStringLiteral("A"))};
        first.slices = {ProductSlice{shared, {plate(1, {printed("A", 1)})}}};
        // The copy keeps the link to the same slice; a new id and name make it a separate product.
        // The two can then be told apart by which of them loses the link.
        Product second = first;
        second.id = QUuid::createUuid();
        second.name = QStringLiteral("B 款");
        ProductionBook book;
        book.products = {first, second};
        open(book);
        view->catalog().select(first.id);
        view->slicesCard()->findChild<QAction*>("removeLink")->trigger();
        // Read without waiting, so the confirmation has to be up by the time trigger() returns.
        auto* confirmation = sheet<QMessageBox>();
        QVERIFY(confirmation);
        QCOMPARE(confirmation->text(), QStringLiteral("移除此产品的切片关联？"));
        QCOMPARE(confirmation->informativeText(), QStringLiteral("这份切片仍保留在切片管理。"));
        // Cancel is the default, so pressing Enter keeps the link.
        QCOMPARE(confirmation->defaultButton()->text(), QStringLiteral("取消"));
        // Another product comes to show before the answer.
        view->catalog().select(second.id);
        confirmation->findChild<QPushButton*>("confirmUnlink")->click();
        // The first product loses its link although the second is on show, so the answer applies
        // to the product that was selected when the question was asked.
        QTRY_VERIFY(model->book().products.front().slices.empty());
        QCOMPARE(model->book().products.back().slices.size(), size_t(1));
    }

    // Names of any length stay inside the page at the smallest window: the
    // overview, the slices card and both sheets keep their buttons in sight.
    void longNamesStayInside() {
        const QUuid linked = imported(makeSliceFile(path(QStringLiteral("box.gcode.3mf")), {1, 2}));
        const QString sliceName = LongNames::name(QStringLiteral("切片"), 120);
        QFuture<SliceCatalog> renamed = library->rename(linked, sliceName);
        QVERIFY(QTest::qWaitFor([&] { return renamed.isFinished(); }));
        Product box = product(LongNames::name(QStringLiteral("产品")));
        box.details = LongNames::name(QStringLiteral("说明"));
        box.material = LongNames::name(QStringLiteral("材料"));
        box.photoCaption = LongNames::name(QStringLiteral("图注"));
        box.assembly = {printed(QStringLiteral("A")), printed(QStringLiteral("B")),
                        bought(QStringLiteral("C"))};
        // The code is part of each name, so the long names still differ from one another.
        for (ComponentAmount& part : box.assembly)
            part.name = LongNames::name(QStringLiteral("零件") + part.code);
        box.slices = {ProductSlice{
            linked, {plate(1, {printed("A", 1), printed("B", 2)}), plate(2, {printed("B", 4)})}}};
        ProductionBook book;
        book.products = {box};
        open(book);
        view->resize(LongNames::windowWidth, LongNames::pageHeight);
        AsyncTest::settle();
        auto* name = view->overview()->findChild<ElidedLabel*>(QStringLiteral("name"));
        // The name is cut on screen while text() still returns it whole.
        QVERIFY(name && name->isElided());
        QCOMPARE(name->text(), box.name);
        QCOMPARE(texts(view->slicesCard(), "sliceName"), QStringList{sliceName});
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        // Does nothing without a picture folder, so the layout checks run the same either way.
        const auto save = [&](QWidget* widget, const QString& file) {
            if (!folder.isEmpty())
                QVERIFY(widget->grab().save(folder + QLatin1Char('/') + file));
        };
        save(view.get(), QStringLiteral("catalog-long-names.png"));
        // A long name must not raise the page's minimum width, or the window could no longer
        // shrink to its smallest size.
        QVERIFY(view->minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(view.get());

        view->slicesCard()->findChild<QuietButton*>("editOutputs")->click();
        QTRY_VERIFY(sheet<SliceOutputEditor>());
        AsyncTest::settle();
        VERIFY_NOTHING_CLIPPED(sheet<SliceOutputEditor>());
        save(sheet<SliceOutputEditor>(), QStringLiteral("slice-output-editor-long-names.png"));
        // The first sheet has to be gone before the product editor is opened, so that the next
        // wait sees the new sheet.
        sheet<SliceOutputEditor>()->reject();
        QTRY_VERIFY(!view->currentSheet());

        view->openEditor(box);
        QTRY_VERIFY(sheet<ProductEditor>());
        AsyncTest::settle();
        VERIFY_NOTHING_CLIPPED(sheet<ProductEditor>());
        save(sheet<ProductEditor>(), QStringLiteral("product-editor-long-names.png"));
        sheet<ProductEditor>()->reject();
    }

    // Produces pictures for looking at and is skipped when no folder is set. The product mixes
    // coloured, plain and bought components so that the pictures show these kinds together.
    void screenshots() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the page and the editor as pictures");
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        const QUuid linked = imported(makeSliceFile(path(QStringLiteral("收纳盒.gcode.3mf")), {1, 2}));
        Product box = product(QStringLiteral("收纳盒"));
        box.material = QStringLiteral("PLA");
        box.assembly = {printed(QStringLiteral("A"), 1, std::vector<QString>{QStringLiteral("orange")}),
                        printed(QStringLiteral("B"), 2), bought(QStringLiteral("C"), 4)};
        box.slices = {
            ProductSlice{linked,
                         {plate(1, {printed("A", 1, std::vector<QString>{"orange"}), printed("B", 2)}),
                          plate(2, {printed("B", 4)})}}};
        ProductionBook book;
        book.products = {box};
        open(book);
        // Gives the page time to lay out and paint before it is grabbed; the same pause comes
        // before the editor's picture.
        QTest::qWait(50);
        QVERIFY(view->grab().save(folder + QStringLiteral("/catalog-page-links.png")));
        view->slicesCard()->findChild<QuietButton*>("editOutputs")->click();
        QTRY_VERIFY(sheet<SliceOutputEditor>());
        QTest::qWait(50);
        QVERIFY(sheet<SliceOutputEditor>()->grab().save(folder + QStringLiteral("/slice-output-editor.png")));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SlicesViewTest)
#include "tst_slicesview.moc"
