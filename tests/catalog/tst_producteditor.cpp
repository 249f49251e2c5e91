/*
 * Tests the product editor from typed input to the saved book. Its model holds a draft made of a
 * name, a price text, component rows, colours and a photo; submit() validates the draft and passes
 * a product and a palette to the save function it was constructed with. Most tests inject a
 * Recorder as that function to see exactly what would be saved, while the last two save through a
 * real ProductCatalog. Photo conversion and saving are asynchronous, so those tests wait for a
 * future or poll with the QTRY macros. A refused submit must keep the draft and report one error.
 */
#include "catalog/costtext.h"
#include "catalog/productcatalog.h"
#include "catalog/producteditormodel.h"
#include "catalogfixture.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QImage>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace CatalogFixture;

namespace {

// The texts shared by many rows of submit_data(). Unreadable cost text and a cost outside the
// range are separate errors, and the table pins down which input gives which.
const QString rowsRefused = QStringLiteral("请为每项选择不同的组件编号，并填写 1–10,000 的整数数量。");
const QString costInvalid = QStringLiteral("请输入有效的每千克耗材成本。");
const QString costRange = QStringLiteral("请输入 0–1,000,000 的每千克耗材成本。");

// An editor whose save only records what it was given.
struct Recorder {
    // Stays 0 as long as validation refuses the draft, which is how the tests show that nothing
    // was saved.
    int calls = 0;
    Product product;
    FilamentPalette palette;
    // The returned function captures this, so the Recorder must outlive the editor. The tests
    // declare it first, which makes it the last of the two to be destroyed. The save reports
    // success at once through a ready future.
    ProductEditorModel::Save save() {
        return [this](Product given, FilamentPalette colours) {
            ++calls;
            product = std::move(given);
            palette = std::move(colours);
            return QtFuture::makeReadyFuture();
        };
    }
};

// Needs an editor that has at least one row. An editor opened on a product without components
// starts with one, as submit() checks.
void fillValidRow(ProductEditorModel& editor) {
    editor.rows().front().code = QStringLiteral("A");
    editor.rows().front().quantity = QStringLiteral("2");
}

} // namespace

// The product editor's submit, the cost text, and saving through the page's
// catalogue over a book that may have changed meanwhile.
class ProductEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void submit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("validRow");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<double>>("cost");
        using Cost = std::optional<double>;
        QTest::newRow("unchanged new product") << ""
                                               << "" << false << rowsRefused << Cost();
        // Cost, rows and name are all wrong here and only the cost is reported. With the row
        // above, which has a bad row and an empty name, this fixes the order of the checks: cost,
        // then rows, then name.
        QTest::newRow("bad cost reported first") << ""
                                                 << "abc" << false << costInvalid << Cost();
        QTest::newRow("name of spaces") << "   "
                                        << "" << true << "请输入产品名称。" << Cost();
        // The comma is read as a decimal point, so 12,5 is 12.5. The blanks around the name must
        // be gone in the saved product.
        QTest::newRow("decimal comma") << " 支架 "
                                       << "12,5" << true << "" << Cost(12.5);
        // 1,000 is therefore 1.000, which is one and not a thousand, whatever the locale.
        QTest::newRow("comma is never grouping") << "支架"
                                                 << "1,000" << true << "" << Cost(1);
        QTest::newRow("two commas") << "支架"
                                    << "12,5,0" << true << costInvalid << Cost();
        QTest::newRow("unit after the number") << "支架"
                                               << "12元" << true << costInvalid << Cost();
        // nan and inf parse as numbers, so they fail the range check and not the syntax check.
        QTest::newRow("not a number") << "支架"
                                      << "nan" << true << costRange << Cost();
        QTest::newRow("infinity") << "支架"
                                  << "inf" << true << costRange << Cost();
        QTest::newRow("negative") << "支架"
                                  << "-1" << true << costRange << Cost();
        QTest::newRow("above a million") << "支架"
                                         << "1000000.01" << true << costRange << Cost();
        QTest::newRow("zero") << "支架"
                              << "0" << true << "" << Cost(0);
        QTest::newRow("a million") << "支架"
                                   << "1000000" << true << "" << Cost(1000000);
        // Blanks around the number are dropped, while the blank inside "1 000" further down makes
        // the text invalid.
        QTest::newRow("exponent") << "支架"
                                  << " 1e3 " << true << "" << Cost(1000);
        // A blank price is valid and means no cost. The product under edit starts at 30, so the
        // saved value must be cleared and not left alone.
        QTest::newRow("no cost") << "支架"
                                 << "  " << true << "" << Cost();
        QTest::newRow("hexadecimal") << "支架"
                                     << "0x1A" << true << "" << Cost(26);
        // The comma becomes a point here as well: 0x1.8p1 is 1.5 times 2 to the power of 1, which
        // is 3.
        QTest::newRow("hexadecimal fraction") << "支架"
                                              << "0x1,8p1" << true << "" << Cost(3);
        // Too large for a double, yet reported as out of range and not as unreadable.
        QTest::newRow("beyond a double") << "支架"
                                         << "1e400" << true << costRange << Cost();
        QTest::newRow("blank inside") << "支架"
                                      << "1 000" << true << costInvalid << Cost();
        QTest::newRow("full-width digits") << "支架"
                                           << "１２" << true << costInvalid << Cost();
    }

    void submit() {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(bool, validRow);
        QFETCH(QString, error);
        QFETCH(std::optional<double>, cost);
        Recorder recorder;
        Product existing;
        existing.costPerKilogram = 30; // an emptied field removes it
        ProductEditorModel editor(existing, FilamentPalette(), recorder.save());
        // The product has no components, but the editor offers one blank row to fill in. Left
        // blank, that row fails validation, which is the first case in the table.
        QCOMPARE(editor.rows().size(), size_t(1));
        editor.setName(name);
        editor.setPrice(price);
        if (validRow)
            fillValidRow(editor);
        editor.submit();
        // No error is compared as an empty string, so an empty error column in the table means the
        // save must go through.
        QCOMPARE(editor.error().value_or(QString()), error);
        QCOMPARE(recorder.calls, error.isEmpty() ? 1 : 0);
        if (!error.isEmpty()) {
            // A failure keeps every input.
            QCOMPARE(editor.product().name, name);
            QCOMPARE(editor.price(), price);
            return;
        }
        // The rows that succeed differ in cost and in the blanks around the name, so one trimmed
        // name serves them all.
        QCOMPARE(recorder.product.name, QStringLiteral("支架"));
        QCOMPARE(recorder.product.costPerKilogram, cost);
        // The save's future is already finished, but the editor may need the event loop to notice,
        // so this polls instead of checking once.
        QTRY_VERIFY(!editor.working());
    }

    void removingAnOutputComponentIsRefused() {
        Product stand = product(QStringLiteral("支架"));
        stand.assembly = {printed(QStringLiteral("A")), printed(QStringLiteral("B"))};
        // The linked slice produces B, so B has to remain a printed component of this product.
        stand.slices = {ProductSlice{QUuid::createUuid(), {plate(1, {printed("B", 1)})}}};
        Recorder recorder;
        ProductEditorModel editor(stand, FilamentPalette(), recorder.save());
        QCOMPARE(editor.rows().size(), size_t(2));
        // Case one drops the row for B. Case two below puts B back but marks it external, so the
        // code exists again without being printed. Both must give the same refusal.
        editor.rows().pop_back();
        editor.submit();
        QCOMPARE(editor.error(), std::optional<QString>(
                                     QStringLiteral("移除组件或改为非打印配件前，请先修改关联切片的产出。")));
        editor.rows().push_back(ComponentDraft(printed(QStringLiteral("B"))));
        editor.rows().back().external = true;
        editor.submit();
        QCOMPARE(editor.error(), std::optional<QString>(
                                     QStringLiteral("移除组件或改为非打印配件前，请先修改关联切片的产出。")));
        QCOMPARE(recorder.calls, 0);
    }

    void coloursAndPhotoStayInTheEditor() {
        Recorder recorder;
        ProductEditorModel editor(product(QStringLiteral("支架")), FilamentPalette(), recorder.save());
        fillValidRow(editor);
        FilamentPalette renamed;
        renamed.rename(QStringLiteral("red"), QStringLiteral("大红"));
        // A target with a row id stands for that row, and an empty target stands for the product
        // itself. identity() turns this into a text key: the row's id without braces, or
        // "product".
        const ProductEditorModel::ColorTarget row{editor.rows().front().id};
        QCOMPARE(row.identity(), editor.rows().front().id.toString(QUuid::WithoutBraces));
        QCOMPARE(ProductEditorModel::ColorTarget{}.identity(), QStringLiteral("product"));
        editor.applyColors(row, renamed, {QStringLiteral("red")});
        QCOMPARE(editor.colorSelection(row), QStringList{"red"});
        editor.applyColors(ProductEditorModel::ColorTarget{}, renamed, {});
        // Applying no colours stores an empty list, which differs from the unset optional of a
        // product whose colours were never chosen.
        QCOMPARE(editor.product().colorIDs, std::optional<std::vector<QString>>(std::vector<QString>()));
        // A row that is gone takes nothing, but the palette still changes.
        editor.applyColors(ProductEditorModel::ColorTarget{QUuid::createUuid()}, FilamentPalette(),
                           {"black"});
        QCOMPARE(editor.palette(), FilamentPalette());
        QCOMPARE(editor.colorSelection(row), QStringList{"red"});

        QTemporaryDir dir;
        // The name promises a PNG but the content is plain text, so the content has to decide.
        const QString notPicture = dir.filePath(QStringLiteral("photo.png"));
        QFile file(notPicture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no picture");
        file.close();
        // The future finishes even though the picture cannot be read; the failure is found in
        // error().
        QVERIFY(AsyncTest::waitFor(editor.choosePhoto(notPicture)));
        QCOMPARE(editor.error(), std::optional<QString>(QStringLiteral("无法读取这张产品图。")));
        QVERIFY(!editor.product().photo);
        // A FIFO named like a picture neither holds the window nor the choice.
        const QString fifo = dir.filePath(QStringLiteral("x.png"));
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing here does. The file kind has to be checked without waiting on such an open.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(AsyncTest::waitFor(editor.choosePhoto(fifo)));
        QCOMPARE(editor.error(), std::optional<QString>(QStringLiteral("无法读取这张产品图。")));
        QVERIFY(!editor.product().photo);
        const QString picture = dir.filePath(QStringLiteral("real.png"));
        QFile real(picture);
        QVERIFY(real.open(QIODevice::WriteOnly));
        real.write(png(QSize(30, 20)));
        real.close();
        QVERIFY(AsyncTest::waitFor(editor.choosePhoto(picture)));
        // A successful choice also clears the error left by the failed ones before it.
        QVERIFY(!editor.error());
        QVERIFY(editor.product().photo);
        editor.removePhoto();
        QVERIFY(!editor.product().photo);

        editor.submit();
        // The colours applied to the row earlier must reach the saved component, after the failed
        // and removed photos in between.
        QCOMPARE(recorder.product.assembly.front().colorIDs,
                 std::optional<std::vector<QString>>(std::vector<QString>{"red"}));
    }

    // Picture folders often hold links; the file a link leads to is read,
    // and it must still be a regular file.
    void photoThroughALink_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("converts");
        QTest::newRow("link to a picture") << "picture" << true;
        // Two hops: chosen.png leads to inner.png, which leads to the real picture.
        QTest::newRow("link to a link to a picture") << "link" << true;
        // Following links must not get round the file kind check: the end of the link is a FIFO
        // and is refused like one chosen directly.
        QTest::newRow("link to a FIFO") << "fifo" << false;
        QTest::newRow("dangling link") << "missing" << false;
    }

    void photoThroughALink() {
        QFETCH(QString, target);
        QFETCH(bool, converts);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("real.png"));
        QFile real(picture);
        QVERIFY(real.open(QIODevice::WriteOnly));
        real.write(png(QSize(30, 20)));
        real.close();
        const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString inner = dir.filePath(QStringLiteral("inner.png"));
        QVERIFY(QFile::link(picture, inner));
        // The last branch names a file that is never created, so the link made below points at
        // nothing.
        const QString ends = target == QLatin1String("picture") ? picture
                             : target == QLatin1String("link")  ? inner
                             : target == QLatin1String("fifo")  ? fifo
                                                                : dir.filePath(QStringLiteral("gone.png"));
        const QString chosen = dir.filePath(QStringLiteral("chosen.png"));
        QVERIFY(QFile::link(ends, chosen));

        Recorder recorder;
        ProductEditorModel editor(product(QStringLiteral("支架")), FilamentPalette(), recorder.save());
        QVERIFY(AsyncTest::waitFor(editor.choosePhoto(chosen)));
        QCOMPARE(editor.product().photo.has_value(), converts);
        QCOMPARE(editor.error().value_or(QString()),
                 converts ? QString() : QStringLiteral("无法读取这张产品图。"));
        // The chosen PNG is stored as JPEG with its size unchanged at 30 by 20.
        if (converts)
            QCOMPARE(QImage::fromData(*editor.product().photo, "jpeg").size(), QSize(30, 20));
    }

    // A save pressed while the chosen photo still converts waits for it: the
    // photo is saved with the product, or its failure is shown and nothing
    // is saved.
    void saveWaitsForThePhoto_data() {
        QTest::addColumn<bool>("converts");
        QTest::newRow("photo converts") << true;
        QTest::newRow("photo fails") << false;
    }

    void saveWaitsForThePhoto() {
        QFETCH(bool, converts);
        Recorder recorder;
        ProductEditorModel editor(product(QStringLiteral("支架")), FilamentPalette(), recorder.save());
        fillValidRow(editor);
        // The test holds the promise and so decides when the conversion ends. The converter
        // captures it by reference, so it is declared here and not inside the function.
        QPromise<QByteArray> held;
        // Replaces the real conversion, so the path passed to choosePhoto() below need not exist.
        editor.setPhotoConverter([&held](const QString&) {
            held.start();
            return held.future();
        });
        QSignalSpy saved(&editor, &ProductEditorModel::saved);
        QFuture<void> chosen = editor.choosePhoto(QStringLiteral("/photos/big.png"));
        // The draft is valid, so the pending photo is the only thing that can hold this save back.
        // The editor must report that it is working while the save function stays uncalled.
        editor.submit();
        QCOMPARE(recorder.calls, 0);
        QVERIFY(editor.working());
        // A second press changes nothing.
        editor.submit();
        // The second press must not queue another save either: after the conversion the test
        // expects exactly one call.
        QCOMPARE(recorder.calls, 0);

        const QByteArray jpeg = QByteArray("\xff\xd8 photo");
        if (converts)
            held.addResult(jpeg);
        else
            held.setException(PlateError(QStringLiteral("无法读取这张产品图。")));
        // Finishing completes the future the editor waits for. The result or the exception has to
        // be set before this, since a finished promise takes no more.
        held.finish();
        QVERIFY(AsyncTest::waitFor(chosen));
        if (converts) {
            QTRY_COMPARE(saved.count(), 1);
            QCOMPARE(recorder.calls, 1);
            // The photo arrived after submit() was pressed and still is in the saved product, so
            // the product is put together when the save runs, not at the press.
            QCOMPARE(recorder.product.photo, std::optional<QByteArray>(jpeg));
            QVERIFY(!editor.error());
        } else {
            // The waiting save is dropped when the photo fails, and the editor is free again for
            // another try.
            QVERIFY(!editor.working());
            QCOMPARE(recorder.calls, 0);
            QCOMPARE(saved.count(), 0);
            QCOMPARE(editor.error(), std::optional<QString>(QStringLiteral("无法读取这张产品图。")));
            QVERIFY(!editor.product().photo);
        }
    }

    void costTextReadsBack_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("cost");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << 12.5 << "12.5";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << 12.5 << "12,5";
        // The expected text uses plain digits and a point, which read() can take back.
        QTest::newRow("ar_EG") << QLocale(QLocale::Arabic, QLocale::Egypt) << 12.5 << "12.5";
        // A group separator would not survive reading back, because a comma counts as the decimal
        // sign. So 123456.75 is written in German as 123456,75 with no separators.
        QTest::newRow("no grouping") << QLocale(QLocale::German, QLocale::Germany) << 123456.75
                                     << "123456,75";
        // The text is the shortest that reads back as the same double, so 0.1 shows no trailing
        // binary digits, while the next row keeps all twelve decimals it needs.
        QTest::newRow("shortest exact") << QLocale(QLocale::Chinese, QLocale::China) << 0.1 << "0.1";
        QTest::newRow("many digits") << QLocale(QLocale::Chinese, QLocale::China) << 45.123456789012
                                     << "45.123456789012";
    }

    void costTextReadsBack() {
        QFETCH(QLocale, locale);
        QFETCH(double, cost);
        QFETCH(QString, text);
        QCOMPARE(CostText::write(cost, locale), text);
        // read() is given no locale: 12.5 and 12,5 both come back as 12.5.
        QCOMPARE(CostText::read(text), std::optional<double>(cost));
        // An editor opened under that locale saves an unchanged product.
        QLocale::setDefault(locale);
        Product stand = product(QStringLiteral("支架"));
        stand.costPerKilogram = cost;
        stand.assembly = {printed(QStringLiteral("A"))};
        Recorder recorder;
        ProductEditorModel editor(stand, FilamentPalette(), recorder.save());
        QCOMPARE(editor.price(), text);
        editor.submit();
        QCOMPARE(recorder.calls, 1);
        // The whole product is compared, so opening and saving without a change may not alter any
        // field, including the cost that went through text.
        QCOMPARE(recorder.product, stand);
        // The default locale is process-wide, so it is set back to C to keep this row's locale out
        // of the tests that follow.
        QLocale::setDefault(QLocale::c());
    }

    void savingThroughTheCatalogue() {
        Fixture f;
        ProductionBook book;
        const Product box = product(QStringLiteral("Box"));
        book.products = {box};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        // The query is set to something that would hide the product saved at the end, so that its
        // later clearing can be seen.
        catalog.setQuery(QStringLiteral("box"));

        // A name differing only in case is refused; the editor keeps its input.
        ProductEditorModel editor(Product(), FilamentPalette(),
                                  [&](const Product& item, const FilamentPalette& colours) {
                                      // False is passed for a product that is not in the book yet.
                                      // savingOverAChangedBook() passes true, which requires the
                                      // product to be there still.
                                      return catalog.saveProduct(item, colours, false);
                                  });
        editor.setName(QStringLiteral("BOX"));
        fillValidRow(editor);
        FilamentPalette renamed;
        renamed.rename(QStringLiteral("red"), QStringLiteral("大红"));
        editor.applyColors(ProductEditorModel::ColorTarget{}, renamed, {QStringLiteral("red")});
        QSignalSpy saved(&editor, &ProductEditorModel::saved);
        editor.submit();
        // The refusal comes back through the save's future, so the editor has to stop working
        // before its error is read.
        QTRY_VERIFY(!editor.working());
        QCOMPARE(editor.error(), std::optional<QString>(QStringLiteral("已有同名产品。")));
        QCOMPARE(editor.product().name, QStringLiteral("BOX"));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(f.model.book().products.size(), size_t(1));
        // The renamed colour was submitted together with the refused product, and it must not be
        // written on its own.
        QVERIFY(!f.model.book().filamentPalette);

        // Product and palette are written together; the new product is shown.
        editor.setName(QStringLiteral("收纳盒"));
        // The same editor is submitted again with only the name changed. The row and the palette
        // it kept from the refused attempt are what gets saved.
        editor.submit();
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(f.model.book().products.size(), size_t(2));
        QCOMPARE(f.model.book().filamentPalette, std::optional<FilamentPalette>(renamed));
        // The new name does not contain box, so with the old query the product would be hidden.
        // The save clears the query and selects the new product.
        QCOMPARE(catalog.query(), QString());
        QCOMPARE(catalog.product()->name, QStringLiteral("收纳盒"));
    }

    void savingOverAChangedBook() {
        Fixture f;
        ProductionBook book;
        Product stand = product(QStringLiteral("支架"));
        stand.assembly = {printed(QStringLiteral("A"))};
        book.products = {stand};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        auto save = [&](const Product& item, const FilamentPalette& colours) {
            return catalog.saveProduct(item, colours, true);
        };

        // A link added while the editor was open survives the save.
        ProductEditorModel editor(stand, FilamentPalette(), save);
        // The editor above already holds its copy of the stand, which has no slices. This link
        // goes into the book only, so the two now differ.
        const ProductSlice link{QUuid::createUuid(), {plate(1, {printed("A", 1)})}};
        QCOMPARE(outcome(f.model.change(user,
                                        [&](ProductionBook& current) {
                                            Product linked = current.products.front();
                                            linked.slices = {link};
                                            current.put(linked);
                                        })),
                 QStringLiteral("ok"));
        // After the save, the name must come from the editor and the slices from the book. Writing
        // the editor's copy over the stored product would lose the link.
        editor.setName(QStringLiteral("桌面支架"));
        QSignalSpy saved(&editor, &ProductEditorModel::saved);
        editor.submit();
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(f.model.book().products.front().name, QStringLiteral("桌面支架"));
        QCOMPARE(f.model.book().products.front().slices, std::vector<ProductSlice>{link});

        // A product deleted while its editor is open is not brought back.
        ProductEditorModel late(f.model.book().products.front(), FilamentPalette(), save);
        // The editor named late was opened before this removal, so it still holds a complete,
        // valid product.
        QCOMPARE(outcome(catalog.removeProduct(stand.id)), QStringLiteral("ok"));
        const ProductionBook before = f.model.book();
        late.submit();
        QTRY_VERIFY(!late.working());
        QCOMPARE(late.error(), std::optional<QString>(QStringLiteral("这个产品已被移除。")));
        // Comparing the whole book shows that the refused save neither restored the product nor
        // changed the palette.
        QCOMPARE(f.model.book(), before);
    }
};

QTEST_GUILESS_MAIN(ProductEditorTest)
#include "tst_producteditor.moc"
