/*
 * Checks the records behind a product: component lines, printed plates, material uses, candidates
 * and the JSON form. The helpers build a product that passes validation, and table rows then break
 * it to show which message is reported. Other slots follow the data onward: a composer plate
 * becomes a ProductPlate, its uses are priced through material keys, and a product's links are
 * matched with the slice catalog to give candidates. The JSON slot shows that unset optionals stay
 * distinct from empty ones. Messages are compared word for word, so a change of wording fails
 * here.
 */
#include "composer/json.h"
#include "composer/plate.h"
#include "data/product.h"
#include "data/slicecatalog.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QString componentMessage = QStringLiteral("请为每项选择不同的组件编号，并填写 1–10,000 的整数数量。");

// external is left unset for printed parts, since an optional holding false is a different value;
// productJson checks that the two do not compare equal.
ComponentAmount line(const QString& code, qint64 quantity, bool external = false) {
    ComponentAmount out{code, quantity};
    if (external)
        out.external = true;
    return out;
}

ProductPlate plate(int number, std::vector<ComponentAmount> output) {
    return ProductPlate{number, 600, 10.0, std::move(output)};
}

// A product that passes every rule; each table row breaks it in one way.
Product validProduct() {
    Product product;
    product.name = QStringLiteral("支架");
    // A is the printed part and B is bought. Both plates therefore give only A, because an output
    // may not name a bought part.
    product.assembly = {line("A", 2), line("B", 1, true)};
    product.slices = {
        ProductSlice{QUuid::createUuid(), {plate(1, {line("A", 4)}), plate(2, {line("A", 1)})}}};
    return product;
}

QString validationMessage(const Product& product) {
    // Empty text means that the product passed. Only PlateError is caught, so another exception
    // would escape and fail the test.
    try {
        product.validate();
        return QString();
    } catch (const PlateError& error) {
        return error.message();
    }
}

Filament filament(const QString& slot, const QString& type, const QString& color,
                  std::optional<QString> used) {
    Filament out;
    out.attributes = {{"id", slot}, {"type", type}, {"color", color}};
    // A missing used_g and one that holds no usable number are separate cases, so the attribute is
    // added only when a value is given.
    if (used)
        out.attributes["used_g"] = *used;
    return out;
}

} // namespace

class ProductRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts() {
        ComponentAmount part = line("C", 12);
        QCOMPARE(part.label(), QString("组件 C × 12"));
        QCOMPARE(part.displayName(), QString("组件 C"));
        part.name = QString("底座");
        QCOMPARE(part.displayName(), QString("组件 C · 底座"));
        // A name that is set but empty still brings the separator; only an unset one drops it.
        part.name = QString();
        QCOMPARE(part.displayName(), QString("组件 C · "));
        QCOMPARE(ComponentAmount::codes().size(), 26);
        QCOMPARE(ComponentAmount::codes().first(), QString("A"));
        QCOMPARE(ComponentAmount::codes().last(), QString("Z"));

        const QUuid slice = QUuid::createUuid();
        const QString timing = SlicePlateKey{slice, 10}.timingID();
        QCOMPARE(timing, slice.toString(QUuid::WithoutBraces).toUpper() + "#10");
        // 36 is the length of a UUID without braces, 32 digits and 4 hyphens, so this looks at the
        // part before "#10".
        QCOMPARE(timing.left(36), timing.left(36).toUpper());
        const ProductionCandidate candidate{SlicePlateKey{slice, 3}, "支架", plate(3, {})};
        QCOMPARE(candidate.title(), QString("支架 · 盘 3"));
    }

    void componentValidation_data() {
        QTest::addColumn<std::vector<ComponentAmount>>("lines");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("ok");
        const QStringList all = ComponentAmount::codes();
        QTest::newRow("empty") << std::vector<ComponentAmount>{} << all << false;
        QTest::newRow("lower-case code") << std::vector{line("a", 1)} << all << false;
        // Quantities run from 1 to 10000 with both ends allowed. A line must also use a code from
        // the allowed list, and no code may appear twice.
        QTest::newRow("quantity 0") << std::vector{line("A", 0)} << all << false;
        QTest::newRow("quantity 10001") << std::vector{line("A", 10001)} << all << false;
        QTest::newRow("quantity 10000") << std::vector{line("A", 10000)} << all << true;
        QTest::newRow("repeated code") << std::vector{line("B", 1), line("B", 2)} << all << false;
        QTest::newRow("code outside allowed") << std::vector{line("C", 1)} << QStringList{"A", "B"} << false;
        QTest::newRow("two lines") << std::vector{line("A", 1), line("B", 3)} << QStringList{"A", "B"}
                                   << true;
    }

    void componentValidation() {
        QFETCH(std::vector<ComponentAmount>, lines);
        QFETCH(QStringList, allowed);
        QFETCH(bool, ok);
        try {
            ComponentAmount::validate(lines, allowed);
            // Reached only when validate did not throw, so a row marked as wrong fails here
            // instead of passing silently.
            QVERIFY(ok);
        } catch (const PlateError& error) {
            QVERIFY(!ok);
            QCOMPARE(error.message(), componentMessage);
        }
    }

    void productValidation_data() {
        QTest::addColumn<Product>("product");
        QTest::addColumn<QString>("message");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        QTest::newRow("valid") << validProduct() << QString();
        Product p = validProduct();
        // Name, cost and bill of materials are all wrong here, and the name, being only
        // whitespace, is the fault reported.
        p.name = " \n\t ";
        p.costPerKilogram = -1;
        p.assembly.clear();
        QTest::newRow("blank name beats everything") << p << QString("请输入产品名称。");
        // With the bill emptied, an accepted cost shows up as the component message and a refused
        // one as the cost message. Both ends of 0–1,000,000 are accepted, while infinity and NaN
        // are refused.
        for (const auto& [name, cost, ok] :
             std::vector<std::tuple<const char*, double, bool>>{{"cost 1000000", 1000000, true},
                                                                {"cost 0", 0, true},
                                                                {"cost -0.01", -0.01, false},
                                                                {"cost 1000000.01", 1000000.01, false},
                                                                {"cost inf", inf, false},
                                                                {"cost nan", nan, false}}) {
            p = validProduct();
            p.costPerKilogram = cost;
            p.assembly.clear(); // the cost is checked before the bill of materials
            QTest::newRow(name) << p
                                << (ok ? componentMessage : QString("请输入 0–1,000,000 的每千克耗材成本。"));
        }
        p = validProduct();
        p.assembly.clear();
        QTest::newRow("no assembly") << p << componentMessage;
        p = validProduct();
        // The copy is made before the plates are changed, so the two links share an ID while the
        // first also has repeated plate numbers and empty outputs. The duplicate link is the fault
        // reported.
        p.slices.push_back(p.slices.front());
        p.slices.front().plates = {plate(1, {}), plate(1, {})};
        QTest::newRow("duplicate link before plates") << p << QString("产品中有重复的切片关联。");
        p = validProduct();
        p.slices.front().plates = {plate(1, {line("A", 1)}), plate(1, {line("A", 1)})};
        QTest::newRow("repeated plate number") << p << QString("切片的打印盘不完整。");
        p = validProduct();
        p.slices.front().plates.clear();
        QTest::newRow("link without plates") << p << QString("切片的打印盘不完整。");
        p = validProduct();
        // B is in the bill but bought, and C in the next case is not in the bill. Both give the
        // same message, as an output may name printed parts only.
        p.slices.front().plates[1].output = {line("B", 1)};
        QTest::newRow("output names a bought part")
            << p << QString("移除组件或改为非打印配件前，请先修改关联切片的产出。");
        p = validProduct();
        p.slices.front().plates[1].output = {line("C", 1)};
        QTest::newRow("output outside the bill")
            << p << QString("移除组件或改为非打印配件前，请先修改关联切片的产出。");
        p = validProduct();
        // An output follows the same rules as the bill: it may not be empty, and a quantity of 0
        // is refused with the same message.
        p.slices.front().plates[1].output.clear();
        QTest::newRow("empty output") << p << componentMessage;
        p = validProduct();
        p.slices.front().plates[1].output = {line("A", 0)};
        QTest::newRow("output quantity 0") << p << componentMessage;
    }

    void productValidation() {
        QFETCH(Product, product);
        QFETCH(QString, message);
        QCOMPARE(validationMessage(product), message);
    }

    void newProduct() {
        const Product a;
        const Product b;
        QVERIFY(a.id != b.id);
        QVERIFY(!a.id.isNull());
        QVERIFY(a.name.isEmpty() && a.assembly.empty() && a.slices.empty());
        QVERIFY(!a.photo && !a.photoCaption && !a.colorIDs && !a.costPerKilogram);
        Product mixed = validProduct();
        // Printed and bought parts alternate, so the results show that both selections keep the
        // order of the bill.
        mixed.assembly = {line("A", 1), line("K", 2, true), line("C", 1), line("D", 1, true)};
        QCOMPARE(mixed.printedCodes(), (QStringList{"A", "C"}));
        QCOMPARE(mixed.externalParts().size(), size_t(2));
        QCOMPARE(mixed.externalParts()[1].code, QString("D"));
    }

    void plateFromComposer() {
        // The negative time and the NaN weight both become 0. All seven filaments are kept, also
        // those whose used_g is missing, not a number, not finite, too large for a double (1e999)
        // or followed by a line break; their grams become 0, while the first keeps 12.5. Its
        // colour is copied as written, # included.
        Plate source(std::nullopt, QUrl::fromLocalFile("/tmp/x.gcode.3mf"), 4, -5,
                     std::numeric_limits<double>::quiet_NaN(), "0.4",
                     {filament("1", "PLA", "#FF8A1F", "12.5"), filament("2", "PETG", "", std::nullopt),
                      filament("3", "PLA", "000000", "abc"), filament("4", "PLA", "FFFFFF", "nan"),
                      filament("5", "PLA", "FFFFFF", "inf"), filament("6", "PLA", "FFFFFF", "1e999"),
                      filament("7", "PLA", "FFFFFF", "12.5\n")},
                     {});
        const ProductPlate made = ProductPlate::fromPlate(source, {line("A", 2)});
        QCOMPARE(made.number, 4);
        QCOMPARE(made.id(), 4);
        QCOMPARE(made.seconds, qint64(0));
        QCOMPARE(made.grams, 0.0);
        QCOMPARE(made.nozzle, std::optional<QString>("0.4"));
        QCOMPARE(made.output, std::vector{line("A", 2)});
        QVERIFY(made.uses);
        QCOMPARE(made.uses->size(), size_t(7));
        QCOMPARE(made.uses->at(0), (MaterialUse{"1", "PLA", "#FF8A1F", 12.5}));
        QCOMPARE(made.uses->at(1), (MaterialUse{"2", "PETG", "", 0}));
        for (size_t i = 2; i < 7; ++i)
            QCOMPARE(made.uses->at(i).grams, 0.0);

        source.seconds = 90;
        source.grams = 3.5;
        source.filaments.clear();
        const ProductPlate plain = ProductPlate::fromPlate(source, {});
        QCOMPARE(plain.seconds, qint64(90));
        QCOMPARE(plain.grams, 3.5);
        // A plate without filaments gets a list that is present and empty, not an unset one.
        QCOMPARE(plain.uses, std::optional<std::vector<MaterialUse>>(std::vector<MaterialUse>{}));
        source.grams = -2;
        QCOMPARE(ProductPlate::fromPlate(source, {}).grams, 0.0);
        source.grams = std::numeric_limits<double>::infinity();
        QCOMPARE(ProductPlate::fromPlate(source, {}).grams, 0.0);
    }

    void materialKey() {
        QCOMPARE((MaterialUse{"1", "PLA", "ff8a1f", 1}.key()), QString("PLA FF8A1F"));
        QCOMPARE((MaterialUse{"1", "PETG HF", "a0e8e9", 1}.key()), QString("PETG HF A0E8E9"));
        // Only the colour is turned to upper case. The type keeps its leading space and small
        // letters, and the # stays, so this key differs from "PLA A0E8E9".
        QCOMPARE((MaterialUse{"1", " pla", "#a0e8e9", 1}.key()), QString(" pla #A0E8E9"));
    }

    void plateCost_data() {
        QTest::addColumn<std::optional<std::vector<MaterialUse>>>("uses");
        QTest::addColumn<double>("grams");
        QTest::addColumn<PriceMap>("prices");
        QTest::addColumn<std::optional<double>>("fallback");
        QTest::addColumn<std::optional<double>>("expected");
        using Uses = std::optional<std::vector<MaterialUse>>;
        const double inf = std::numeric_limits<double>::infinity();
        const MaterialUse priced{"1", "PLA", "ff0000", 50};
        const MaterialUse unpriced{"2", "PLA", "00FF00", 20};
        // 50 g at 100 per kilogram is 5, and 20 g at the fallback of 80 is 1.6, together 6.6. The
        // 99 plate grams play no part while both uses have a weight.
        QTest::newRow("priced and fallback")
            << Uses({priced, unpriced}) << 99.0 << PriceMap{{"PLA FF0000", 100}} << std::optional<double>(80)
            << std::optional<double>(6.6);
        // One use without a price leaves the whole cost unknown, instead of giving a partial sum
        // of 5.
        QTest::newRow("unpriced without fallback")
            << Uses({priced, unpriced}) << 99.0 << PriceMap{{"PLA FF0000", 100}} << std::optional<double>()
            << std::optional<double>();
        // The use of 0 g sets the whole list aside, the priced use included: 30 g at the fallback
        // of 20 per kilogram is 0.6.
        QTest::newRow("zero-gram use falls back to plate grams")
            << Uses({priced, MaterialUse{"3", "PLA", "000000", 0}}) << 30.0 << PriceMap{{"PLA FF0000", 100}}
            << std::optional<double>(20) << std::optional<double>(0.6);
        // The material has a price, yet the plate grams can only be charged at the fallback, and
        // there is none.
        QTest::newRow("zero-gram use without fallback")
            << Uses({MaterialUse{"3", "PLA", "000000", 0}}) << 30.0 << PriceMap{{"PLA 000000", 100}}
            << std::optional<double>() << std::optional<double>();
        QTest::newRow("no uses") << Uses() << 250.0 << PriceMap{} << std::optional<double>(40)
                                 << std::optional<double>(10);
        QTest::newRow("empty uses") << Uses(std::vector<MaterialUse>{}) << 250.0 << PriceMap{}
                                    << std::optional<double>(40) << std::optional<double>(10);
        QTest::newRow("infinite price is no cost") << Uses({priced}) << 1.0 << PriceMap{{"PLA FF0000", inf}}
                                                   << std::optional<double>() << std::optional<double>();
        QTest::newRow("infinite fallback is no cost")
            << Uses() << 1.0 << PriceMap{} << std::optional<double>(inf) << std::optional<double>();
    }

    void plateCost() {
        QFETCH(std::optional<std::vector<MaterialUse>>, uses);
        QFETCH(double, grams);
        QFETCH(PriceMap, prices);
        QFETCH(std::optional<double>, fallback);
        QFETCH(std::optional<double>, expected);
        ProductPlate p = plate(1, {});
        p.grams = grams;
        p.uses = uses;
        const std::optional<double> cost = p.cost(prices, fallback);
        // Presence is compared first, and QCOMPARE leaves the slot on a mismatch, so the
        // dereference below has a value to read. The tolerance is there because sums such as 6.6
        // have no exact binary form.
        QCOMPARE(cost.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(std::abs(*cost - *expected) < 1e-9, qPrintable(QString::number(*cost)));
    }

    void candidates() {
        SliceCatalog library;
        SavedSlice s1;
        s1.id = QUuid::createUuid();
        s1.filename = "Stand.gcode.3mf";
        SavedSlice other;
        other.id = QUuid::createUuid();
        other.filename = "other.3mf";
        library.entries = {other, s1};
        Product product = validProduct();
        const QUuid removed = QUuid::createUuid();
        // The first link lists plate 3 before plate 1, and the candidates keep that order. The
        // second link points to a slice the catalog does not hold, so it gives nothing, and the
        // catalog entry that no link names is left out as well.
        product.slices = {ProductSlice{s1.id, {plate(3, {line("A", 1)}), plate(1, {line("A", 2)})}},
                          ProductSlice{removed, {plate(2, {line("A", 1)})}}};
        const std::vector<ProductionCandidate> found = product.candidates(library);
        QCOMPARE(found.size(), size_t(2));
        QCOMPARE(found[0].id, (SlicePlateKey{s1.id, 3}));
        QCOMPARE(found[1].id, (SlicePlateKey{s1.id, 1}));
        // Both extensions of Stand.gcode.3mf are dropped from the name.
        QCOMPARE(found[0].name, QString("Stand"));
        QCOMPARE(found[1].name, QString("Stand"));
        QCOMPARE(found[1].plate, product.slices[0].plates[1]);
        QVERIFY(product.candidates(SliceCatalog()).empty());
    }

    void productJson() {
        Product full = validProduct();
        full.photo = QByteArray("\xff\xd8jpeg", 6);
        // Values that are set but empty or zero must survive the round trip: an empty caption, an
        // empty colour list and a cost of 0 are not the same as unset ones. The spaces around the
        // stock code must stay too.
        full.photoCaption = QString();
        full.colorIDs = std::vector<QString>{};
        full.costPerKilogram = 0;
        full.assembly[0].colorIDs = std::vector<QString>{"red"};
        full.assembly[1].stockCode = " screws ";
        full.assembly[1].name = QString();
        full.slices[0].plates[0].nozzle = "0.4";
        full.slices[0].plates[0].uses = std::vector<MaterialUse>{{"1", "PLA", "ff0000", 1.5}};
        const QJsonObject object = full.toJson().toObject();
        QCOMPARE(object.value("id").toString(), Json::uuidText(full.id));
        QCOMPARE(object.value("photo").toString(), QString::fromLatin1(full.photo->toBase64()));
        QCOMPARE(Product::fromJson(object), full);

        Product bare = validProduct();
        const QJsonObject bareObject = bare.toJson().toObject();
        // An unset optional has no key at all in the object, not even one holding null.
        for (const char* key : {"photo", "photoCaption", "colorIDs", "costPerKilogram"})
            QVERIFY(!bareObject.contains(key));
        const QJsonObject partObject = bare.assembly[0].toJson().toObject();
        QCOMPARE(partObject.keys(), (QStringList{"code", "quantity"}));
        QCOMPARE(Product::fromJson(bareObject), bare);
        // An absent optional differs from a present empty or false one.
        ComponentAmount falseExternal = bare.assembly[0];
        falseExternal.external = false;
        QVERIFY(falseExternal != bare.assembly[0]);

        for (const char* key : {"id", "name", "details", "material", "assemblyNotes", "assembly", "slices"}) {
            // Each round starts from a fresh copy, so just one required key is missing at a time.
            QJsonObject broken = bareObject;
            broken.remove(key);
            QVERIFY_THROWS_EXCEPTION(PlateError, Product::fromJson(broken));
        }
        QJsonObject wrongType = bareObject;
        // A number given as text is refused, not converted.
        wrongType.insert("costPerKilogram", "12");
        QVERIFY_THROWS_EXCEPTION(PlateError, Product::fromJson(wrongType));
    }
};

QTEST_GUILESS_MAIN(ProductRecordsTest)
#include "tst_productrecords.moc"
