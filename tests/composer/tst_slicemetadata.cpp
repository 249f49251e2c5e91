/*
 * Checks the slice metadata that Converter builds for a merged print: filaments of several plates
 * are summed per slot id, print time and weight are totalled over all copies, and the slice XML is
 * cut down to one plate with index 1. The plates, filaments and XML are built in memory, and each
 * test makes its own plates. Where a slot has a partner ending in _data, Qt Test runs the partner
 * first to fill a table and then runs the slot once per row. Refusals are compared by their full
 * message, so a change of wording fails here too.
 */
#include "composer/converter.h"
#include "composer/exporter.h"
#include "composer/platerror.h"
#include "support/testsupport.h"

#include <QLocale>
#include <QtTest>

#include <limits>

namespace {

using Attributes = std::map<QString, QString>;

Filament filament(Attributes attributes) {
    return Filament{std::move(attributes)};
}

// Path and nozzle text are the same for each plate, so only the arguments can make results differ.
// The copies count matters in the filament tests as well, because it multiplies each filament's
// usage.
Plate plate(int number, qint64 seconds, double grams, int copies, std::vector<Filament> filaments = {}) {
    return Plate(std::nullopt, QUrl::fromLocalFile("/slices/a.gcode.3mf"), number, seconds, grams, "0.4",
                 std::move(filaments), std::nullopt, copies);
}

using TestSupport::failure;

// Plate 2 carries its keys out of the usual order and children that must
// survive the rewrite.
const QByteArray sliceInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <header>
    <header_item key="X-BBL-Client-Type" value="slicer"/>
  </header>
  <plate>
    <metadata key="index" value="1"/>
    <metadata key="prediction" value="999"/>
  </plate>
  <plate>
    <metadata key="index" value="2"/>
    <metadata key="weight" value="9.99"/>
    <metadata key="nozzle_diameters" value="0.4"/>
    <metadata key="prediction" value="50"/>
    <object identify_id="7" name="cube" skipped="false"/>
    <filament id="1" type="PLA" color="#FFFFFF" used_m="9" used_g="9"/>
    <warning msg="bed" level="1"/>
  </plate>
</config>
)";

} // namespace

class SliceMetadataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The natural slot order must not depend on the process locale.
        QLocale::setDefault(QLocale::c());
    }

    // The first filament with an id sets the attributes; later ones with that id add their usage
    // times their plate's copies, or turn a false flag true. Filaments with a missing or empty id
    // are dropped, so six inputs end as slots 1, 2 and 10.
    void mergedFilaments() {
        // In slot 1 the colours differ only in letter case and count as equal, and the unreadable
        // "abc" adds zero grams. The capitalised "True", present on the second plate only, leaves
        // no used_for_object in the result.
        const std::vector<Plate> plates{
            plate(1, 0, 0, 2,
                  {filament({{"id", "1"},
                             {"type", "PLA"},
                             {"color", "#ff0000"},
                             {"used_m", "1.5"},
                             {"used_for_support", "false"},
                             {"tray_info_idx", "GFA00"}}),
                   filament({{"id", "10"}, {"type", "PETG"}, {"used_g", " 1.0"}}),
                   filament({{"type", "PLA"}, {"used_m", "5"}}), filament({{"id", ""}, {"used_m", "5"}})}),
            plate(
                2, 0, 0, 3,
                {filament({{"id", "1"},
                           {"type", "PLA"},
                           {"color", "#FF0000"},
                           {"used_m", "0.25"},
                           {"used_g", "abc"},
                           {"used_for_support", "true"},
                           {"used_for_object", "True"},
                           {"tray_info_idx", "other"}}),
                 filament({{"id", "2"}, {"type", "ABS"}, {"used_g", "0.5"}, {"used_for_object", "false"}})}),
        };
        const std::vector<Filament> merged = Converter::aggregateFilaments(plates);
        QCOMPARE(merged.size(), size_t(3));
        QCOMPARE(merged[0].id(), QString("1"));
        QCOMPARE(merged[1].id(), QString("2"));
        QCOMPARE(merged[2].id(), QString("10"));

        // 1.5 × 2 = 3.00, then 3.00 + 0.25 × 3; the first occurrence's other
        // attributes (colour spelling included) win.
        QCOMPARE(merged[0].attributes, (Attributes{{"id", "1"},
                                                   {"type", "PLA"},
                                                   {"color", "#ff0000"},
                                                   {"used_m", "3.75"},
                                                   {"used_g", "0.00"},
                                                   {"used_for_support", "true"},
                                                   {"tray_info_idx", "GFA00"}}));
        // Both usage attributes are written even if the input had only one: 0.5 × 3 copies gives
        // 1.50, and the absent length becomes 0.00. The parentheses around the list keep its
        // commas from splitting the macro's arguments.
        QCOMPARE(merged[1].attributes, (Attributes{{"id", "2"},
                                                   {"type", "ABS"},
                                                   {"used_g", "1.50"},
                                                   {"used_m", "0.00"},
                                                   {"used_for_object", "false"}}));
        // The input was " 1.0" on a plate with two copies. With its leading space it does not
        // count as a number, so the result is 0.00 and not 2.00.
        QCOMPARE(merged[2].attribute("used_g"), QString("0.00"));
    }

    void naturalSlotOrder_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers") << QStringList{"10", "2", "1"} << QStringList{"1", "2", "10"};
        // "1" and "01" have equal value but remain two slots, because ids are merged by their
        // exact text. The text then breaks the tie, so 01 comes first whatever the input order.
        QTest::newRow("equal by value") << QStringList{"1", "01", "3"} << QStringList{"01", "1", "3"};
        QTest::newRow("equal by value reversed")
            << QStringList{"01", "1", "3"} << QStringList{"01", "1", "3"};
    }

    void naturalSlotOrder() {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, expected);
        std::vector<Filament> filaments;
        for (const QString& id : ids)
            filaments.push_back(filament({{"id", id}}));
        QStringList order;
        for (const Filament& merged : Converter::aggregateFilaments({plate(1, 0, 0, 1, filaments)}))
            order << merged.id();
        QCOMPARE(order, expected);
    }

    // In each row two plates use slot 1 in ways that cannot be merged. Material is compared with
    // letter case, so PLA and pla clash, whereas mergedFilaments shows that colour ignores case. A
    // colour given on one side only is a difference too.
    void refusedFilaments_data() {
        QTest::addColumn<Attributes>("first");
        QTest::addColumn<Attributes>("second");
        QTest::addColumn<QString>("message");
        const QString slot1 = "耗材槽 1 在不同盘使用了不同材质或颜色。请先统一切片中的槽位设置。";
        QTest::newRow("material") << Attributes{{"id", "1"}, {"type", "PLA"}}
                                  << Attributes{{"id", "1"}, {"type", "PLA-CF"}} << slot1;
        QTest::newRow("material case")
            << Attributes{{"id", "1"}, {"type", "PLA"}} << Attributes{{"id", "1"}, {"type", "pla"}} << slot1;
        QTest::newRow("colour") << Attributes{{"id", "1"}, {"type", "PLA"}, {"color", "#FF0000"}}
                                << Attributes{{"id", "1"}, {"type", "PLA"}, {"color", "#FF0001"}} << slot1;
        QTest::newRow("missing colour")
            << Attributes{{"id", "1"}, {"color", "#FF0000"}} << Attributes{{"id", "1"}} << slot1;
        // Each length is finite, but 1e308 + 1e308 is above the largest double, about 1.8e308, and
        // becomes infinity. The slots themselves agree, so the general message is expected instead
        // of the slot one.
        QTest::newRow("length overflows")
            << Attributes{{"id", "1"}, {"used_m", "1e308"}} << Attributes{{"id", "1"}, {"used_m", "1e308"}}
            << QString("无法生成切片信息。");
    }

    void refusedFilaments() {
        QFETCH(Attributes, first);
        QFETCH(Attributes, second);
        QFETCH(QString, message);
        const std::vector<Plate> plates{plate(1, 0, 0, 1, {filament(first)}),
                                        plate(2, 0, 0, 1, {filament(second)})};
        QCOMPARE(failure([&] { Converter::aggregateFilaments(plates); }), message);
    }

    // The base is 100 × 2 + 50 × 1 = 250 s. Three copies have two swaps between them and a third
    // with the final swap, so a 30 s wait adds 60 or 90 s. The swap moves themselves add nothing,
    // as the row without a wait shows.
    void totals_data() {
        QTest::addColumn<bool>("finalSwap");
        QTest::addColumn<int>("wait");
        QTest::addColumn<QString>("prediction");
        QTest::newRow("wait, no final swap") << false << 30 << "310";
        QTest::newRow("wait, final swap") << true << 30 << "340";
        QTest::newRow("no wait") << false << 0 << "250";
    }

    void totals() {
        QFETCH(bool, finalSwap);
        QFETCH(int, wait);
        QFETCH(QString, prediction);
        const std::vector<Plate> plates{plate(2, 100, 1.234, 2), plate(1, 50, 1.234, 1)};
        // The int column cannot hold an absent wait, so 0 in the table becomes an empty optional
        // here. Passed on as a value, 0 would be outside the 1–3600 range that changeBlock
        // accepts.
        const SwapOptions options(Profile::electric, finalSwap, std::nullopt,
                                  wait ? std::optional<int>(wait) : std::nullopt, true);
        const XmlDocument document = Converter::rewriteSliceInfo(sliceInfo, plates, options, {});
        const std::vector<const XmlNode*> plateElements = document.root()->childElements(u"plate");
        QCOMPARE(plateElements.size(), size_t(1));
        QCOMPARE(Converter::value("prediction", *plateElements[0]), std::optional<QString>(prediction));
        // Rounding happens once, on the sum: 1.234 × 3 = 3.702 gives 3.70, while rounding each
        // copy to 1.23 first would give 3.69.
        QCOMPARE(Converter::value("weight", *plateElements[0]), std::optional<QString>("3.70"));
    }

    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a tie") << 3.702 << "3.70";
        // Exact binary ties go to the even digit, as "%.2f" does.
        QTest::newRow("tie rounds down to even") << 0.125 << "0.12";
        // Exactly halfway between 0.37 and 0.38. Rounding half up would pass this row but turn
        // 0.125 into 0.13, so both tie rows are needed to pin the rule.
        QTest::newRow("tie rounds up to even") << 0.375 << "0.38";
        QTest::newRow("large tie") << 1234567.625 << "1234567.62";
        QTest::newRow("no grouping") << 12345.5 << "12345.50";
    }

    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Converter::numberText(value), text);
    }

    // The element of plate 2 is kept and renumbered, and its other metadata keep their places
    // while the time becomes 100 × 3 = 300. The old filament goes, and the new ones are appended
    // behind the last remaining child.
    void rewrittenDocument() {
        // Attributes is a sorted map, so the order written here is lost and the output starts with
        // color. The second filament has no usage, and the rewrite adds none; filling in 0.00 is
        // the work of aggregateFilaments.
        const std::vector<Filament> filaments{
            filament(
                {{"used_m", "3.75"}, {"id", "1"}, {"type", "PLA"}, {"color", "#FF0000"}, {"used_g", "1.00"}}),
            filament({{"id", "2"}, {"type", "PETG"}})};
        const std::vector<Plate> plates{plate(2, 100, 1.234, 3)};
        const QByteArray first =
            Converter::rewriteSliceInfo(sliceInfo, plates, SwapOptions(), filaments).serialize();
        QCOMPARE(Converter::rewriteSliceInfo(sliceInfo, plates, SwapOptions(), filaments).serialize(), first);

        // Whitespace is compared too: the output is indented by four spaces although the input
        // uses two, so the layout is made anew.
        const QByteArray expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
    <header>
        <header_item key="X-BBL-Client-Type" value="slicer"/>
    </header>
    <plate>
        <metadata key="index" value="1"/>
        <metadata key="weight" value="3.70"/>
        <metadata key="nozzle_diameters" value="0.4"/>
        <metadata key="prediction" value="300"/>
        <object identify_id="7" name="cube" skipped="false"/>
        <warning msg="bed" level="1"/>
        <filament color="#FF0000" id="1" type="PLA" used_g="1.00" used_m="3.75"/>
        <filament id="2" type="PETG"/>
    </plate>
</config>
)";
        QCOMPARE(first, expected);
    }

    void setValue_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("replaced in place")
            << QByteArray(R"(<plate><metadata key="index" value="3"/><metadata key="x" value="y"/></plate>)")
            << QStringList{"index=1", "x=y"};
        QTest::newRow("first of two")
            << QByteArray(
                   R"(<plate><metadata key="index" value="3"/><metadata key="index" value="4"/></plate>)")
            << QStringList{"index=1", "index=4"};
        // An element with the key but without a value attribute does not count as a match. It
        // stays as it is, shown as "-", and a new element is added after it.
        QTest::newRow("no value attribute")
            << QByteArray(R"(<plate><metadata key="index"/></plate>)") << QStringList{"index=-", "index=1"};
        QTest::newRow("missing") << QByteArray(R"(<plate><object/></plate>)") << QStringList{"index=1"};
    }

    void setValue() {
        QFETCH(QByteArray, element);
        QFETCH(QStringList, expected);
        XmlDocument document = XmlDocument::parse(element);
        Converter::setValue("index", "1", *document.root());
        QStringList pairs;
        for (const XmlNode* metadata : document.root()->childElements(u"metadata"))
            pairs << metadata->attribute(u"key").value_or("-") + "=" +
                         metadata->attribute(u"value").value_or("-");
        QCOMPARE(pairs, expected);
        // Key before value, also in an element made here.
        QVERIFY(document.serialize().contains(R"(<metadata key="index" value="1"/>)"));
    }

    void refusedDocuments_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("number");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("message");
        const QString failed = "无法生成切片信息。";
        QTest::newRow("no such plate") << sliceInfo << 4 << qint64(1) << failed;
        // Half the maximum would still fit for two copies, but the test body uses three, which
        // takes the product out of range.
        QTest::newRow("print time overflows")
            << sliceInfo << 2 << std::numeric_limits<qint64>::max() / 2 << failed;
    }

    void refusedDocuments() {
        QFETCH(QByteArray, xml);
        QFETCH(int, number);
        QFETCH(qint64, seconds);
        QFETCH(QString, message);
        QCOMPARE(failure([&] {
                     Converter::rewriteSliceInfo(xml, {plate(number, seconds, 0, 3)}, SwapOptions(), {});
                 }),
                 message);
    }

    // Picture names of the forms plate_N.png and plate_N_small.png are pointed at plate 1,
    // matching the index that rewriteSliceInfo writes. The whole number is replaced, so 12 becomes
    // 1, and other names with a plate number are left alone.
    void relationships_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("large picture") << R"(<Relationship Target="/Metadata/plate_2.png" Id="rel-4"/>)"
                                       << R"(<Relationship Target="/Metadata/plate_1.png" Id="rel-4"/>)";
        QTest::newRow("small picture") << "/Metadata/plate_12_small.png"
                                       << "/Metadata/plate_1_small.png";
        QTest::newRow("plate file stays") << "/Metadata/plate_2.json"
                                          << "/Metadata/plate_2.json";
        QTest::newRow("other picture stays") << "/Metadata/plate_2_top.png"
                                             << "/Metadata/plate_2_top.png";
        QTest::newRow("plate 1 unchanged") << "/Metadata/plate_1.png"
                                           << "/Metadata/plate_1.png";
    }

    void relationships() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Converter::rewriteRelationships(text), expected);
    }
};

// This main creates a QCoreApplication, so the tests need no display. The .moc include must follow
// the class, because the generated code for Q_OBJECT needs its definition.
QTEST_GUILESS_MAIN(SliceMetadataTest)
#include "tst_slicemetadata.moc"
