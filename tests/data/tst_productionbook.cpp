/*
 * Checks the production book in memory: its JSON form, the rules for putting and removing products
 * and plans, and how much stock is free. stand() and plan() share fixed ids, so a plan's run
 * points at a real plate, and a test then changes the members it is about. For the codec,
 * fullDocument() gives a complete document and edited() alters one member of it. The tests of
 * refused changes copy the book first and compare afterwards, because a refused call must leave it
 * untouched.
 */
#include "composer/json.h"
#include "data/productionbook.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

using TestSupport::failure;

// Fixed ids let products, plans and batches that are built apart refer to one another. Both
// contain letters, so the checks on upper-case output have something to change.
const QUuid productID = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid sliceID = QUuid::fromString(QStringLiteral("5f6e7d8c-9b0a-4c1d-8e2f-3a4b5c6d7e8f"));

// One stand takes two A and one K. The last member marks K as external, a part that is not
// printed, and one copy of plate 1 puts out four A.
Product stand() {
    Product product;
    product.id = productID;
    product.name = QStringLiteral("Stand");
    product.assembly = {ComponentAmount{"A", 2}, ComponentAmount{"K", 1, std::nullopt, true}};
    product.slices = {ProductSlice{sliceID, {ProductPlate{1, 600, 10, {ComponentAmount{"A", 4}}}}}};
    return product;
}

// A book holding one valid product; plans are added by the tests.
ProductionBook bookWithStand() {
    ProductionBook book;
    book.products = {stand()};
    return book;
}

// The run asks for three copies of plate 1 of the slice in stand(). The plan gets its own id on
// every call, so calling this twice gives two separate plans.
ProductionPlan plan() {
    ProductionPlan out{.product = productID};
    out.printer = QStringLiteral("A1 一号");
    out.runs = {ProductionRun{SlicePlateKey{sliceID, 1}, 3}};
    return out;
}

// A document with every optional member present; the codec table edits it.
QJsonObject fullDocument() {
    ProductionBook book = bookWithStand();
    ProductionPlan full = plan();
    full.printerModel = "A1";
    full.externalReady = CountMap{{"K", 2}};
    full.printerID = "dev-1";
    full.machine = MachinePreset{Profile::mechanical, 10, true, 30, 60};
    full.snapshot = stand();
    // Present but empty on purpose: the codec has to keep this apart from an absent map, and
    // documentForm looks for it after a round trip.
    full.reserved = CountMap{};
    full.actualUnitCost = 1.25;
    full.finishedUnits = 3;
    full.transferBatch = 2;
    full.initialStock = CountMap{{"A", 5}};
    full.componentReserved = CountMap{{"A", 0}};
    full.priceSnapshot = PriceMap{{"PLA FF0000", 80}};
    book.plans = {full};
    book.printerPreferences = std::map<QString, PrinterAppearance>{{"dev-1", PrinterAppearance()}};
    book.filamentPalette = FilamentPalette();
    book.machines = std::map<QString, MachinePreset>{{"dev-1", *full.machine}};
    book.stock = CountMap{{"x", 1}};
    book.prices = PriceMap{};
    BatchRecord batch;
    batch.rows = {QueueDraft::Row(sliceID, 1, 2), QueueDraft::Row(sliceID, 1, 1),
                  QueueDraft::Row(sliceID, 1, 5)};
    // The keys skip 1, so a codec that wrote this map as a plain list would not give it back
    // unchanged.
    batch.accepted = {{0, 4}, {2, 1}};
    batch.plan = full.id;
    batch.index = 0;
    batch.machineStarted = 10;
    batch.options = SwapOptions();
    book.batches = std::vector<BatchRecord>{batch};
    return book.toJson().toObject();
}

// Walks a path of object keys and array indexes and edits the member at its
// end; an empty `value` removes it.
QJsonValue edited(const QJsonValue& node, QStringList path, const QJsonValue& value) {
    // The path is a copy, so each level can take off its first step and hand on the rest. It must
    // not be empty, and it has to end in an object key: an array index always leads one level
    // further down.
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = step.toInt();
        // The child is a copy, so the changed one must be stored back at every level. For the path
        // batches, 0, state, the batch loses its member, then goes back into the array, and the
        // array into the document.
        array[index] = edited(array[index], path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty()) {
        // Undefined and null differ here: undefined removes the member, while null is inserted as
        // a value, which the row "plans null" needs.
        if (value.isUndefined())
            object.remove(step);
        else
            object.insert(step, value);
    } else {
        object.insert(step, edited(object.value(step), path, value));
    }
    return object;
}

} // namespace

class ProductionBookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minimalDocumentHasEveryOptionalAbsent() {
        const auto book = Json::decodeDocument<ProductionBook>(R"({"products": [], "plans": []})");
        QCOMPARE(book, ProductionBook());
        QVERIFY(!book.printerPreferences && !book.filamentPalette && !book.machines);
        QVERIFY(!book.stock && !book.prices && !book.batches);
        QCOMPARE(ProductionBook().toJson().toObject().keys(), (QStringList{"plans", "products"}));
    }

    void documentCodec_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QJsonValue>("value"); // undefined: remove the member
        QTest::addColumn<bool>("readable");
        const QJsonValue remove(QJsonValue::Undefined);
        // Puts back the value already there, to show that the full document is readable before
        // other rows damage it.
        QTest::newRow("untouched") << QStringList{"stock"} << QJsonValue(QJsonObject{{"x", 1}}) << true;
        QTest::newRow("no plans") << QStringList{"plans"} << remove << false;
        QTest::newRow("no products") << QStringList{"products"} << remove << false;
        QTest::newRow("plans null") << QStringList{"plans"} << QJsonValue() << false;
        QTest::newRow("unknown key") << QStringList{"future"} << QJsonValue(1) << true;
        QTest::newRow("batch without state") << QStringList{"batches", "0", "state"} << remove << false;
        QTest::newRow("batch without accepted") << QStringList{"batches", "0", "accepted"} << remove << false;
        QTest::newRow("batch accepted key not a number")
            << QStringList{"batches", "0", "accepted"} << QJsonValue(QJsonObject{{"first", 1}}) << false;
        // A regular expression ending in $ also matches before a final line feed, so a careless
        // check could take this key for the number 0.
        QTest::newRow("batch accepted key with a line feed")
            << QStringList{"batches", "0", "accepted"} << QJsonValue(QJsonObject{{"0\n", 1}}) << false;
        QTest::newRow("batch without machineStarted")
            << QStringList{"batches", "0", "machineStarted"} << remove << true;
        QTest::newRow("batch row without copies")
            << QStringList{"batches", "0", "rows", "0", "copies"} << remove << false;
        QTest::newRow("preset without changeSeconds")
            << QStringList{"machines", "dev-1", "changeSeconds"} << remove << false;
        QTest::newRow("plan preset with unknown profile")
            << QStringList{"plans", "0", "machine", "profile"} << QJsonValue("rzt02") << false;
        QTest::newRow("appearance without colors")
            << QStringList{"printerPreferences", "dev-1", "colors"} << remove << false;
        QTest::newRow("plan without printer") << QStringList{"plans", "0", "printer"} << remove << false;
        QTest::newRow("plan without date") << QStringList{"plans", "0", "date"} << remove << false;
        QTest::newRow("plan without printerModel")
            << QStringList{"plans", "0", "printerModel"} << remove << true;
        QTest::newRow("plan target 1.5") << QStringList{"plans", "0", "target"} << QJsonValue(1.5) << false;
        QTest::newRow("run without slice")
            << QStringList{"plans", "0", "runs", "0", "id", "slice"} << remove << false;
        QTest::newRow("snapshot without assemblyNotes")
            << QStringList{"plans", "0", "snapshot", "assemblyNotes"} << remove << false;
        QTest::newRow("plate output without code")
            << QStringList{"products", "0", "slices", "0", "plates", "0", "output", "0", "code"} << remove
            << false;
        QTest::newRow("palette without custom")
            << QStringList{"filamentPalette", "custom"} << remove << false;
        QTest::newRow("stock count as text") << QStringList{"stock", "x"} << QJsonValue("1") << false;
        // QUuid::toString gives lower-case letters, unlike the form the book writes, and they must
        // still be read.
        QTest::newRow("lower-case product id")
            << QStringList{"products", "0", "id"} << QJsonValue(productID.toString(QUuid::WithoutBraces))
            << true;
        // Decoding checks the form alone: an empty assembly is still a list, so the product is
        // read.
        QTest::newRow("unvalidated product survives")
            << QStringList{"products", "0", "assembly"} << QJsonValue(QJsonArray()) << true;
    }

    void documentCodec() {
        QFETCH(QStringList, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        const QByteArray bytes = Json::serialize(edited(fullDocument(), path, value));
        // Both outcomes are checked against the row: if decoding returns, the row must be marked
        // readable; if it throws PlateError, it must not be. Other exception types are not caught
        // here.
        try {
            const auto book = Json::decodeDocument<ProductionBook>(bytes);
            QVERIFY(readable);
            // What was read is written back the same way, and reads equal.
            const QByteArray again = Json::encodeDocument(book);
            QCOMPARE(Json::decodeDocument<ProductionBook>(again), book);
        } catch (const PlateError& error) {
            QVERIFY2(!readable, qPrintable(error.message()));
        }
    }

    void documentForm() {
        const QJsonObject document = fullDocument();
        const auto book = ProductionBook::fromJson(document);
        QCOMPARE(book.batches->front().accepted, (std::map<qint64, qint64>{{0, 4}, {2, 1}}));
        // The number keys become object keys in decimal text, since JSON has no other kind of key.
        const QJsonObject accepted = book.toJson()["batches"][0]["accepted"].toObject();
        QCOMPARE(accepted.keys(), (QStringList{"0", "2"}));
        QCOMPARE(accepted.value("0").toInteger(), 4);
        // UUIDs are written upper-case wherever they stand.
        const QJsonObject written = book.toJson().toObject();
        QCOMPARE(written["products"][0]["id"].toString(), Json::uuidText(productID));
        // This looks for letters from the id's first block, 0a1b2c3d, so upper case is proved
        // without leaning on uuidText.
        QVERIFY(written["products"][0]["id"].toString().contains("A1B2C3D"));
        QCOMPARE(written["plans"][0]["runs"][0]["id"]["slice"].toString(), Json::uuidText(sliceID));
        QCOMPARE(written["plans"][0]["runs"][0]["id"].toObject().keys(), (QStringList{"plate", "slice"}));
        QCOMPARE(written["batches"][0]["rows"][0]["slice"].toString(), Json::uuidText(sliceID));
        // Absent and empty stay apart.
        ProductionBook copy = book;
        // prices was present and empty in the full document, so the copy differs only in absent
        // against empty, and both equality and output must show it.
        copy.prices.reset();
        QVERIFY(copy != book);
        QVERIFY(book.toJson().toObject().contains("prices"));
        QVERIFY(!copy.toJson().toObject().contains("prices"));
        QVERIFY(ProductionBook::fromJson(book.toJson()).plans.front().reserved->empty());
        // A non-finite number never reaches the file.
        copy.prices = PriceMap{{"PLA 000000", std::numeric_limits<double>::infinity()}};
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::encodeDocument(copy));
    }

    void recordDefaults() {
        const PrinterAppearance appearance;
        QCOMPARE(appearance.toJson().toObject(),
                 (QJsonObject{{"model", "自动"}, {"name", ""}, {"colors", QJsonObject()}}));
        const BatchRecord batch;
        QCOMPARE(batch.state, QString("已导出"));
        QVERIFY(batch.accepted.empty());
        QVERIFY(!batch.plan && !batch.machineStarted && !batch.options && !batch.archived);
        QVERIFY(BatchRecord().id != batch.id);
        const ProductionPlan fresh{.product = productID};
        QCOMPARE(fresh.target, qint64(1));
        QVERIFY(fresh.printer.isEmpty() && fresh.runs.empty());
        QVERIFY(std::abs(fresh.date - referenceNow()) < 5);
        QVERIFY(ProductionPlan{.product = productID}.id != fresh.id);
        MachinePreset a{Profile::electric, 10, false, 30, 60};
        MachinePreset b = a;
        b.finalSwap = true;
        QVERIFY(a != b);
    }

    void stockReady() {
        ProductionPlan p = plan();
        Product product = stand();
        product.assembly.push_back(ComponentAmount{"B", 1});
        p.initialStock = CountMap{{"A", 5}, {"Z", 3}, {"K", 2}};
        p.componentReserved = CountMap{};
        // Z is not in the assembly and K is external, so both drop out. A keeps its 5 although one
        // stand takes 2, and the empty componentReserved does not displace initialStock.
        QCOMPARE(p.stockReady(product), (CountMap{{"A", 5}}));
        // Without initialStock the counts come from componentReserved, and Q drops out because the
        // product has no such part.
        p.initialStock.reset();
        p.componentReserved = CountMap{{"B", 1}, {"Q", 1}};
        QCOMPARE(p.stockReady(product), (CountMap{{"B", 1}}));
        p.componentReserved.reset();
        QVERIFY(p.stockReady(product).empty());
    }

    void putProduct_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sameID");
        QTest::addColumn<QString>("message");
        // Names match without regard to case, so "stand" collides with "Stand". Blanks do count,
        // which lets "Stand " through below.
        QTest::newRow("other case") << "stand" << false << "已有同名产品。";
        QTest::newRow("same name") << "Stand" << false << "已有同名产品。";
        QTest::newRow("trailing blank is another name") << "Stand " << false << QString();
        // A product does not collide with its own stored entry, so it may change its name or only
        // the case.
        QTest::newRow("own id, new name") << "Stand Pro" << true << QString();
        QTest::newRow("own id, other case") << "STAND" << true << QString();
        QTest::newRow("blank name") << "  " << false << "请输入产品名称。";
    }

    void putProduct() {
        QFETCH(QString, name);
        QFETCH(bool, sameID);
        QFETCH(QString, message);
        ProductionBook book = bookWithStand();
        // A second product behind the first shows whether a replacement stays in place: with the
        // same id the book keeps two entries and the change lands at index 0, while a new id is
        // appended at index 2.
        Product last = stand();
        last.id = QUuid::createUuid();
        last.name = "Last";
        book.products.push_back(last);
        const ProductionBook before = book;
        Product product = stand();
        if (!sameID)
            product.id = QUuid::createUuid();
        product.name = name;
        QCOMPARE(failure([&] { book.put(product); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(book, before);
            return;
        }
        QCOMPARE(book.products.size(), sameID ? size_t(2) : size_t(3));
        QCOMPARE(book.products[sameID ? 0 : 2], product);
    }

    void removeProduct() {
        ProductionBook book = bookWithStand();
        ProductionPlan finished = plan();
        // Even a finished plan keeps its product from being removed.
        finished.finishedUnits = 1;
        book.plans = {finished};
        const ProductionBook before = book;
        QCOMPARE(failure([&] { book.removeProduct(productID); }), QString("请先删除这个产品的排产计划。"));
        QCOMPARE(book, before);
        book.plans.clear();
        // An unknown id is ignored without an error.
        book.removeProduct(QUuid::createUuid());
        QCOMPARE(book.products.size(), size_t(1));
        book.removeProduct(productID);
        QVERIFY(book.products.empty());
    }

    // p is edited from row to row, so a row also carries earlier changes until p = plan() starts
    // afresh. The order of the rows therefore matters when one is added or moved.
    void putPlan_data() {
        QTest::addColumn<ProductionPlan>("candidate");
        QTest::addColumn<bool>("deleteProduct");
        QTest::addColumn<QString>("message");
        const QString copies = QStringLiteral("请检查各盘打印次数。");
        const QString external = QStringLiteral("请检查非打印配件的到位数量。");
        const QString machine = QStringLiteral("打印机套件设置无效。");

        QTest::newRow("valid") << plan() << false << QString();
        ProductionPlan p = plan();
        p.snapshot = stand();
        // The snapshot does not stand in for the product: the book itself must hold it.
        QTest::newRow("deleted product with snapshot") << p << true << "请选择有效的产品。";
        p = plan();
        p.target = 0;
        // Both target and printer are wrong here, and the message about the target shows which
        // check comes first.
        p.printer = "   ";
        QTest::newRow("target 0 before printer") << p << false << "目标成品数量须为 1–10,000。";
        p.target = 10001;
        QTest::newRow("target 10001") << p << false << "目标成品数量须为 1–10,000。";
        // 10,000 is the highest target allowed, so the printer, still blank from above, is now
        // what fails.
        p.target = 10000;
        QTest::newRow("blank printer") << p << false << "请选择或填写指定打印机。";
        p = plan();
        p.runs = {ProductionRun{SlicePlateKey{sliceID, 1}, 2}, ProductionRun{SlicePlateKey{sliceID, 1}, 3}};
        QTest::newRow("repeated run") << p << false << copies;
        p.runs = {ProductionRun{SlicePlateKey{sliceID, 1}, 0}};
        QTest::newRow("copies 0") << p << false << copies;
        p.runs = {ProductionRun{SlicePlateKey{sliceID, 1}, 100000001}};
        QTest::newRow("copies above limit") << p << false << copies;
        // The product has no plate 9, yet the plan is stored: putting it does not require the
        // plate to exist. 100,000,000 is the highest number of copies allowed.
        p.runs = {ProductionRun{SlicePlateKey{sliceID, 9}, 100000000}};
        QTest::newRow("unknown plate, copies at limit") << p << false << QString();
        p.runs.clear();
        QTest::newRow("no runs") << p << false << QString();
        p = plan();
        p.externalReady = CountMap{{"A", 1}};
        QTest::newRow("ready count for a printed part") << p << false << external;
        p.externalReady = CountMap{{"K", -1}};
        QTest::newRow("ready count -1") << p << false << external;
        p.externalReady = CountMap{{"K", 100000001}};
        QTest::newRow("ready count above limit") << p << false << external;
        p.externalReady = CountMap{{"K", 100000000}};
        QTest::newRow("ready count at limit") << p << false << QString();
        p.externalReady = CountMap{{"K", 1}};
        p.snapshot = stand();
        // The product in the book still has K as external. The plan fails because its own snapshot
        // says otherwise, so a snapshot outranks the book here.
        p.snapshot->assembly[1].external = false;
        QTest::newRow("snapshot decides the bought parts") << p << false << external;
        p = plan();
        // The second member is the capacity and the last two are the wait and change times. The
        // row "limits pass" holds the highest values allowed, 99 and 3600.
        p.machine = MachinePreset{Profile::electric, 100, false, 0, 0};
        QTest::newRow("capacity 100") << p << false << machine;
        p.machine = MachinePreset{Profile::electric, 0, false, 0, 0};
        QTest::newRow("capacity 0") << p << false << machine;
        p.machine = MachinePreset{Profile::electric, 10, false, 3601, 0};
        QTest::newRow("wait 3601") << p << false << machine;
        p.machine = MachinePreset{Profile::electric, 10, false, 0, -1};
        QTest::newRow("change -1") << p << false << machine;
        p.machine = MachinePreset{Profile::mechanical, 99, true, 3600, 3600};
        QTest::newRow("limits pass") << p << false << QString();
    }

    void putPlan() {
        QFETCH(ProductionPlan, candidate);
        QFETCH(bool, deleteProduct);
        QFETCH(QString, message);
        ProductionBook book = bookWithStand();
        if (deleteProduct)
            book.products.clear();
        const ProductionBook before = book;
        QCOMPARE(failure([&] { book.put(candidate); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(book, before);
            return;
        }
        QCOMPARE(book.plans, std::vector{candidate});
    }

    void reservations_data() {
        // Stock 8 under "s" and under "t"; another open plan reserves 4 of
        // "s"; a finished plan reserves 100 of both.
        QTest::addColumn<CountMap>("reserved");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("message");
        const QString shortage = QStringLiteral("库存不足或已被其他计划预留：");
        // 8 in stock less 4 reserved by the other plan leaves 4, so 5 is one too many; the
        // finished plan's 100 do not count.
        QTest::newRow("5 of 4 free") << CountMap{{"s", 5}} << false << shortage + "s";
        QTest::newRow("4 of 4 free") << CountMap{{"s", 4}} << false << QString();
        QTest::newRow("negative") << CountMap{{"s", -1}} << false << shortage + "s";
        // A key without stock has 0 free, so asking for 0 passes and asking for 1 fails.
        QTest::newRow("unknown key 0") << CountMap{{"u", 0}} << false << QString();
        QTest::newRow("unknown key 1") << CountMap{{"u", 1}} << false << shortage + "u";
        // t (9 of 8) and u (1 of 0) fall short as well, but the message names the first shortage
        // in key order, which is s.
        QTest::newRow("first failing key in order")
            << CountMap{{"t", 9}, {"s", 5}, {"u", 1}} << false << shortage + "s";
        QTest::newRow("finished plan is not checked") << CountMap{{"s", 50}} << true << QString();
    }

    void reservations() {
        QFETCH(CountMap, reserved);
        QFETCH(bool, finished);
        QFETCH(QString, message);
        ProductionBook book = bookWithStand();
        book.stock = CountMap{{"s", 8}, {"t", 8}};
        ProductionPlan other = plan();
        other.reserved = CountMap{{"s", 4}};
        ProductionPlan done = plan();
        done.reserved = CountMap{{"s", 100}, {"t", 100}};
        done.finishedUnits = 1;
        ProductionPlan mine = plan();
        // Its own earlier reservation is free again when it is stored anew.
        mine.reserved = CountMap{{"s", 4}};
        book.plans = {other, done, mine};
        const ProductionBook before = book;
        mine.reserved = reserved;
        if (finished)
            mine.finishedUnits = 1;
        QCOMPARE(failure([&] { book.put(mine); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(book, before);
            return;
        }
        QCOMPARE(book.plans.size(), size_t(3));
        QCOMPARE(book.plans[2], mine);
    }

    void available() {
        ProductionBook book = bookWithStand();
        QCOMPARE(book.available("s"), qint64(0));
        book.stock = CountMap{{"s", 5}};
        ProductionPlan open = plan();
        open.reserved = CountMap{{"s", 7}};
        ProductionPlan finished = plan();
        finished.reserved = CountMap{{"s", 3}};
        finished.finishedUnits = 2;
        book.plans = {open, finished};
        // 7 reserved of 5 would give -2, and the result stops at 0. The finished plan's 3 are not
        // counted.
        QCOMPARE(book.available("s"), qint64(0));
        // The second argument leaves that plan's reservation out, which frees all 5. Leaving out
        // the finished plan instead changes nothing, since it was not counted.
        QCOMPARE(book.available("s", open.id), qint64(5));
        QCOMPARE(book.available("s", finished.id), qint64(0));
        open.reserved = CountMap{{"s", 2}};
        book.plans[0] = open;
        QCOMPARE(book.available("s"), qint64(3));
        QCOMPARE(book.available("t"), qint64(0));
        // Sums beyond the 64-bit range stay exact.
        const qint64 max = std::numeric_limits<qint64>::max();
        book.stock = CountMap{{"s", max}};
        open.reserved = CountMap{{"s", max}};
        ProductionPlan second = open;
        second.id = QUuid::createUuid();
        book.plans = {open, second};
        // Twice max would wrap to -2 in 64 bits and look like a negative reservation; the exact
        // difference is far below zero and so gives 0.
        QCOMPARE(book.available("s"), qint64(0));
        open.reserved = CountMap{{"s", std::numeric_limits<qint64>::min()}};
        book.plans = {open, open};
        // Taking away min twice means adding 2^64, so the exact result lies above the range and is
        // held at max.
        QCOMPARE(book.available("s"), max);
    }
};

QTEST_GUILESS_MAIN(ProductionBookTest)
#include "tst_productionbook.moc"
