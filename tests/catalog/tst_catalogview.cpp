/*
 * Drives the product catalogue page through its real widgets and checks what a user or a screen
 * reader would get. A test fills a ProductionBook, and open() writes it to a temporary store,
 * loads it into the model and shows the page; the test then finds widgets by object name, clicks
 * or types, and compares texts, the current sheet and the model's book. Slices that links refer to
 * go into f->library before open(), as loading hands the model a copy. init() and cleanup() give
 * each test and data row a fresh fixture, with the page destroyed before it. Screenshots are saved
 * when ZARVO_SCREENSHOT_DIR names a folder.
 */
#include "catalog/productcatalog.h"
#include "catalog/views/filamentcolorsheet.h"
#include "catalog/views/photopreviewsheet.h"
#include "catalog/views/productcatalogview.h"
#include "catalog/views/productimage.h"
#include "catalog/views/productoverview.h"
#include "catalog/views/productslicescard.h"
#include "catalogfixture.h"
#include "look/elidedlabel.h"
#include "look/picturedecoder.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"
#include "look/rowlistview.h"
#include "support/asynctest.h"
#include "support/longnames.h"

#include "look/lightlook.h"
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace CatalogFixture;

namespace {

// Has no photo and no slices, so its status is "缺切片" and the overview has no photo button until a
// test adds them. The assembly covers a coloured printed part, a named one and a bought one.
Product caseProduct() {
    Product made = product(QStringLiteral("收纳盒"));
    // The tag is there to show that details are not read as rich text.
    made.details = QStringLiteral("桌面 <b>收纳</b>");
    made.material = QStringLiteral("PLA");
    made.costPerKilogram = 45;
    made.colorIDs = std::vector<QString>{QStringLiteral("orange"), QStringLiteral("white")};
    // The replaced word stands here twice, so a replacement of the first one alone would be
    // noticed.
    made.photoCaption = QStringLiteral("主题 6 仓预览 · 主题 6 仓预览");
    made.assembly = {printed(QStringLiteral("A"), 1, std::vector<QString>{QStringLiteral("orange")}),
                     printed(QStringLiteral("B"), 2), bought(QStringLiteral("C"), 4)};
    made.assembly[1].name = QStringLiteral("底座");
    made.assemblyNotes = QStringLiteral("先装底座，再扣上盖。");
    return made;
}

} // namespace

// The page and its overview: what the overview shows, its picture button,
// the plan request, deletion with its alerts, and sheets ending with the page.
class CatalogViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    // Declared after `f`, whose model and slice store it refers to, so it is also destroyed first.
    std::unique_ptr<ProductCatalogView> view;
    // Product ids the page passed to its plan callback, in order of the requests.
    QList<QUuid> planned;

    // Gives null when there is no such child, which tests use to check that something is left out.
    template <typename T> T* part(const QString& name) const { return view->findChild<T*>(name); }
    ProductOverview* overview() const { return view->overview(); }
    // Needs a shown product, as overview() is dereferenced. It asks for the overview anew each
    // time, so it keeps working when the page changes what it shows.
    template <typename T> T* inOverview(const QString& name) const { return overview()->findChild<T*>(name); }

    // Loads the model first, so the page starts with its data in place. The page has no parent and
    // `view` alone owns it.
    void open(const ProductionBook& book) {
        f->seed(book);
        view = std::make_unique<ProductCatalogView>(
            f->model, user, [this](const QUuid& id) { planned.append(id); }, nullptr, &f->slices);
        view->resize(1100, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

private Q_SLOTS:
    // Sets the locale that default QLocale objects take, so formatted texts such as prices don't
    // depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    // Qt Test calls this before each test function and each data row, so a book saved by one never
    // reaches the next.
    void init() {
        f = std::make_unique<Fixture>();
        planned.clear();
    }

    void cleanup() {
        // The page goes first, because it still refers to the fixture's model and slice store.
        view.reset();
        f.reset();
    }

    void overviewShowsTheProduct() {
        ProductionBook book;
        book.products = {caseProduct()};
        open(book);
        QVERIFY(overview());
        QCOMPARE(inOverview<QLabel>("status")->text(), QStringLiteral("缺切片"));
        QCOMPARE(inOverview<QLabel>("name")->text(), QStringLiteral("收纳盒"));
        // Plain text makes the label show "<b>" as typed instead of turning the word bold.
        QCOMPARE(inOverview<QLabel>("details")->textFormat(), Qt::PlainText);
        // The cost of 45 is shown with two decimals and joined to the material.
        QCOMPARE(inOverview<QLabel>("material")->text(), QStringLiteral("PLA · ¥45.00/kg"));
        // Both occurrences of "预览" in the stored caption read "参考图" here, while the preview sheet
        // keeps the stored wording.
        QCOMPARE(inOverview<QLabel>("caption")->text(), QStringLiteral("主题 6 仓参考图 · 主题 6 仓参考图"));
        // Collected in child order, so the comparisons below check the order of the assembly as
        // well as its texts. A has no name and reads "组件 A"; B has one and reads "组件 B · 底座".
        QStringList lines, amounts;
        for (QLabel* label : overview()->findChildren<QLabel*>()) {
            if (label->objectName() == QStringLiteral("line"))
                lines.append(label->text());
            if (label->objectName() == QStringLiteral("amount"))
                amounts.append(label->text());
        }
        QCOMPARE(lines, (QStringList{"组件 A", "组件 B · 底座", "组件 C"}));
        // The external flag picks the wording: C, bought four times, becomes "非打印配件 · × 4", and
        // printed B becomes "打印件 · × 2".
        QCOMPARE(amounts, (QStringList{"打印件 · × 1", "打印件 · × 2", "非打印配件 · × 4"}));
        QCOMPARE(inOverview<QLabel>("notes")->text(), QStringLiteral("先装底座，再扣上盖。"));
        QCOMPARE(part<QLabel>("count")->text(), QStringLiteral("产品 · 1"));
    }

    void emptyTextsLeaveNoLines() {
        ProductionBook book;
        book.products = {product(QStringLiteral("支架"))};
        open(book);
        // The labels must not exist at all; an empty label would still take up room in the layout.
        QVERIFY(!inOverview<QLabel>("details"));
        QVERIFY(!inOverview<QLabel>("notes"));
        QVERIFY(!inOverview<QLabel>("caption"));
        // Missing material and missing cost do get a line, each with its own placeholder.
        QCOMPARE(inOverview<QLabel>("material")->text(), QStringLiteral("未录入耗材 · 未录入耗材单价"));
    }

    // The button depends on whether photo bytes are stored, not on whether they decode: the text
    // bytes in the second row still give a button.
    void pictureIsAButtonOnlyWithPhotoData_data() {
        QTest::addColumn<std::optional<QByteArray>>("photo");
        QTest::addColumn<bool>("button");
        QTest::newRow("no photo") << std::optional<QByteArray>() << false;
        QTest::newRow("not a picture") << std::optional<QByteArray>(QByteArray("not a picture")) << true;
        QTest::newRow("picture") << std::optional<QByteArray>(png(QSize(40, 20))) << true;
    }

    void pictureIsAButtonOnlyWithPhotoData() {
        QFETCH(std::optional<QByteArray>, photo);
        QFETCH(bool, button);
        Product item = caseProduct();
        item.photo = photo;
        ProductionBook book;
        book.products = {item};
        open(book);
        auto* photoButton = inOverview<QPushButton>("photoButton");
        QCOMPARE(photoButton != nullptr, button);
        // Without a photo there is nothing to click, so that row ends here.
        if (!photoButton)
            return;
        QCOMPARE(photoButton->toolTip(), QStringLiteral("查看产品大图"));
        photoButton->click();
        auto* sheet = qobject_cast<PhotoPreviewSheet*>(view->currentSheet());
        QVERIFY(sheet);
        // The sheet has this size whether or not the bytes decode.
        QCOMPARE(sheet->size(), QSize(560, 465));
        // The preview keeps the caption as stored.
        QCOMPARE(sheet->findChild<QLabel*>("caption")->text(), *item.photoCaption);
        // PNG data starts with the byte 0x89 and "PNG". Of the two rows that get here, the real
        // picture must be shown and the text bytes must not.
        QCOMPARE(sheet->showsPhoto(), photo->startsWith("\x89PNG"));
    }

    // Decoded at four bytes a pixel, 60000 × 60000 would need 14.4 GB, so the picture has to be
    // refused by its claimed size before memory is taken for it.
    void aPictureClaimingAHugeSizeIsNotDecoded() {
        const QByteArray huge = pngClaiming(60000, 60000);
        {
            // The file is a well-formed picture that claims the huge size.
            QByteArray bytes = huge;
            // size() comes from the header without decoding. Reading 60000 × 60000 here shows that
            // the header is accepted, so the refusal below isn't due to a damaged file.
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            QCOMPARE(QImageReader(&buffer).size(), QSize(60000, 60000));
        }
        QVERIFY(PictureDecoder::decode(huge, QSize(96, 96), Qt::KeepAspectRatioByExpanding).isNull());
        // An ordinary picture decodes with the same arguments, so the null result above belongs to
        // the size.
        QVERIFY(!PictureDecoder::decode(png(QSize(300, 100)), QSize(96, 96), Qt::KeepAspectRatioByExpanding)
                     .isNull());
        // Expanding means covering the 96 × 96 box: the height of 100 shrinks to 96, and the width
        // follows as 300 × 96 / 100 = 288.
        QCOMPARE(PictureDecoder::decode(png(QSize(300, 100)), QSize(96, 96), Qt::KeepAspectRatioByExpanding)
                     .size(),
                 QSize(288, 96));

        ProductImage picture(huge, 96);
        picture.show();
        QVERIFY(!picture.showsPhoto());
        // Decoding goes on outside this call, so the widget is checked again after the cache has
        // finished its work.
        PictureCache::shared().waitForDone();
        QVERIFY(!picture.showsPhoto());
        // The same steps with a decodable picture, to show that showsPhoto() does turn true when a
        // picture arrives.
        ProductImage control(png(QSize(300, 100)), 96);
        control.show();
        QVERIFY(!control.showsPhoto()); // still decoding
        PictureCache::shared().waitForDone();
        // Retries with the event loop running, as the widget may take up the decoded picture after
        // waitForDone() has returned.
        QTRY_VERIFY(control.showsPhoto());

        Product item = caseProduct();
        item.photo = huge;
        // The preview sheet has to refuse the huge picture as well.
        QVERIFY(!PhotoPreviewSheet(item).showsPhoto());
    }

    void planIsAlwaysRequested() {
        ProductionBook book;
        book.products = {caseProduct(), product(QStringLiteral("支架"))};
        open(book);
        // Taken from the overview, so the test doesn't depend on which product the list puts
        // first. Neither product has slices, so the status below fits both.
        const QUuid shown = overview()->product().id;
        QCOMPARE(view->catalog().status(overview()->product()), QStringLiteral("缺切片"));
        // Missing slices don't block the request; the page passes the id on even at this status.
        inOverview<QuietButton>("plan")->click();
        QCOMPARE(planned, QList<QUuid>{shown});
        // Also while the book is being written.
        const QUuid other = book.products[1].id;
        // Removal starts a write and returns its future. The checks below must run before the
        // event loop does, while saving() is still true.
        QFuture<void> saving = view->catalog().removeProduct(other);
        QVERIFY(f->model.saving());
        // Buttons that lead to changes of the book are off during the write; planning stays
        // available.
        QVERIFY(!part<PrimaryButton>("newProduct")->isEnabled());
        QVERIFY(!part<QuietButton>("palette")->isEnabled());
        QVERIFY(inOverview<QuietButton>("plan")->isEnabled());
        inOverview<QuietButton>("plan")->click();
        QCOMPARE(planned.size(), 2);
        // Lets the write end, and checks its result, before cleanup() takes the store away.
        QCOMPARE(outcome(saving), QStringLiteral("ok"));
    }

    void sliceChooserListsEveryLetterCase() {
        ProductionBook book;
        book.products = {caseProduct()};
        open(book);
        // Returns with the dialog open, as a child of the page, so it can be looked up by name.
        view->openSlice(overview()->product());
        auto* dialog = view->findChild<QFileDialog*>(QStringLiteral("sliceFileDialog"));
        QVERIFY(dialog);
        QTemporaryDir dir;
        // All four spellings of the extension. The first letters differ and ascend, so the sorted
        // entryList() gives this same order.
        const QStringList slices{"a.3mf", "b.3mF", "c.3Mf", "d.3MF"};
        // The extra two must stay out: another extension, and "3mf" in the middle of a name.
        for (const QString& name : slices + QStringList{"e.txt", "f.3mf.zip"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The chooser's patterns, matched in letter case as on Linux.
        const QString filter = dialog->nameFilters().value(0);
        QDir folder(dir.path());
        // Takes the patterns out of a filter of the form "label (*.3mf *.3MF)": the part after the
        // first bracket, without the closing one, split at spaces.
        folder.setNameFilters(filter.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' ')));
        // CaseSensitive makes the patterns match by exact letter case on any platform, so one
        // lower-case pattern would find just "a.3mf".
        folder.setFilter(QDir::Files | QDir::CaseSensitive);
        QCOMPARE(folder.entryList(), slices);
    }

    void deletionAsksAndReportsAFailure() {
        ProductionBook book;
        // The plan below refers to this product, and that is what makes its deletion fail. The
        // local name hides the member list `planned` in this test.
        const Product planned = caseProduct();
        book.products = {planned, product(QStringLiteral("支架"))};
        ProductionPlan plan;
        plan.product = planned.id;
        plan.target = 1;
        plan.printer = QStringLiteral("A1");
        book.plans = {plan};
        open(book);
        // Selected by id, so the test doesn't rely on the order of the list.
        view->catalog().select(planned.id);
        inOverview<QAction>("deleteProduct")->trigger();
        auto* confirmation = qobject_cast<QMessageBox*>(view->currentSheet());
        QVERIFY(confirmation);
        QCOMPARE(confirmation->text(), QStringLiteral("删除产品？"));
        // Cancel is both the default and the escape button, so Return or Escape pressed in haste
        // deletes nothing.
        QCOMPARE(confirmation->defaultButton()->text(), QStringLiteral("取消"));
        QCOMPARE(confirmation->escapeButton(), confirmation->defaultButton());
        auto* remove = confirmation->findChild<QPushButton*>("confirmDelete");
        QCOMPARE(remove->text(), QStringLiteral("删除「收纳盒」"));
        remove->click();
        // The failure arrives later, as a new sheet. The object name is needed because the
        // confirmation is a QMessageBox too and would pass the cast.
        QTRY_VERIFY(qobject_cast<QMessageBox*>(view->currentSheet()) &&
                    view->currentSheet()->objectName() == QStringLiteral("alert"));
        auto* alert = qobject_cast<QMessageBox*>(view->currentSheet());
        QCOMPARE(alert->informativeText(), QStringLiteral("请先删除这个产品的排产计划。"));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().front()->text(), QStringLiteral("知道了"));
        // The refused deletion leaves both products in the model.
        QCOMPARE(f->model.book().products.size(), size_t(2));
        alert->buttons().front()->click();
        // The alert must be gone before the next deletion, which reads currentSheet() again.
        QTRY_VERIFY(!view->currentSheet());

        // The other product goes, and the overview falls back.
        view->catalog().select(book.products[1].id);
        inOverview<QAction>("deleteProduct")->trigger();
        qobject_cast<QMessageBox*>(view->currentSheet())->findChild<QPushButton*>("confirmDelete")->click();
        // The model's book changes after the write, so the test waits for it, and then for the
        // overview, which has lost its product and turns to the one left.
        QTRY_COMPARE(f->model.book().products.size(), size_t(1));
        QTRY_COMPARE(overview()->product().id, planned.id);
    }

    void aSheetEndsWithItsPage() {
        ProductionBook book;
        book.products = {caseProduct()};
        open(book);
        part<QuietButton>("palette")->click();
        // A QPointer turns null when the dialog is destroyed, so it tells a deleted sheet from one
        // that is merely hidden.
        QPointer<QDialog> sheet = view->currentSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->objectName(), QStringLiteral("paletteSheet"));
        QCOMPARE(sheet->size(), QSize(572, 518));
        view->hide();
        // Checked without returning to the event loop: hiding the page has to destroy the sheet at
        // once.
        QVERIFY(!sheet);
        view->show();
        inOverview<QAction>("deleteProduct")->trigger();
        sheet = view->currentSheet();
        QVERIFY(sheet);
        // The second case: the page itself is destroyed while the delete confirmation is open.
        view.reset();
        QVERIFY(!sheet);
        // A confirmation that goes with its page counts as no answer, so the product stays.
        QCOMPARE(f->model.book().products.size(), size_t(1));
    }

    void paletteSheetSavesIntoTheBook() {
        open(ProductionBook());
        // With no products and no filter the page shows its first-use title and hint, and a new
        // product can be created.
        QCOMPARE(part<QLabel>("emptyTitle")->text(), QStringLiteral("还没有产品"));
        QVERIFY(part<QLabel>("emptyHint")->isVisible());
        QVERIFY(part<PrimaryButton>("newProduct")->isEnabled());
        part<QuietButton>("palette")->click();
        auto* sheet = qobject_cast<FilamentColorSheet*>(view->currentSheet());
        QVERIFY(sheet);
        // Opened from the page, the sheet manages the palette and isn't in its mode for selecting
        // colours.
        QVERIFY(!sheet->model().selecting());
        // The order counts: a colour is pressed, its renaming begun, the name set and then
        // committed. The book is looked at after the sheet has been confirmed.
        sheet->model().press(QStringLiteral("black"));
        sheet->model().beginRename();
        sheet->model().setName(QStringLiteral("夜黑"));
        sheet->model().commitColor();
        sheet->findChild<QPushButton*>("confirm")->click();
        // The sheet closing marks the end of the save, so the book can be compared without further
        // waiting.
        QTRY_VERIFY(!view->currentSheet());
        // The palette is optional in the book; this guards the access in the next line.
        QVERIFY(f->model.book().filamentPalette);
        QCOMPARE(f->model.book().filamentPalette->names.at(QStringLiteral("black")), QStringLiteral("夜黑"));
    }

    void aFailedLoadShowsTheErrorLineUntilALoadSucceeds() {
        // Set before the page exists. open() can't be used here, since seed() expects the load to
        // succeed.
        f->libraryFailure = QStringLiteral("切片库无法读取。");
        AsyncTest::finished(f->store.write(ProductionBook(), user)).waitForFinished();
        // The test starts no load itself; the error awaited below comes from the load the page
        // begins.
        view = std::make_unique<ProductCatalogView>(
            f->model, user, [](const QUuid&) {}, nullptr, &f->slices);
        view->show();
        QTRY_VERIFY(f->model.loadError().has_value());
        // No product shows: the error stands in the empty state's place, said
        // once, and nothing there claims the account has none.
        QVERIFY(part<QLabel>("emptyError")->isVisible());
        QCOMPARE(part<QLabel>("emptyError")->text(), QStringLiteral("切片库无法读取。"));
        QVERIFY(!part<QLabel>("emptyTitle")->isVisible());
        QVERIFY(!part<QLabel>("emptyHint")->isVisible());
        QVERIFY(!part<QLabel>("loadError")->isVisible());
        // Without a loaded book there is nothing a new product could be added to.
        QVERIFY(!part<PrimaryButton>("newProduct")->isEnabled());
        // A different message for the second failure, so that the text seen after the retry can't
        // be the one left from the first.
        f->libraryFailure = QStringLiteral("切片库仍无法读取。");
        part<QuietButton>("emptyRetry")->click();
        QTRY_COMPARE(part<QLabel>("emptyError")->text(), QStringLiteral("切片库仍无法读取。"));
        // With the failure cleared the library callback returns the fixture's empty library, and
        // the third load succeeds.
        f->libraryFailure.reset();
        part<QuietButton>("emptyRetry")->click();
        QTRY_VERIFY(f->model.ready());
        // Both error labels go, and the empty state may now say that there are no products.
        QVERIFY(!part<QLabel>("loadError")->isVisible());
        QVERIFY(!part<QLabel>("emptyError")->isVisible());
        QVERIFY(part<QLabel>("emptyTitle")->isVisible());
        QCOMPARE(part<QLabel>("emptyTitle")->text(), QStringLiteral("还没有产品"));
        QVERIFY(part<QLabel>("emptyHint")->isVisible());
    }

    void searchAndFilterDriveTheList() {
        ProductionBook book;
        book.products = {caseProduct(), product(QStringLiteral("支架"))};
        open(book);
        auto* list = part<QListView>("products");
        QCOMPARE(list->model()->rowCount(), 2);
        // A search of nothing but spaces filters nothing out.
        part<QLineEdit>("search")->setText(QStringLiteral("   "));
        QCOMPARE(list->model()->rowCount(), 2);
        // Neither product has slices, so none is ready to plan and the count falls to 0.
        part<QComboBox>("readiness")->setCurrentText(QStringLiteral("可排产"));
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(part<QLabel>("count")->text(), QStringLiteral("产品 · 0"));
        // The book does hold products, so the title speaks of no match, and the first-use hint
        // stays hidden.
        QCOMPARE(part<QLabel>("emptyTitle")->text(), QStringLiteral("没有匹配的产品"));
        QVERIFY(part<QLabel>("emptyHint")->isHidden());
        // The filter has to be reset before the search, or it would keep the list empty.
        part<QComboBox>("readiness")->setCurrentText(QStringLiteral("全部"));
        part<QLineEdit>("search")->setText(QStringLiteral("支"));
        QCOMPARE(list->model()->rowCount(), 1);
        // The overview follows the filtered list: "支" leaves one row, and its product is shown.
        QCOMPARE(overview()->product().name, QStringLiteral("支架"));
    }

    // The product list is a list of pressable rows; the shown product's row
    // is the selected one, for the keyboard and assistive technology alike.
    void productRowsForKeyboardAndAssistiveTechnology() {
        ProductionBook book;
        book.products = {caseProduct(), product(QStringLiteral("支架"))};
        open(book);
        view->activateWindow();
        // Key presses and hasFocus() depend on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto* list = qobject_cast<RowListView*>(part<QListView>("products"));
        QVERIFY(list);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 2);
        const QStringList names{iface->child(0)->text(QAccessible::Name),
                                iface->child(1)->text(QAccessible::Name)};
        // Compared as a set, so the order of the rows is left open; the steps below use names[0]
        // and names[1] instead of fixed names.
        QCOMPARE(QSet<QString>(names.begin(), names.end()),
                 (QSet<QString>{QStringLiteral("收纳盒"), QStringLiteral("支架")}));
        // With nothing picked the first row is shown, and only it is selected.
        QCOMPARE(overview()->product().name, names[0]);
        QVERIFY(iface->child(0)->state().selected);
        QVERIFY(!iface->child(1)->state().selected);
        QAccessibleInterface* second = iface->child(1);
        QCOMPARE(second->role(), QAccessible::ListItem);
        QVERIFY(second->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // Pressing through the accessibility interface has to do what a click does: show the
        // product and move the selected state.
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(overview()->product().name, names[1]);
        QVERIFY(iface->child(1)->state().selected);
        QVERIFY(!iface->child(0)->state().selected);

        list->setFocus();
        QVERIFY(list->hasFocus());
        // Puts the keyboard position on row 1, whose product is already shown. Up then moves to
        // row 0 while the overview stays, and Space shows that row.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(overview()->product().name, names[1]); // moving alone shows nothing
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(overview()->product().name, names[0]);
        // The same in the other direction, with Return as the second key that chooses a row.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(overview()->product().name, names[1]);
    }

    // With many links, Tab goes from the product list to the overview's
    // buttons first, then to the links'; the detail's scroll area, which
    // shows no focus, is no stop of its own; and each link's buttons say
    // which slice they act on.
    void detailKeyboardWithManyLinks() {
        Product box = caseProduct();
        QStringList sliceNames;
        for (int i = 1; i <= 31; ++i) {
            const QUuid id = QUuid::createUuid();
            // The library entry and the link share an id, which is how a link finds its slice's
            // name. This has to come before open(), which loads the library.
            f->library.entries.push_back(entry(id, QStringLiteral("切片%1.3mf").arg(i)));
            sliceNames << f->library.entries.back().name();
            box.slices.push_back(ProductSlice{id, {plate(1, {printed("A", 1)})}});
        }
        ProductionBook book;
        book.products = {box};
        open(book);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // A bit test, since a policy that includes focus by Tab may hold other flags as well.
        QVERIFY(!(part<QScrollArea>("detail")->focusPolicy() & Qt::TabFocus));

        // Gives an empty string for a null widget, so lost focus fails a comparison instead of
        // crashing the test.
        const auto nameOf = [](QWidget* widget) {
            QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
            return iface ? iface->text(QAccessible::Name) : QString();
        };
        QListView* list = part<QListView>("products");
        list->setFocus(Qt::OtherFocusReason);
        QVERIFY(list->hasFocus());
        QStringList reached;
        // Stops at the link button or after three Tabs, so a wrong order ends in a failed
        // comparison and not in a long walk through 31 links.
        for (int tab = 0; tab < 3 && !reached.contains(QStringLiteral("从切片库关联")); ++tab) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << nameOf(QApplication::focusWidget());
        }
        QCOMPARE(reached, (QStringList{"新建排产", "产品操作", "从切片库关联"}));

        // Backtab from the overview's first button goes back to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), list);

        // The loop below pairs these by index with sliceNames, so the buttons must come in the
        // order of the product's links.
        const QList<QWidget*> actions =
            view->slicesCard()->findChildren<QWidget*>(QStringLiteral("sliceActions"));
        const QList<QWidget*> edits =
            view->slicesCard()->findChildren<QWidget*>(QStringLiteral("editOutputs"));
        QCOMPARE(actions.size(), 31);
        QCOMPARE(edits.size(), 31);
        QStringList actionNames, editNames;
        for (int i = 0; i < 31; ++i) {
            actionNames << nameOf(actions[i]);
            editNames << nameOf(edits[i]);
            // The name starts with the action and ends with the slice. The checks are separate so
            // that the text between them is left open.
            QVERIFY2(actionNames.back().startsWith(QStringLiteral("切片操作")) &&
                         actionNames.back().endsWith(sliceNames[i]),
                     qPrintable(actionNames.back()));
            QVERIFY2(editNames.back().startsWith(QStringLiteral("编辑产出")) &&
                         editNames.back().endsWith(sliceNames[i]),
                     qPrintable(editNames.back()));
            // What the buttons show stays as it was.
            QCOMPARE(actions[i]->toolTip(), QStringLiteral("切片操作"));
            QCOMPARE(qobject_cast<QAbstractButton*>(edits[i])->text(), QStringLiteral("编辑产出"));
        }
        // A set drops duplicates, so 31 entries mean that no two links are announced alike.
        QCOMPARE(QSet<QString>(actionNames.begin(), actionNames.end()).size(), 31);
        QCOMPARE(QSet<QString>(editNames.begin(), editNames.end()).size(), 31);
    }

    // Tab into the far links of a product scrolls the detail; choosing a
    // product then, the one shown as well as another, by pointer or key,
    // shows the detail from its top, with "新建排产" in sight.
    void choosingAProductShowsItsDetailFromTheTop_data() {
        // The four rows cross two questions: whether the product chosen is the one already shown,
        // and whether it is chosen by key or pointer.
        QTest::addColumn<bool>("sameProduct");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("same product clicked") << true << false;
        QTest::newRow("same product by Return") << true << true;
        QTest::newRow("other product clicked") << false << false;
        QTest::newRow("other product by Return") << false << true;
    }

    void choosingAProductShowsItsDetailFromTheTop() {
        QFETCH(bool, sameProduct);
        QFETCH(bool, byKey);
        ProductionBook book;
        for (const QString& name : {QStringLiteral("收纳盒"), QStringLiteral("支架")}) {
            Product made = caseProduct();
            // Both products come from caseProduct(), so each is given an id of its own.
            made.id = QUuid::createUuid();
            made.name = name;
            // Enough links to make the detail much taller than the window; otherwise there would
            // be no scrolling to undo.
            for (int i = 1; i <= 32; ++i) {
                const QUuid id = QUuid::createUuid();
                f->library.entries.push_back(entry(id, name + QStringLiteral("切片%1.3mf").arg(i)));
                made.slices.push_back(ProductSlice{id, {plate(1, {printed("A", 1)})}});
            }
            book.products.push_back(made);
        }
        open(book);
        view->resize(LongNames::windowWidth, LongNames::windowHeight);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto* scroll = part<QScrollArea>("detail");
        QListView* list = part<QListView>("products");
        list->setFocus(Qt::OtherFocusReason);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 0);
        // Remembered from the page and not from the book, as the list decides which product comes
        // first.
        const QString first = overview()->product().name;
        // Three Tabs take the focus to the slice card's first button, as the test above shows, and
        // the other 37 go on among the links' buttons.
        for (int tab = 0; tab < 40; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // These two checks make sure that the detail really is scrolled down, without which the
        // final check for 0 would prove nothing.
        QVERIFY(view->slicesCard()->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(scroll->verticalScrollBar()->value() > 0);

        const int row = sameProduct ? 0 : 1;
        const QModelIndex index = list->model()->index(row, 0);
        if (byKey) {
            list->setFocus(Qt::OtherFocusReason);
            // Moving the current row shows nothing by itself; Return makes the choice.
            list->setCurrentIndex(index);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // visualRect() is in viewport coordinates, so the click goes to the viewport and not
            // to the list.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        }
        // Covers both cases: the name equals the first one exactly when the same product was
        // chosen.
        QCOMPARE(overview()->product().name == first, sameProduct);
        QWidget* plan = inOverview<QWidget>("plan");
        // The button's rectangle is moved into viewport coordinates and must lie wholly inside.
        // Retried, as layout and scrolling may settle after the choice.
        QTRY_VERIFY(plan->isVisible() && scroll->viewport()->rect().contains(QRect(
                                             plan->mapTo(scroll->viewport(), QPoint(0, 0)), plan->size())));
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(view->grab().save(folder + QStringLiteral("/catalog-chosen-") +
                                      QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') +
                                      QStringLiteral(".png")));
    }

    // A name of any length leaves the delete confirmation and the photo
    // preview their size: the name is cut with an ellipsis and kept whole in
    // the tooltip and for assistive technology.
    void longNamesStayInsideDialogs_data() {
        // One name in Chinese and one of 200 Latin letters without a space, where no line break
        // could shorten the row.
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese") << LongNames::name(QStringLiteral("收纳盒"));
        QTest::newRow("Latin") << QString(200, QLatin1Char('P'));
    }

    void longNamesStayInsideDialogs() {
        QFETCH(QString, name);
        Product item = caseProduct();
        item.name = name;
        item.photo = png(QSize(320, 240), QColor(0xF0, 0x60, 0x2A));
        ProductionBook book;
        book.products = {item};
        open(book);
        view->resize(LongNames::windowWidth, LongNames::pageHeight);
        // Empty when the variable is unset; the pictures are then skipped and the checks still
        // run.
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        inOverview<QAction>("deleteProduct")->trigger();
        auto* box = qobject_cast<QMessageBox*>(view->currentSheet());
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        auto* remove = box->findChild<QPushButton*>("confirmDelete");
        // The full label, expected in the tooltip and the accessible name whatever the button has
        // room for.
        const QString whole = QStringLiteral("删除「") + name + QStringLiteral("」");
        QCOMPARE(remove->toolTip(), whole);
        QCOMPARE(remove->accessibleName(), whole);
        // The cut falls inside the product name: the 200 letters give a label that starts "删除「PP"
        // and ends "…」", so the closing bracket survives.
        QVERIFY2(remove->text().startsWith(QStringLiteral("删除「") + name.left(2)),
                 qPrintable(remove->text()));
        QVERIFY2(remove->text().endsWith(QStringLiteral("…」")), qPrintable(remove->text()));
        QVERIFY2(remove->width() <= 360, qPrintable(QString::number(remove->width())));
        QVERIFY2(box->width() <= LongNames::windowWidth, qPrintable(QString::number(box->width())));
        const QFontMetrics metrics(remove->font());
        // The shortened text has to fit the button in its own font, or the style would clip it a
        // second time.
        QVERIFY(metrics.horizontalAdvance(remove->text()) < remove->width());
        if (!folder.isEmpty())
            QVERIFY(
                box->grab().save(folder + QStringLiteral("/catalog-delete-") + tag + QStringLiteral(".png")));
        // Cancels, so the product and its photo button are still there for the second half.
        box->reject();
        QTRY_VERIFY(!view->currentSheet());

        inOverview<QPushButton>("photoButton")->click();
        auto* sheet = qobject_cast<PhotoPreviewSheet*>(view->currentSheet());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->size(), QSize(560, 465));
        auto* title = sheet->findChild<ElidedLabel*>("name");
        QVERIFY(title);
        // text() keeps the whole name, while shownText() is what is painted, ending in the
        // ellipsis character U+2026.
        QCOMPARE(title->text(), name);
        QVERIFY(title->isElided());
        QVERIFY(title->shownText().endsWith(QChar(0x2026)));
        QVERIFY(title->geometry().right() < sheet->width());
        QCOMPARE(QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name), name);
        VERIFY_NOTHING_CLIPPED(sheet);
        if (!folder.isEmpty())
            QVERIFY(sheet->grab().save(folder + QStringLiteral("/catalog-preview-") + tag +
                                       QStringLiteral(".png")));
        sheet->reject();
        QTRY_VERIFY(!view->currentSheet());
        if (!folder.isEmpty())
            QVERIFY(
                view->grab().save(folder + QStringLiteral("/catalog-long-") + tag + QStringLiteral(".png")));
    }

    // The search field is named for assistive technology, and a product row
    // reads its counts as well as its name.
    void countsAndSearchAreNamed() {
        ProductionBook book;
        Product box = caseProduct();
        // The link's id has no entry in the library, so the count of one slice comes from the
        // product's links.
        box.slices = {ProductSlice{QUuid::createUuid(), {plate(1, {printed("A", 1)})}}};
        book.products = {box};
        open(book);
        QCOMPARE(QAccessible::queryAccessibleInterface(part<QLineEdit>("search"))->text(QAccessible::Name),
                 QStringLiteral("搜索产品"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(part<QListView>("products"));
        QAccessibleInterface* row = list->child(0);
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("收纳盒"));
        // Kinds are counted, not pieces: A, B and C make 3, though their quantities add up to 7.
        QCOMPARE(row->text(QAccessible::Description), QStringLiteral("3 类组件 · 1 份切片"));
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the page as a picture");
        // Changes the whole application and isn't undone. Qt Test runs functions in the order they
        // are declared, so the tests above have finished by now.
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        const QUuid sliceId = QUuid::createUuid();
        // The entry uses the id of the link below, so the page can show the slice by its file
        // name.
        f->library.entries = {entry(sliceId, QStringLiteral("收纳盒.gcode.3mf"))};
        ProductionBook book;
        Product box = caseProduct();
        box.photo = png(QSize(320, 240), QColor(0xF0, 0x60, 0x2A));
        box.slices = {ProductSlice{
            sliceId, {plate(1, {printed("A", 1, std::vector<QString>{"orange"}), printed("B", 2)})}}};
        Product stand = product(QStringLiteral("手机支架 Pro Max 加长版（桌面款）"));
        stand.assembly = {printed(QStringLiteral("A"))};
        // "盒10" is stored before "盒2", so the picture shows the order the list itself gives them.
        book.products = {box, stand, product(QStringLiteral("盒10")), product(QStringLiteral("盒2"))};
        open(book);
        view->catalog().select(box.id);
        // Finishes decoding the photo; the short wait then lets the event loop deliver and paint
        // it before the page is grabbed.
        PictureCache::shared().waitForDone();
        QTest::qWait(50);
        QVERIFY(view->grab().save(folder + QStringLiteral("/catalog-page.png")));
    }
};

// Creates the QApplication that widgets need and that screenshot() casts to. The .moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CatalogViewTest)
#include "tst_catalogview.moc"
