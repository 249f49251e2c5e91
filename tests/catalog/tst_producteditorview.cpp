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

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace CatalogFixture;

namespace {

QList<QWidget*> rowBlocks(QWidget* rows) {
    return rows->findChildren<QWidget*>(QStringLiteral("componentRow"));
}

} // namespace

// The product editor sheet on the page, and the bill-of-materials rows.
class ProductEditorViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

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
        QCOMPARE(editor->size(), QSize(610, 625));
        auto* name = editor->findChild<QLineEdit*>(QStringLiteral("name"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Box"));
        auto* code = editor->findChild<QComboBox*>(QStringLiteral("code"));
        code->setCurrentIndex(code->findData(QStringLiteral("B")));
        auto* quantity = editor->findChild<QLineEdit*>(QStringLiteral("quantity"));
        quantity->setFocus();
        QTest::keyClicks(quantity, QStringLiteral("3"));
        QCOMPARE(quantity->accessibleName(), QStringLiteral("组件 B 数量"));
        editor->findChild<QPushButton*>(QStringLiteral("save"))->click();
        QTRY_VERIFY(!view.currentSheet());
        QCOMPARE(f.model.book().products.size(), size_t(2));
        const Product saved = f.model.book().products.back();
        QCOMPARE(saved.name, QStringLiteral("Box"));
        QCOMPARE(saved.assembly.front().code, QStringLiteral("B"));
        QCOMPARE(saved.assembly.front().quantity, qint64(3));
        QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("search"))->text(), QString());
        QCOMPARE(view.catalog().product()->id, saved.id);
    }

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
        QCOMPARE(sheet->model().title(), QStringLiteral("选择耗材颜色"));
        sheet->model().press(QStringLiteral("red"));
        sheet->model().beginRename();
        sheet->model().setName(QStringLiteral("大红"));
        sheet->model().commitColor();
        sheet->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        QTRY_VERIFY(!editor->colorSheet());
        QCOMPARE(editor->model().product().colorIDs,
                 std::optional<std::vector<QString>>({QStringLiteral("red")}));
        auto* chips = editor->findChild<FilamentColors*>(QStringLiteral("productColors"));
        QCOMPARE(chips->swatches().size(), size_t(1));
        QCOMPARE(chips->findChild<QWidget*>()->toolTip(), QStringLiteral("大红"));
        editor->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QTRY_VERIFY(!view.currentSheet());
        QCOMPARE(f.model.book().products.front(), stand);
        QVERIFY(!f.model.book().filamentPalette);
    }

    void rowsFollowTheirRules() {
        std::vector<ComponentDraft> rows(1);
        rows.front().code = QStringLiteral("Q"); // not offered
        int colourPresses = 0;
        ComponentRows view(QStringList{"A", "B"}, &rows, FilamentPalette(),
                           [&](const QUuid&) { ++colourPresses; });
        view.show();
        QCOMPARE(rowBlocks(&view).size(), 1);
        auto* code = view.findChild<QComboBox*>(QStringLiteral("code"));
        QCOMPARE(code->currentData().toString(), QStringLiteral("Q"));
        QVERIFY(!view.findChild<IconButton*>(QStringLiteral("removeComponent"))->isEnabled());
        view.addButton()->click();
        QTRY_COMPARE(rowBlocks(&view).size(), 2);
        QCOMPARE(rows.size(), size_t(2));
        // As many rows as codes: no further row.
        QVERIFY(!view.addButton()->isEnabled());
        // A bought part hides its colour line but keeps its colours.
        rows.back().colorIDs = {QStringLiteral("red")};
        view.reload();
        for (QWidget* block : rowBlocks(&view))
            QVERIFY(block->findChild<QPushButton*>(QStringLiteral("chooseColors")));
        QList<QWidget*> blocks = rowBlocks(&view);
        blocks.back()->findChild<QComboBox*>(QStringLiteral("source"))->setCurrentIndex(1);
        QVERIFY(rows.back().external);
        QTRY_VERIFY(!rowBlocks(&view).back()->findChild<QPushButton*>(QStringLiteral("chooseColors")));
        QCOMPARE(rows.back().colorIDs, std::vector<QString>{"red"});
        rowBlocks(&view).front()->findChild<QPushButton*>(QStringLiteral("chooseColors"))->click();
        QCOMPARE(colourPresses, 1);
        rowBlocks(&view).front()->findChild<IconButton*>(QStringLiteral("removeComponent"))->click();
        QTRY_COMPARE(rowBlocks(&view).size(), 1);
        QCOMPARE(rows.size(), size_t(1));
        QVERIFY(rows.front().external);
    }

    void outputRowsShowCodeAndQuantityOnly() {
        std::vector<ComponentDraft> rows(1);
        ComponentRows view(QStringList{"A"}, &rows, std::nullopt, nullptr);
        QVERIFY(!view.findChild<QComboBox*>(QStringLiteral("source")));
        QVERIFY(!view.findChild<QLineEdit*>(QStringLiteral("stockCode")));
        QVERIFY(!view.addButton()->isEnabled());
        QCOMPARE(view.findChild<QComboBox*>(QStringLiteral("code"))->count(), 2);
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the sheet as a picture");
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
        QTest::qWait(50);
        QVERIFY(editor.grab().save(folder + QStringLiteral("/product-editor.png")));
    }
};

QTEST_MAIN(ProductEditorViewTest)
#include "tst_producteditorview.moc"
