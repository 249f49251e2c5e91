/*
 * Drives the catalog page, the product editor sheet and the component rows as real widgets, found
 * by object name, and compares what they leave behind in the book, the edited rows or a save
 * callback. Tests of the whole page seed a fixture with a book, open the sheet through the page
 * and read the model again once the sheet has closed. The others build an editor or a set of rows
 * alone and hand in their own callbacks. Saving, closing and rebuilding rows may finish in a later
 * turn of the event loop, so waiting checks stand between such an action and what is read after
 * it.
 */
#include "catalog/productcatalog.h"
#include "catalog/views/componentrows.h"
#include "catalog/views/filamentcolors.h"
#include "catalog/views/filamentcolorsheet.h"
#include "catalog/views/productcatalogview.h"
#include "catalog/views/producteditor.h"
#include "catalogfixture.h"
#include "look/iconbutton.h"
#include "look/lightlook.h"
#include "look/primarybutton.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

using namespace CatalogFixture;

namespace {

// Searches the widget tree afresh on each call. The tests ask again after a change of rows instead
// of holding an old list, since the blocks may have been replaced by then.
QList<QWidget*> rowBlocks(QWidget* rows) {
    return rows->findChildren<QWidget*>(QStringLiteral("componentRow"));
}

} // namespace

// The product editor sheet on the page, and the bill-of-materials rows.
class ProductEditorViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. Each QLocale made without arguments afterwards is Chinese,
    // so texts formatted with the default locale do not depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    // The page starts with a search that fits the seeded product but not the new one. Saving has
    // to clear that search and select the new product, or the user would not see what was just
    // made.
    void newProductIsSavedAndShown() {
        Fixture f;
        ProductionBook book;
        book.products = {product(QStringLiteral("支架"))};
        f.seed(book);
        ProductCatalogView view(
            f.model, user, [](const QUuid&) {}, nullptr, &f.slices);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("支"));
        view.findChild<PrimaryButton*>(QStringLiteral("newProduct"))->click();
        auto* editor = qobject_cast<ProductEditor*>(view.currentSheet());
        QVERIFY(editor);
        // An exact comparison: a layout change that makes the sheet one pixel larger or smaller
        // fails here.
        QCOMPARE(editor->size(), QSize(610, 625));
        auto* name = editor->findChild<QLineEdit*>(QStringLiteral("name"));
        name->setFocus();
        // Typed key by key, so the field emits textEdited as well as textChanged. A call of
        // setText emits textChanged alone and would miss code that listens for typing.
        QTest::keyClicks(name, QStringLiteral("Box"));
        auto* code = editor->findChild<QComboBox*>(QStringLiteral("code"));
        // The entry is found by its stored code, not by its visible text. If B were not offered,
        // findData would give -1 and the box would end up with no choice, which the check of the
        // saved code would catch.
        code->setCurrentIndex(code->findData(QStringLiteral("B")));
        auto* quantity = editor->findChild<QLineEdit*>(QStringLiteral("quantity"));
        quantity->setFocus();
        QTest::keyClicks(quantity, QStringLiteral("3"));
        // The spoken name contains the code, so it has to follow the choice of B made above.
        QCOMPARE(quantity->accessibleName(), QStringLiteral("组件 B 数量"));
        editor->findChild<QPushButton*>(QStringLiteral("save"))->click();
        // The closed sheet is the sign that the save went through; before that the book may still
        // hold one product.
        QTRY_VERIFY(!view.currentSheet());
        QCOMPARE(f.model.book().products.size(), size_t(2));
        // A new product goes to the end of the book, so back() is Box and the seeded product stays
        // in front.
        const Product saved = f.model.book().products.back();
        QCOMPARE(saved.name, QStringLiteral("Box"));
        QCOMPARE(saved.assembly.front().code, QStringLiteral("B"));
        QCOMPARE(saved.assembly.front().quantity, qint64(3));
        QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("search"))->text(), QString());
        QCOMPARE(view.catalog().product()->id, saved.id);
    }

    // Confirming the colour sheet changes the editor's own product and palette, not the book. The
    // chips already show the new name while the book is untouched, and cancelling the editor then
    // has to drop both the chosen colour and the renamed palette.
    void cancellingDropsPaletteEdits() {
        Fixture f;
        ProductionBook book;
        Product stand = product(QStringLiteral("支架"));
        stand.assembly = {printed(QStringLiteral("A"))};
        book.products = {stand};
        f.seed(book);
        ProductCatalogView view(
            f.model, user, [](const QUuid&) {}, nullptr, &f.slices);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.openEditor(stand);
        auto* editor = qobject_cast<ProductEditor*>(view.currentSheet());
        QVERIFY(editor);
        editor->findChild<QPushButton*>(QStringLiteral("chooseProductColors"))->click();
        FilamentColorSheet* sheet = editor->colorSheet();
        QVERIFY(sheet);
        // Tab goes from field to field, or colour to colour, and the form
        // follows; its scroll area is no stop of its own.
        for (QWidget* form : {static_cast<QWidget*>(editor), static_cast<QWidget*>(sheet)}) {
            // Tab focus is one bit of the policy and is tested alone. StrongFocus and WheelFocus
            // contain that bit and would fail, while plain ClickFocus passes.
            for (const QScrollArea* scroll : form->findChildren<QScrollArea*>())
                QVERIFY(!(scroll->focusPolicy() & Qt::TabFocus));
        }
        QCOMPARE(sheet->model().title(), QStringLiteral("选择耗材颜色"));
        // The press has to come first: beginRename takes no colour, so it depends on the one
        // pressed before it. The tooltip checked further down shows that the new name went to red.
        sheet->model().press(QStringLiteral("red"));
        sheet->model().beginRename();
        sheet->model().setName(QStringLiteral("大红"));
        sheet->model().commitColor();
        sheet->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        QTRY_VERIFY(!editor->colorSheet());
        // The expected value is a set optional with one id. A missing list and an empty list are
        // different values, and neither would match.
        QCOMPARE(editor->model().product().colorIDs,
                 std::optional<std::vector<QString>>({QStringLiteral("red")}));
        auto* chips = editor->findChild<FilamentColors*>(QStringLiteral("productColors"));
        QCOMPARE(chips->swatches().size(), size_t(1));
        // Without an object name findChild returns just one of the child widgets, so the number of
        // swatches is checked first.
        QCOMPARE(chips->findChild<QWidget*>()->toolTip(), QStringLiteral("大红"));
        editor->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QTRY_VERIFY(!view.currentSheet());
        QCOMPARE(f.model.book().products.front(), stand);
        // The rename was the one palette edit, so after cancelling the book must still have no
        // palette at all, not an unchanged copy of one.
        QVERIFY(!f.model.book().filamentPalette);
    }

    // The view works on the caller's vector through a pointer, so the test reads the results
    // straight from it. The vector is declared before the view and therefore outlives it.
    void rowsFollowTheirRules() {
        std::vector<ComponentDraft> rows(1);
        rows.front().code = QStringLiteral("Q"); // not offered
        int colourPresses = 0;
        ComponentRows view(QStringList{"A", "B"}, &rows, FilamentPalette(),
                           [&](const QUuid&) { ++colourPresses; });
        view.show();
        QCOMPARE(rowBlocks(&view).size(), 1);
        auto* code = view.findChild<QComboBox*>(QStringLiteral("code"));
        // A code outside the offered list stays selected. Falling back to A would silently change
        // the product as soon as it is opened.
        QCOMPARE(code->currentData().toString(), QStringLiteral("Q"));
        // The last remaining row cannot be removed, so the list does not become empty through the
        // button.
        QVERIFY(!view.findChild<IconButton*>(QStringLiteral("removeComponent"))->isEnabled());
        view.addButton()->click();
        QTRY_COMPARE(rowBlocks(&view).size(), 2);
        QCOMPARE(rows.size(), size_t(2));
        // As many rows as codes: no further row.
        QVERIFY(!view.addButton()->isEnabled());
        // A bought part hides its colour line but keeps its colours.
        rows.back().colorIDs = {QStringLiteral("red")};
        // The colours were written into the vector behind the view's back; reload makes the
        // widgets catch up with it.
        view.reload();
        for (QWidget* block : rowBlocks(&view))
            QVERIFY(block->findChild<QPushButton*>(QStringLiteral("chooseColors")));
        QList<QWidget*> blocks = rowBlocks(&view);
        // Index 1 is the bought source: choosing it sets external on the row, as the next check
        // shows.
        blocks.back()->findChild<QComboBox*>(QStringLiteral("source"))->setCurrentIndex(1);
        QVERIFY(rows.back().external);
        // The blocks are looked up again on each try, because the colour button goes away some
        // time after the choice and the block that held it may go with it.
        QTRY_VERIFY(!rowBlocks(&view).back()->findChild<QPushButton*>(QStringLiteral("chooseColors")));
        QCOMPARE(rows.back().colorIDs, std::vector<QString>{"red"});
        rowBlocks(&view).front()->findChild<QPushButton*>(QStringLiteral("chooseColors"))->click();
        QCOMPARE(colourPresses, 1);
        rowBlocks(&view).front()->findChild<IconButton*>(QStringLiteral("removeComponent"))->click();
        QTRY_COMPARE(rowBlocks(&view).size(), 1);
        QCOMPARE(rows.size(), size_t(1));
        // The external flag tells which row is left: the bought one was second, so its being in
        // front now proves that the first row was removed and not the last.
        QVERIFY(rows.front().external);
    }

    // Without a palette and without a colour callback the same view serves for the outputs of a
    // plate: the source and stock code fields are absent. With one code and one row, adding is
    // already disabled.
    void outputRowsShowCodeAndQuantityOnly() {
        std::vector<ComponentDraft> rows(1);
        ComponentRows view(QStringList{"A"}, &rows, std::nullopt, nullptr);
        QVERIFY(!view.findChild<QComboBox*>(QStringLiteral("source")));
        QVERIFY(!view.findChild<QLineEdit*>(QStringLiteral("stockCode")));
        QVERIFY(!view.addButton()->isEnabled());
        // One code is offered, yet the box has two entries, so there is one entry besides A.
        QCOMPARE(view.findChild<QComboBox*>(QStringLiteral("code"))->count(), 2);
    }

    // Every field of the editor reads aloud with its label, the fields of
    // the bill of materials too, whose placeholder is their label.
    void everyFieldIsNamed() {
        // One printed and one bought part give two component rows. Each field of a row must
        // therefore turn up twice in the count at the end, whichever source the row has.
        Product stand = product(QStringLiteral("支架"));
        stand.assembly = {printed(QStringLiteral("A")), bought(QStringLiteral("B"))};
        ProductEditor editor(stand, FilamentPalette(), [](const Product&, const FilamentPalette&) {
            return QtFuture::makeReadyFuture();
        });
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QStringList named;
        QStringList unnamed;
        const auto sort = [&](QAccessibleInterface* node) {
            if (node->role() == QAccessible::EditableText) {
                // Each field is noted as its object name, a space and its spoken name. An unnamed
                // field still leaves its object name, which the failure message then prints.
                const QString name = node->text(QAccessible::Name);
                (name.isEmpty() ? unnamed : named) << node->object()->objectName() + QLatin1Char(' ') + name;
            }
            return false;
        };
        // Matching nothing, the walk visits every interface below the editor.
        AccessibleTree::pathTo(QAccessible::queryAccessibleInterface(&editor), sort);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(' '))));
        for (const QString& expected : {QStringLiteral("name 名称或规格（可选）"),
                                        QStringLiteral("stockCode 库存编号（跨产品通用配件填写相同编号）")})
            QCOMPARE(named.count(expected), 2);
    }

    // A text set by a screen reader or a voice tool, not typed, is what is
    // saved: the field shows it, and the product keeps it.
    void textSetByAssistiveTechnologyIsSaved_data() {
        QTest::addColumn<QString>("field"); // the component row's fields under "componentRow/"
        // Chooses between the two ways in which the helper sets text through the accessibility
        // interface: as the value of the field, or as an edit of its text.
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("text");
        QTest::newRow("name as value") << "name" << false << "收纳盒";
        QTest::newRow("name edited") << "name" << true << "收纳盒";
        QTest::newRow("material") << "material" << false << "PETG";
        // The number is turned back into text for the comparison, so it must be written in its
        // shortest form: 45.50 would come back as 45.5 and fail.
        QTest::newRow("price") << "price" << true << "45.5";
        QTest::newRow("quantity") << "componentRow/quantity" << false << "3";
        QTest::newRow("component name") << "componentRow/name" << true << "底座";
        QTest::newRow("stock code") << "componentRow/stockCode" << false << "SKU-7";
    }

    void textSetByAssistiveTechnologyIsSaved() {
        QFETCH(QString, field);
        QFETCH(bool, editable);
        QFETCH(QString, text);
        // The two name rows start from an empty name. The others keep a name, so the product has
        // one when it is saved.
        Product stand = product(field == QStringLiteral("name") ? QString() : QStringLiteral("支架"));
        // The quantity starts at 2, so the 3 set by the quantity row is a real change and cannot
        // be the old value.
        stand.assembly = {printed(QStringLiteral("A"), 2)};
        // Stays empty until the editor calls its save callback, so a value in it also proves that
        // the editor accepted the input. It is declared before the editor, whose callback refers
        // to it.
        std::optional<Product> saved;
        ProductEditor editor(stand, FilamentPalette(), [&](const Product& product, const FilamentPalette&) {
            saved = product;
            return QtFuture::makeReadyFuture();
        });
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QWidget* inside = &editor;
        const QStringList path = field.split(QLatin1Char('/'));
        // Walks down every part of the path but the last: "componentRow/quantity" takes one step
        // into the row, plain "price" takes none. The step matters for "name", which is the object
        // name of a field in the product and of one in the row.
        for (qsizetype i = 0; i + 1 < path.size() && inside; ++i)
            inside = inside->findChild<QWidget*>(path[i]);
        QVERIFY(inside);
        auto* edit = inside->findChild<QLineEdit*>(path.last());
        QVERIFY(edit);
        QVERIFY(AccessibleTree::setText(edit, text, editable));
        QCOMPARE(edit->text(), text);
        editor.findChild<QPushButton*>(QStringLiteral("save"))->click();
        QTRY_VERIFY(saved);
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("error"))->text(), QString());
        const ComponentAmount& line = saved->assembly.front();
        // Brings the saved values into the same text form as the test data. A missing optional
        // becomes 0 or an empty text, which equals none of the expected texts, so a lost value
        // fails instead of passing unnoticed.
        const QHash<QString, QString> kept{
            {QStringLiteral("name"), saved->name},
            {QStringLiteral("material"), saved->material},
            {QStringLiteral("price"), QString::number(saved->costPerKilogram.value_or(0))},
            {QStringLiteral("componentRow/quantity"), QString::number(line.quantity)},
            {QStringLiteral("componentRow/name"), line.name.value_or(QString())},
            {QStringLiteral("componentRow/stockCode"), line.stockCode.value_or(QString())},
        };
        QCOMPARE(kept.value(field), text);
    }

    // The photo chooser opens on every picture type the program reads, in
    // one first filter; the single types follow.
    void photoChooserOpensOnEveryPicture() {
        ProductEditor editor(
            product(QStringLiteral("支架")), FilamentPalette(),
            [](const Product&, const FilamentPalette&) { return QtFuture::makeReadyFuture(); });
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.choosePhoto();
        // choosePhoto returns while the dialog is still open, and the dialog is a child of the
        // editor, so it can be picked up right away.
        auto* dialog = editor.findChild<QFileDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择产品图"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        const QStringList filters = dialog->nameFilters();
        // With a single filter the loop over the remaining ones further down would check nothing.
        QVERIFY(filters.size() > 1);
        // Shown by name only; the first one is chosen.
        QCOMPARE(dialog->selectedNameFilter(), filters.first().section(QStringLiteral(" ("), 0, 0));
        const QString first = filters.first();
        // Takes what follows the last opening bracket: "Pictures (*.png *.jpg)" gives "*.png
        // *.jpg)". Then chopped(1) drops the closing bracket and the split leaves two patterns.
        const QStringList patterns = first.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' '));
        for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif"})
            QVERIFY2(patterns.contains(QLatin1String(pattern)), qPrintable(first));
        // Every single type's patterns are in the first filter too.
        for (const QString& filter : filters.mid(1))
            for (const QString& pattern :
                 filter.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' ')))
                QVERIFY2(patterns.contains(pattern), qPrintable(filter));
        // Shown, a PNG and a JPEG photo are listed at once.
        QTemporaryDir dir;
        // The upper-case ending checks that the filter ignores case, and the text file checks that
        // it filters at all. The files stay empty, since listing them takes no more than their
        // names.
        for (const QString& name :
             {QStringLiteral("a.png"), QStringLiteral("b.JPG"), QStringLiteral("c.txt")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        dialog->setDirectory(dir.path());
        // This is the name Qt gives the list inside its own dialog. A native dialog of the
        // platform has no such child, so the test also depends on the chooser being Qt's.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        // Reads the root index and the rows anew at each call, because the file model fills in a
        // folder in the background. The names are sorted so that the order of the list plays no
        // part.
        const auto listed = [&] {
            QStringList names;
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row) {
                const QModelIndex index = list->model()->index(row, 0, root);
                // A file model can hide files that fail the filter or show them greyed out;
                // neither kind counts as listed.
                if (!list->isRowHidden(row) && (list->model()->flags(index) & Qt::ItemIsEnabled))
                    names.append(index.data().toString());
            }
            names.sort();
            return names;
        };
        QTRY_COMPARE(listed(), (QStringList{"a.png", "b.JPG"}));
        // However many types, the panel fits the smallest window.
        QVERIFY2(dialog->width() <= LongNames::windowWidth, qPrintable(QString::number(dialog->width())));
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(dialog->grab().save(folder + QStringLiteral("/photo-chooser.png")));
        dialog->reject();
    }

    // "保存产品" pressed while the chosen photo still converts saves the
    // product with the photo once it is ready.
    void quickSaveKeepsThePhoto() {
        Fixture f;
        f.seed(ProductionBook());
        ProductCatalogView view(
            f.model, user, [](const QUuid&) {}, nullptr, &f.slices);
        // Answers at once with a path that need not exist, because the converter set further down
        // never opens it.
        view.setPhotoChooser([](QWidget*, std::function<void(const QString&)> chosen) {
            chosen(QStringLiteral("/photos/8000x8000.png"));
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.openEditor(product(QStringLiteral("支架")));
        auto* editor = qobject_cast<ProductEditor*>(view.currentSheet());
        QVERIFY(editor);
        // Lets the test decide when the conversion ends: the future stays unfinished until
        // finish() is called, however fast the machine is.
        QPromise<QByteArray> held;
        editor->model().setPhotoConverter([&held](const QString&) {
            held.start();
            return held.future();
        });
        auto* code = editor->findChild<QComboBox*>(QStringLiteral("code"));
        code->setCurrentIndex(code->findData(QStringLiteral("A")));
        auto* quantity = editor->findChild<QLineEdit*>(QStringLiteral("quantity"));
        quantity->setText(QStringLiteral("1"));
        editor->findChild<QPushButton*>(QStringLiteral("choosePhoto"))->click();

        // A widget has focus only while its window is active, so the window is activated first and
        // the focus waited for before the key is sent.
        editor->activateWindow();
        auto* name = editor->findChild<QLineEdit*>(QStringLiteral("name"));
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClick(name, Qt::Key_Return);
        // Whatever the press started has reached the disk.
        QVERIFY(AsyncTest::waitFor(f.store.settled()));
        // Lets the page handle whatever the finished write has posted. Without this and the wait
        // before it, a save made too early could still be on its way and the check for an empty
        // book would pass by luck.
        QCoreApplication::processEvents();
        QVERIFY(f.model.book().products.empty());
        QVERIFY(view.currentSheet() == editor);
        auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
        // While the save waits for the photo, the button says so and is disabled, and so is the
        // photo button: neither a second save nor another photo can start in between.
        QCOMPARE(save->text(), QStringLiteral("正在保存…"));
        QVERIFY(!save->isEnabled());
        QVERIFY(!editor->findChild<QPushButton*>(QStringLiteral("choosePhoto"))->isEnabled());

        // The bytes are a PNG in spite of the name. It does not matter here, as the test compares
        // the stored photo with these very bytes.
        const QByteArray jpeg = png(QSize(12, 12));
        // The result has to be added before finish(); a finished future takes no more results.
        held.addResult(jpeg);
        held.finish();
        QTRY_VERIFY(!view.currentSheet());
        QCOMPARE(f.model.book().products.size(), size_t(1));
        QCOMPARE(f.model.book().products.front().photo, std::optional<QByteArray>(jpeg));
    }

    // "选组件色…" is a button of its own width beside the row's chips, with
    // or without chips.
    void colourButtonSitsBesideItsChips() {
        // The first row has two colours and the second none, so the loop covers a button with
        // chips and one without. The long name given to red makes the chips compete for the width.
        std::vector<ComponentDraft> rows(2);
        rows.front().colorIDs = {QStringLiteral("red"), QStringLiteral("white")};
        FilamentPalette palette;
        palette.rename(QStringLiteral("red"), LongNames::name(QStringLiteral("红"), 40));
        ComponentRows view(ComponentAmount::codes(), &rows, palette, [](const QUuid&) {});
        view.resize(568, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (QWidget* block : rowBlocks(&view)) {
            auto* choose = block->findChild<QPushButton*>(QStringLiteral("chooseColors"));
            QVERIFY(choose);
            // Four pixels over the preferred width are tolerated; a button stretched across the
            // row is far wider and fails.
            QVERIFY2(choose->width() <= choose->sizeHint().width() + 4,
                     qPrintable(QStringLiteral("%1 wide").arg(choose->width())));
            QVERIFY(choose->x() < 20);
            // The button's own position is relative to its parent, so it is mapped into the block
            // before the two rectangles are compared.
            const QRect inBlock(choose->mapTo(block, QPoint()), choose->size());
            QVERIFY(block->rect().contains(inBlock));
            if (auto* chips = block->findChild<FilamentColors*>(); chips && chips->isVisible()) {
                // right() is the last pixel inside, x + width - 1. A button at 0 with a width of
                // 80 gives 79, so chips that start directly after it at 80 pass.
                QVERIFY(chips->x() >= choose->geometry().right());
                QVERIFY(chips->geometry().right() <= block->width());
            }
        }
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the sheet as a picture");
        // The look is set on the whole application and is not taken back. Slots run in the order
        // they are declared and this is the last one, so no other test here runs with it.
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        Product box = product(QStringLiteral("收纳盒"));
        box.details = QStringLiteral("桌面收纳，三格");
        box.material = QStringLiteral("PLA Basic");
        box.costPerKilogram = 45.5;
        box.photo = png(QSize(200, 200), QColor(0xF0, 0x60, 0x2A));
        box.colorIDs = std::vector<QString>{QStringLiteral("orange"), QStringLiteral("white")};
        box.assembly = {printed(QStringLiteral("A"), 1, std::vector<QString>{QStringLiteral("orange")}),
                        printed(QStringLiteral("B"), 2), bought(QStringLiteral("C"), 4)};
        box.assembly[2].name = QStringLiteral("磁铁 6×2");
        ProductEditor editor(box, FilamentPalette(), [](const Product&, const FilamentPalette&) {
            return QtFuture::makeReadyFuture();
        });
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Gives pending layout and painting a moment, so that the picture shows the finished
        // sheet.
        QTest::qWait(50);
        QVERIFY(editor.grab().save(folder + QStringLiteral("/product-editor.png")));
    }
};

// Creates a full QApplication, which widgets need, before the slots run.
QTEST_MAIN(ProductEditorViewTest)
#include "tst_producteditorview.moc"
