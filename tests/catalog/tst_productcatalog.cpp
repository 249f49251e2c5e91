/*
 * Exercises the product catalogue and its list model without widgets, against a model seeded from
 * an in-memory book. Tests usually build a ProductionBook, seed the fixture with it, create a
 * ProductCatalog over the fixture's model, and then read back what is listed, shown or counted.
 * The catalogue derives its answers from the model plus its own query, readiness filter and
 * selection, so changing one of these must show in the next read. Deletions and palette saves go
 * through futures, which outcome() turns into "ok" or the error's message for comparison.
 */
#include "catalog/productcatalog.h"
#include "catalog/productlistmodel.h"
#include "catalogfixture.h"

#include <QtTest>

using namespace CatalogFixture;

namespace {

// Keeps the given order and any duplicates, so a comparison checks both the order and the number
// of products.
QStringList names(const std::vector<Product>& products) {
    QStringList out;
    for (const Product& product : products)
        out.append(product.name);
    return out;
}

} // namespace

// The catalogue without widgets: order, search, filter, selection,
// readiness, deletion and the material line.
class ProductCatalogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so that sorting or number formatting that follows the
    // default locale gives the Chinese results written below, whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void listsInNaturalOrderKeepingEqualNamesInPlace() {
        Fixture f;
        ProductionBook book;
        Product firstBox = product(QStringLiteral("盒2"));
        // The two products share a name, so only the details can tell which of them came first
        // after sorting.
        firstBox.details = QStringLiteral("first");
        Product secondBox = product(QStringLiteral("盒2"));
        secondBox.details = QStringLiteral("second");
        // The input is 10, 2 (first), 1, 2 (second). Comparing character by character would put
        // 盒10 before 盒2; natural order compares the numbers and gives 1, 2, 2, 10, with the equal
        // names kept in book order.
        book.products = {product(QStringLiteral("盒10")), firstBox, product(QStringLiteral("盒1")),
                         secondBox};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        const std::vector<Product> listed = catalog.visibleProducts();
        QCOMPARE(names(listed), (QStringList{"盒1", "盒2", "盒2", "盒10"}));
        QCOMPARE(listed[1].details, QStringLiteral("first"));
        QCOMPARE(listed[2].details, QStringLiteral("second"));
        QCOMPARE(catalog.countText(), QStringLiteral("产品 · 4"));
        // Nothing selected: the first row is shown.
        QCOMPARE(catalog.product()->name, QStringLiteral("盒1"));
    }

    void searchesNamesOnly_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("emptyTitle");
        QTest::addColumn<bool>("hint");
        QTest::newRow("letter case") << "BOX" << QStringList{"收纳box-2"} << "没有匹配的产品" << false;
        QTest::newRow("inside the name") << "纳b" << QStringList{"收纳box-2"} << "没有匹配的产品" << false;
        QTest::newRow("details are not searched") << "螺丝" << QStringList{} << "没有匹配的产品" << false;
        QTest::newRow("material is not searched") << "PETG" << QStringList{} << "没有匹配的产品" << false;
        // Blanks are trimmed for matching, so everything is listed, yet the title still treats the
        // query as a search. Only the entirely empty query in the last row switches to the "no
        // products yet" title and the hint.
        QTest::newRow("blanks list everything")
            << "   " << QStringList{"收纳box-2", "支架"} << "没有匹配的产品" << false;
        QTest::newRow("surrounding blanks") << " 支架 " << QStringList{"支架"} << "没有匹配的产品" << false;
        QTest::newRow("no search") << "" << QStringList{"收纳box-2", "支架"} << "还没有产品" << true;
    }

    void searchesNamesOnly() {
        QFETCH(QString, query);
        QFETCH(QStringList, listed);
        QFETCH(QString, emptyTitle);
        QFETCH(bool, hint);
        Fixture f;
        ProductionBook book;
        Product box = product(QStringLiteral("收纳box-2"));
        Product stand = product(QStringLiteral("支架"));
        stand.details = QStringLiteral("螺丝固定");
        stand.material = QStringLiteral("PETG");
        book.products = {box, stand};
        // The title and the hint are checked even in rows that list products, so both must depend
        // on the search state and not on the list being empty.
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        catalog.setQuery(query);
        QCOMPARE(names(catalog.visibleProducts()), listed);
        QCOMPARE(catalog.emptyTitle(), emptyTitle);
        QCOMPARE(catalog.showsHint(), hint);
    }

    void emptyStateFollowsTheModel() {
        Fixture f;
        ProductCatalog catalog(f.model, user);
        // Nothing has been seeded yet, so the model still counts as loading: the title says so and
        // actions stay off. Seeding an empty book must change both.
        QCOMPARE(catalog.emptyTitle(), QStringLiteral("正在读取产品名录"));
        QVERIFY(!catalog.actionsEnabled());
        f.seed(ProductionBook());
        QCOMPARE(catalog.emptyTitle(), QStringLiteral("还没有产品"));
        QVERIFY(catalog.showsHint());
        QVERIFY(catalog.actionsEnabled());
        QVERIFY(!catalog.product());
    }

    void aFilterThatHidesEverythingCountsZero() {
        Fixture f;
        ProductionBook book;
        book.products = {product(QStringLiteral("支架")), product(QStringLiteral("收纳盒"))};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        // Neither product has a slice, so neither can be ready.
        catalog.setReadiness(ProductCatalog::ready);
        QVERIFY(catalog.visibleProducts().empty());
        // The count is of the products listed, not of those in the book: 0 here, and 2 again once
        // the filter is set to missing.
        QCOMPARE(catalog.countText(), QStringLiteral("产品 · 0"));
        QCOMPARE(catalog.emptyTitle(), QStringLiteral("没有匹配的产品"));
        QVERIFY(!catalog.showsHint());
        catalog.setReadiness(ProductCatalog::missing);
        QCOMPARE(catalog.countText(), QStringLiteral("产品 · 2"));
    }

    void aFilteredOutSelectionFallsBackAndReturns() {
        Fixture f;
        ProductionBook book;
        const Product stand = product(QStringLiteral("支架"));
        const Product box = product(QStringLiteral("收纳盒"));
        book.products = {stand, box};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        ProductListModel rows(catalog);
        catalog.select(box.id);
        // The selection is not the first product in the book, so the fallback tested next cannot
        // pass by accident.
        QCOMPARE(catalog.product()->id, box.id);
        catalog.setQuery(QStringLiteral("支"));
        QCOMPARE(catalog.product()->id, stand.id);
        // The query hides the selected box, so product() falls back to the visible stand, but the
        // stored selection stays. That is what brings the box back once the query is cleared.
        QCOMPARE(catalog.selected(), std::optional<QUuid>(box.id));
        QCOMPARE(rows.rowCount(), 1);
        // The mark follows the product shown, not the stored selection: the stand's row is marked
        // although the box is still the selected id.
        QVERIFY(rows.data(rows.index(0), ProductListModel::SelectedRole).toBool());
        catalog.setQuery(QString());
        QCOMPARE(catalog.product()->id, box.id);
        // The list marks the shown product's row only.
        QCOMPARE(rows.rowCount(), 2);
        // The row is looked up by id, so the test does not depend on how the two Chinese names
        // sort.
        const int boxRow = rows.data(rows.index(0), ProductListModel::IdRole).toUuid() == box.id ? 0 : 1;
        QVERIFY(rows.data(rows.index(boxRow), ProductListModel::SelectedRole).toBool());
        QVERIFY(!rows.data(rows.index(1 - boxRow), ProductListModel::SelectedRole).toBool());
    }

    void rowsCountComponentsAndSlices() {
        Fixture f;
        ProductionBook book;
        Product stand = product(QStringLiteral("支架"));
        // Two printed parts and one bought part count as three component kinds, so bought parts
        // are included.
        stand.assembly = {printed(QStringLiteral("A")), printed(QStringLiteral("B")),
                          bought(QStringLiteral("C"))};
        stand.slices = {ProductSlice{QUuid::createUuid(), {plate(1, {})}},
                        ProductSlice{QUuid::createUuid(), {plate(1, {})}}};
        book.products = {stand};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        ProductListModel rows(catalog);
        QCOMPARE(rows.data(rows.index(0), ProductListModel::CountsRole).toString(),
                 QStringLiteral("3 类组件 · 2 份切片"));
        // Without a photo the role gives an invalid QVariant, which a view can tell apart from an
        // empty picture.
        QVERIFY(!rows.data(rows.index(0), ProductListModel::PhotoRole).isValid());
    }

    void status_data() {
        QTest::addColumn<Product>("item");
        QTest::addColumn<QString>("expected");
        // This id must equal the one library entry that status() creates. A slice with this id is
        // a live link, and one with the random id below is a dead one.
        const QUuid kept = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
        const QUuid gone = QUuid::createUuid();
        const std::vector<QString> black{QStringLiteral("black")};
        const std::vector<QString> white{QStringLiteral("white")};

        Product base = product(QStringLiteral("支架"));
        // A asks for black and B names no colour. The cases below copy this product and change
        // only its slices, so each result comes from the links alone.
        base.assembly = {printed(QStringLiteral("A"), 1, black), printed(QStringLiteral("B"))};

        Product noLinks = base;
        QTest::newRow("no links") << noLinks << "缺切片";

        Product allGone = base;
        // The plate would cover the whole assembly, but its id is not in the library. Dead links
        // are ignored, so the product counts as having no slice at all.
        allGone.slices = {ProductSlice{gone, {plate(1, {printed("A", 1, black), printed("B")})}}};
        QTest::newRow("every link gone") << allGone << "缺切片";

        Product covered = base;
        covered.slices = {ProductSlice{kept, {plate(1, {printed("A", 1, black), printed("B")})}}};
        QTest::newRow("one plate covers all") << covered << "可排产";

        Product noNozzle = base;
        // The same outputs as the covered case, but with no nozzle on the plate. An absent nozzle
        // and the empty one below both stop the plate from proving coverage.
        noNozzle.slices = {
            ProductSlice{kept, {plate(1, {printed("A", 1, black), printed("B")}, std::nullopt)}}};
        QTest::newRow("nozzle absent") << noNozzle << "组件待核对";

        Product emptyNozzle = base;
        emptyNozzle.slices = {
            ProductSlice{kept, {plate(1, {printed("A", 1, black), printed("B")}, QString())}}};
        QTest::newRow("nozzle empty") << emptyNozzle << "组件待核对";

        Product otherColours = base;
        // The code A matches but white does not match the wanted black, so matching the code alone
        // is not enough.
        otherColours.slices = {ProductSlice{kept, {plate(1, {printed("A", 1, white), printed("B")})}}};
        QTest::newRow("colours differ") << otherColours << "组件待核对";

        Product split = base;
        // Neither plate covers the assembly by itself; A comes from the first and B from the
        // second. The plate gives 2 for A where the product has 1, so coverage does not need equal
        // quantities.
        split.slices = {
            ProductSlice{kept, {plate(1, {printed("A", 2, black)}), plate(2, {printed("B", 3)})}}};
        QTest::newRow("coverage split over two plates") << split << "可排产";

        Product partly = base;
        // B is produced nowhere, so the live link lifts the product out of missing but not as far
        // as ready.
        partly.slices = {ProductSlice{kept, {plate(1, {printed("A", 2, black)})}}};
        QTest::newRow("only some codes") << partly << "组件待核对";

        Product boughtOnly = product(QStringLiteral("套件"));
        boughtOnly.assembly = {bought(QStringLiteral("A"), 2)};
        // Nothing has to be printed, so a live link whose plate lists no outputs is enough.
        boughtOnly.slices = {ProductSlice{kept, {plate(1, {})}}};
        QTest::newRow("no printed parts") << boughtOnly << "可排产";
    }

    void status() {
        QFETCH(Product, item);
        QFETCH(QString, expected);
        Fixture f;
        f.library.entries = {
            entry(QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}")), "支架.3mf")};
        ProductionBook book;
        book.products = {item};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        QCOMPARE(catalog.status(item), expected);
        // The filter keeps exactly the products of that readiness.
        catalog.setReadiness(expected);
        // The book holds one product, so a size of 1 means the filter agrees with status(); a
        // mismatch would give 0.
        QCOMPARE(catalog.visibleProducts().size(), size_t(1));
    }

    void materialSummary_data() {
        QTest::addColumn<QString>("material");
        QTest::addColumn<std::optional<double>>("cost");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << "" << std::optional<double>() << "未录入耗材 · 未录入耗材单价";
        QTest::newRow("both") << "PLA" << std::optional<double>(45) << "PLA · ¥45.00/kg";
        // Only an empty material gets the placeholder. Two blanks are kept as they are, and with
        // the blank of the separator the expected text starts with three.
        QTest::newRow("blanks stay") << "  " << std::optional<double>() << "   · 未录入耗材单价";
        // The price is grouped and padded to two decimals: 1234.5 becomes 1,234.50.
        QTest::newRow("fraction") << "PETG" << std::optional<double>(1234.5) << "PETG · ¥1,234.50/kg";
    }

    void materialSummary() {
        QFETCH(QString, material);
        QFETCH(std::optional<double>, cost);
        QFETCH(QString, expected);
        Product item = product(QStringLiteral("支架"));
        item.material = material;
        item.costPerKilogram = cost;
        QCOMPARE(ProductCatalog::materialSummary(item), expected);
    }

    void deletionKeepsAProductAPlanUses() {
        Fixture f;
        ProductionBook book;
        const Product planned = product(QStringLiteral("支架"));
        const Product free = product(QStringLiteral("收纳盒"));
        book.products = {planned, free};
        ProductionPlan plan;
        // The plan refers to its product by id. This reference is what makes the removal below
        // fail, and the book must then still hold both products.
        plan.product = planned.id;
        plan.target = 1;
        plan.printer = QStringLiteral("A1");
        book.plans = {plan};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        QCOMPARE(outcome(catalog.removeProduct(planned.id)), QStringLiteral("请先删除这个产品的排产计划。"));
        QCOMPARE(f.model.book().products.size(), size_t(2));
        QCOMPARE(outcome(catalog.removeProduct(free.id)), QStringLiteral("ok"));
        QCOMPARE(names(catalog.visibleProducts()), QStringList{"支架"});
    }

    void deletionDuringASaveIsRefused() {
        Fixture f;
        ProductionBook book;
        const Product stand = product(QStringLiteral("支架"));
        const Product box = product(QStringLiteral("收纳盒"));
        book.products = {stand, box};
        f.seed(book);
        ProductCatalog catalog(f.model, user);
        // The future is kept without waiting, so the first removal is still being saved while the
        // checks below run.
        QFuture<void> first = catalog.removeProduct(stand.id);
        QVERIFY(f.model.saving());
        QVERIFY(!catalog.actionsEnabled());
        // The second removal is refused, not queued: once the first has finished, the box is still
        // in the book.
        QCOMPARE(outcome(catalog.removeProduct(box.id)), QStringLiteral("数据正在读取或保存，请稍后重试。"));
        QCOMPARE(outcome(first), QStringLiteral("ok"));
        QCOMPARE(names(catalog.visibleProducts()), QStringList{"收纳盒"});
    }

    void paletteSavesIntoTheBook() {
        Fixture f;
        f.seed(ProductionBook());
        ProductCatalog catalog(f.model, user);
        // The book stores no palette yet, so the catalogue hands out the default one.
        QCOMPARE(catalog.palette(), FilamentPalette());
        FilamentPalette palette;
        palette.rename(QStringLiteral("black"), QStringLiteral("夜黑"));
        QCOMPARE(outcome(catalog.savePalette(palette)), QStringLiteral("ok"));
        QCOMPARE(f.model.book().filamentPalette, std::optional<FilamentPalette>(palette));
        // From here on the store rejects writes. The failed save must leave the palette saved
        // before it in effect, not the default that was being written.
        f.store.failWrites = true;
        QCOMPARE(outcome(catalog.savePalette(FilamentPalette())), QStringLiteral("磁盘已满。"));
        QCOMPARE(catalog.palette(), palette);
    }
};

// No widgets are created, so a QCoreApplication is enough to run the event loop the futures rely
// on.
QTEST_GUILESS_MAIN(ProductCatalogTest)
#include "tst_productcatalog.moc"
