/*
 * Checks how Operations splits production runs into rack batches, and two product helpers beside
 * it: the stock key and the colour comparison. A compact notation carries the grouping tests:
 * runs() turns text such as "A3 B25" into ProductionRun values, candidates() supplies the plates
 * those letters stand for, and describeSegments() turns the resulting BatchSegment list back into
 * text. grouped() chains the three and returns a PlateError's message in place of the segments, so
 * one table column covers results and refusals alike.
 */
#include "composer/json.h"
#include "data/rackgrouping.h"

#include <QtTest>

namespace {

const QUuid rackSliceID = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

// Plates are named by one letter; the letter's position is the plate number.
const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// The letter maps to a plate number counted from 1, A to 1 and Z to 26. runs() uses the same sum
// and the same slice id, so the keys of runs and candidates meet.
ProductionCandidate rackCandidate(QChar letter, std::optional<QString> nozzle,
                              std::optional<std::vector<MaterialUse>> uses) {
    const int number = int(letters.indexOf(letter)) + 1;
    return ProductionCandidate{SlicePlateKey{rackSliceID, number}, QString(letter),
                               ProductPlate{number, 60, 1, {ComponentAmount{"A", 1}}, nozzle, uses}};
}

// A and B: nozzle 0.4, slot 1 white. C: nozzle 0.6. D: slot 1 black. E: slot
// 2 black. Z: no uses at all but a nozzle. N: no nozzle. M: empty nozzle.
// U: uses absent.
std::vector<ProductionCandidate> candidates() {
    const MaterialUse white{"1", "PLA", "ffffff", 5};
    const MaterialUse black{"1", "PLA", "000000", 5};
    const MaterialUse blackTwo{"2", "PLA", "000000", 5};
    return {rackCandidate('A', "0.4", std::vector{white}),
            rackCandidate('B', "0.4", std::vector{white}),
            rackCandidate('C', "0.6", std::vector{white}),
            rackCandidate('D', "0.4", std::vector{black}),
            rackCandidate('E', "0.4", std::vector{blackTwo}),
            rackCandidate('Z', "0.4", std::vector<MaterialUse>{}),
            rackCandidate('N', std::nullopt, std::vector{white}),
            rackCandidate('M', "", std::vector{white}),
            rackCandidate('U', "0.4", std::nullopt)};
}

// "A3 B25" -> runs; an unknown letter "Q" has no candidate.
std::vector<ProductionRun> runs(const QString& text) {
    std::vector<ProductionRun> out;
    // Skipping empty parts makes "" an empty run list rather than one item without a letter, on
    // which item[0] would fail.
    for (const QString& item : text.split(' ', Qt::SkipEmptyParts))
        out.push_back(ProductionRun{SlicePlateKey{rackSliceID, int(letters.indexOf(item[0])) + 1},
                                    item.mid(1).toLongLong()});
    return out;
}

// Segments as "[A3 B7]x1 [B10]x2".
QString describeSegments(const std::vector<BatchSegment>& segments) {
    QStringList parts;
    for (const BatchSegment& segment : segments) {
        QStringList items;
        qint64 sum = 0;
        for (const ProductionRun& run : segment.group.runs) {
            items << letters[run.id.plate - 1] + QString::number(run.copies);
            sum += run.copies;
        }
        // Guards the group's own total against its runs; the text returned on a mismatch equals no
        // expected value, so the table row fails.
        if (sum != segment.group.count)
            return QStringLiteral("count mismatch");
        parts << "[" + items.join(' ') + "]x" + QString::number(segment.repeats);
    }
    return parts.join(' ');
}

QString grouped(const QString& text, int capacity,
                const std::vector<ProductionCandidate>& offered = candidates()) {
    try {
        return describeSegments(Operations::groups(runs(text), offered, capacity));
    } catch (const PlateError& error) {
        return error.message();
    }
}

} // namespace

class RackGroupingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groups_data() {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("expected");
        const QString capacityMessage = QStringLiteral("盘架容量应为 1–99。");
        const QString invalid = QStringLiteral("排产切片无效。");
        const QString incomplete = QStringLiteral("请在产品中重新确认此切片，补全喷嘴和耗材资料。");
        // With 10 places, A3 takes 7 copies of B to fill the first rack; 18 remain, giving a full
        // rack of 10 and a last one of 8.
        QTest::newRow("worked example") << "A3 B25" << 10 << "[A3 B7]x1 [B10]x1 [B8]x1";
        QTest::newRow("no runs") << "" << 10 << "";
        QTest::newRow("exactly two racks") << "A20" << 10 << "[A10]x2";
        QTest::newRow("two racks and one") << "A21" << 10 << "[A10]x2 [A1]x1";
        QTest::newRow("capacity 1") << "A3 B2" << 1 << "[A1]x3 [B1]x2";
        QTest::newRow("capacity 99") << "A100" << 99 << "[A99]x1 [A1]x1";
        QTest::newRow("capacity 0") << "" << 0 << capacityMessage;
        QTest::newRow("capacity 100") << "A1" << 100 << capacityMessage;
        // Q1 would be refused too, so the message shows that capacity is checked first.
        QTest::newRow("capacity before bad runs") << "Q1" << 0 << capacityMessage;
        QTest::newRow("nozzle change") << "A3 C2" << 10 << "[A3]x1 [C2]x1";
        QTest::newRow("slot conflict") << "A3 D2" << 10 << "[A3]x1 [D2]x1";
        QTest::newRow("same slot, same material") << "A3 B2" << 10 << "[A3 B2]x1";
        QTest::newRow("other slot") << "D3 E2 A1" << 10 << "[D3 E2]x1 [A1]x1";
        // Z adds no material but does not clear the rack either: slot 1 is still black from D, so
        // A starts a new one.
        QTest::newRow("empty uses share any rack") << "D3 Z2 A1" << 10 << "[D3 Z2]x1 [A1]x1";
        QTest::newRow("full rack forgets the nozzle") << "A10 C2" << 10 << "[A10]x1 [C2]x1";
        QTest::newRow("exact fill closes the rack") << "A4 B6 D3" << 10 << "[A4 B6]x1 [D3]x1";
        // A5 and B5 fill a rack, leaving 22 of B: two equal racks of 10 become one segment with
        // repeats 2, then B2 stays alone because C needs another nozzle.
        QTest::newRow("split run and new rack") << "A5 B27 C1" << 10 << "[A5 B5]x1 [B10]x2 [B2]x1 [C1]x1";
        // Equal mixed racks are not folded into x2; the repeats above come from full racks of a
        // single run.
        QTest::newRow("mixed full racks stay apart") << "A5 B5 A5 B5" << 10 << "[A5 B5]x1 [A5 B5]x1";
        QTest::newRow("unknown plate") << "A1 Q1" << 10 << invalid;
        QTest::newRow("copies 0") << "A0" << 10 << invalid;
        QTest::newRow("copies above the limit") << "A100000001" << 99 << invalid;
        // 99 times 1010101 is 99999999, which leaves one copy for the last rack.
        QTest::newRow("copies at the limit") << "A100000000" << 99 << "[A99]x1010101 [A1]x1";
        QTest::newRow("no nozzle") << "N1" << 10 << incomplete;
        QTest::newRow("empty nozzle") << "M1" << 10 << incomplete;
        QTest::newRow("uses absent") << "U1" << 10 << incomplete;
        // Runs are judged in order: U1 fails before Q1 is looked at, so the message is the one for
        // missing data and not for an unknown plate.
        QTest::newRow("first failing run ends the call") << "A1 U1 Q1" << 10 << incomplete;
    }

    void groups() {
        QFETCH(QString, runs);
        QFETCH(int, capacity);
        QFETCH(QString, expected);
        QCOMPARE(grouped(runs, capacity), expected);
    }

    void noCandidates() {
        QCOMPARE(grouped("A1", 10, {}), QString("排产切片无效。"));
        QCOMPARE(grouped("", 10, {}), QString());
    }

    void batchAt() {
        const auto segments = Operations::groups(runs("A3 B25"), candidates(), 10);
        QVERIFY(!Operations::batch(0, {}));
        QVERIFY(!Operations::batch(-1, segments));
        // Batches are numbered from 0 with repeats counted one by one: 0 and 1 are the two A10
        // racks, 2 is B3, and 3 lies past the end.
        const std::vector<BatchSegment> repeated = Operations::groups(runs("A20 B3"), candidates(), 10);
        QCOMPARE(describeSegments(repeated), QString("[A10]x2 [B3]x1"));
        QCOMPARE(Operations::batch(0, repeated), repeated[0].group);
        QCOMPARE(Operations::batch(1, repeated), repeated[0].group);
        QCOMPARE(Operations::batch(2, repeated), repeated[1].group);
        QVERIFY(!Operations::batch(3, repeated));
    }

    void stockKey_data() {
        QTest::addColumn<std::optional<QString>>("stockCode");
        QTest::addColumn<QString>("expected");
        // Product id in upper case without braces, a slash, then the component code; used when the
        // stock code is absent or blank after trimming.
        const QString fallback = QStringLiteral("ABCDEFAB-1234-4CDE-8F00-0123456789AB/B");
        QTest::newRow("no stock code") << std::optional<QString>() << fallback;
        QTest::newRow("blank stock code") << std::optional<QString>(" \n ") << fallback;
        QTest::newRow("empty stock code") << std::optional<QString>("") << fallback;
        QTest::newRow("trimmed") << std::optional<QString>("  M3 螺丝 ") << "M3 螺丝";
    }

    void stockKey() {
        QFETCH(std::optional<QString>, stockCode);
        QFETCH(QString, expected);
        Product product;
        product.id = QUuid::fromString(QStringLiteral("abcdefab-1234-4cde-8f00-0123456789ab"));
        ComponentAmount part{"B", 1};
        part.stockCode = stockCode;
        QCOMPARE(Operations::key(product, part), expected);
    }

    void colors_data() {
        QTest::addColumn<std::vector<ComponentAmount>>("output");
        QTest::addColumn<bool>("matches");
        using Ids = std::optional<std::vector<QString>>;
        const auto out = [](const QString& code, Ids ids) { return ComponentAmount{code, 1, {}, {}, ids}; };
        // Assembly: K bought (red), A printed (red, blue), K printed (white), B
        // printed without colours.
        QTest::newRow("same set, other order") << std::vector{out("A", Ids({"blue", "red", "red"}))} << true;
        // Order and repeats are forgiven, as in the row above where blue, red, red matches, but
        // the sets must be equal: red alone lacks A's blue.
        QTest::newRow("subset") << std::vector{out("A", Ids({"red"}))} << false;
        // K stands in the assembly twice; the first line is bought and is passed over, so white
        // matches the printed one and, in the next row, red does not.
        QTest::newRow("bought line skipped") << std::vector{out("K", Ids({"white"}))} << true;
        QTest::newRow("bought line's colours do not count") << std::vector{out("K", Ids({"red"}))} << false;
        QTest::newRow("absent equals empty") << std::vector{out("B", Ids(std::vector<QString>{}))} << true;
        QTest::newRow("absent both") << std::vector{out("B", Ids())} << true;
        QTest::newRow("code not in assembly") << std::vector{out("C", Ids())} << false;
        QTest::newRow("no outputs") << std::vector<ComponentAmount>{} << true;
        // B matches, but A without colours differs from red and blue, and one mismatch makes the
        // whole plate fail.
        QTest::newRow("one bad output") << std::vector{out("B", Ids()), out("A", Ids())} << false;
    }

    void colors() {
        QFETCH(std::vector<ComponentAmount>, output);
        QFETCH(bool, matches);
        Product product;
        // The bought K has to stay ahead of the printed one: that order exposes a lookup that
        // takes the first line with a matching code.
        product.assembly = {ComponentAmount{"K", 1, {}, true, std::vector<QString>{"red"}},
                            ComponentAmount{"A", 1, {}, {}, std::vector<QString>{"red", "blue"}},
                            ComponentAmount{"K", 1, {}, false, std::vector<QString>{"white"}},
                            ComponentAmount{"B", 1}};
        QCOMPARE(Operations::colorsMatch(ProductPlate{1, 1, 1, output}, product), matches);
    }
};

QTEST_GUILESS_MAIN(RackGroupingTest)
#include "tst_rackgrouping.moc"
