/*
 * Checks the arithmetic of ProductionReport and the plate choice made by its suggest function. The
 * helpers build parts, candidates and runs from a few characters, and one shared slice ID makes a
 * plate number enough to tie a run to its candidate. A report takes the product, a target,
 * candidates, runs, the stock of bought parts and the stock of printed parts, and the slots then
 * read its totals. The suggest table goes the other way, from a target to the runs that should
 * meet it, compared as text.
 */
#include "data/productionreport.h"

#include <QtTest>

namespace {

const QUuid reportSliceID = QUuid::fromString(QStringLiteral("22222222-3333-4444-8555-666666666666"));

// external is set only when asked for: an unset optional and one holding false are different
// values, and a plain printed part leaves it unset.
ComponentAmount part(const QString& code, qint64 quantity, bool external = false) {
    ComponentAmount out{code, quantity};
    if (external)
        out.external = true;
    return out;
}

// Outputs written as "A4 B1".
std::vector<ComponentAmount> outputs(const QString& text) {
    std::vector<ComponentAmount> out;
    // The first character is the code and the rest the quantity, so "A10000" gives 10000 and "A-3"
    // gives -3. Empty text gives an empty list. Nothing is range-checked here, which lets rows
    // pass in quantities of 0 or below.
    for (const QString& item : text.split(' ', Qt::SkipEmptyParts))
        out.push_back(part(item.left(1), item.mid(1).toLongLong()));
    return out;
}

ProductionCandidate candidate(int number, const QString& output, qint64 seconds = 600, double grams = 10) {
    return ProductionCandidate{SlicePlateKey{reportSliceID, number}, QStringLiteral("托架"),
                               ProductPlate{number, seconds, grams, outputs(output)}};
}

ProductionRun run(int number, qint64 copies) {
    return ProductionRun{SlicePlateKey{reportSliceID, number}, copies};
}

// Runs written as "1x3 2x4" (plate number x copies).
QString describe(const std::vector<ProductionRun>& runs) {
    QStringList parts;
    for (const ProductionRun& r : runs)
        parts << QString::number(r.id.plate) + "x" + QString::number(r.copies);
    return parts.join(' ');
}

Product reportProduct(const std::vector<ComponentAmount>& assembly) {
    Product out;
    out.name = QStringLiteral("托架");
    out.assembly = assembly;
    return out;
}

} // namespace

class ProductionReportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineBalance() {
        const ProductionReport::Line shortLine{part("A", 1), 10, 7};
        QCOMPARE(shortLine.shortage(), qint64(3));
        QCOMPARE(shortLine.surplus(), qint64(0));
        const ProductionReport::Line longLine{part("A", 1), 10, 12};
        QCOMPARE(longLine.shortage(), qint64(0));
        QCOMPARE(longLine.surplus(), qint64(2));
    }

    void workedExample() {
        // Five units need 10 A and 5 K. Two copies of A4 give 8 A, and 3 from stock make 11; K is
        // bought, so its 4 come from the other stock map. A allows 11 / 2 = 5 whole units but K
        // only 4, so the target is missed although the runs can be printed.
        const Product p = reportProduct({part("A", 2), part("K", 1, true)});
        const ProductionReport report(p, 5, {candidate(1, "A4")}, {run(1, 2)}, CountMap{{"K", 4}},
                                      CountMap{{"A", 3}});
        QCOMPARE(report.lines.size(), size_t(2));
        QCOMPARE(report.lines[0], (ProductionReport::Line{part("A", 2), 10, 11}));
        QCOMPARE(report.lines[1], (ProductionReport::Line{part("K", 1, true), 5, 4}));
        QCOMPARE(report.completeUnits, qint64(4));
        QCOMPARE(report.plates, qint64(2));
        QCOMPARE(report.seconds, 1200.0);
        QCOMPARE(report.grams, 20.0);
        QCOMPARE(report.unresolvedRuns, qint64(0));
        QVERIFY(report.printable());
        QVERIFY(!report.complete());
        // No price and no fallback: no material cost.
        QVERIFY(!report.materialCost);
    }

    void noRuns() {
        // Without runs, stock alone decides: 4 A and 2 K make two units. The cost is a present 0
        // even though no price is known, since nothing is printed, and the report is complete but
        // not printable.
        const Product p = reportProduct({part("A", 2), part("K", 1, true)});
        const ProductionReport covered(p, 2, {}, {}, CountMap{{"K", 2}}, CountMap{{"A", 4}});
        QCOMPARE(covered.plates, qint64(0));
        QCOMPARE(covered.seconds, 0.0);
        QCOMPARE(covered.grams, 0.0);
        QCOMPARE(covered.materialCost, std::optional<double>(0));
        QVERIFY(!covered.printable());
        QVERIFY(covered.complete());
        QCOMPARE(covered.completeUnits, qint64(2));
        const ProductionReport uncovered(p, 2, {}, {}, CountMap{{"K", 1}}, CountMap{{"A", 4}});
        QVERIFY(!uncovered.complete());
        // An empty bill of materials gives 0 units and is not complete, so having no line short is
        // not enough.
        QVERIFY(!ProductionReport(reportProduct({}), 1, {}, {}).complete());
        QCOMPARE(ProductionReport(reportProduct({}), 1, {}, {}).completeUnits, qint64(0));
    }

    void unresolvedRuns_data() {
        QTest::addColumn<ProductionRun>("bad");
        QTest::addColumn<bool>("colourMismatch");
        QTest::newRow("missing candidate") << run(9, 1) << false;
        QTest::newRow("0 copies") << run(2, 0) << false;
        QTest::newRow("copies above the limit") << run(2, ProductionPlan::maxCopies + 1) << false;
        QTest::newRow("colour mismatch") << run(2, 1) << true;
    }

    void unresolvedRuns() {
        QFETCH(ProductionRun, bad);
        QFETCH(bool, colourMismatch);
        // The good run alone covers the target and costs 10 g at 100 per kilogram, which is 1.
        // Adding the bad run leaves plates, seconds and produced at the values of the good one,
        // but withdraws the cost and makes the report neither printable nor complete.
        Product p = reportProduct({part("A", 1)});
        p.costPerKilogram = 100;
        std::vector<ProductionCandidate> candidates{candidate(1, "A1"), candidate(2, "A1")};
        // The bill asks for A without colours, so an output that names one does not match. The
        // other rows spoil the run instead.
        if (colourMismatch)
            candidates[1].plate.output[0].colorIDs = std::vector<QString>{"red"};
        const ProductionReport good(p, 1, candidates, {run(1, 1)});
        QVERIFY(good.printable() && good.complete());
        QCOMPARE(good.materialCost, std::optional<double>(1));
        const ProductionReport report(p, 1, candidates, {run(1, 1), bad});
        QCOMPARE(report.unresolvedRuns, qint64(1));
        QCOMPARE(report.plates, qint64(1));
        QCOMPARE(report.seconds, 600.0);
        QCOMPARE(report.lines[0].produced, qint64(1));
        QVERIFY(!report.materialCost);
        QVERIFY(!report.printable());
        QVERIFY(!report.complete());
    }

    void oddStoredValues() {
        // A quantity of 0 (only in unchecked data) divides by 1.
        const ProductionReport zero(reportProduct({part("A", 0)}), 3, {}, {}, {}, CountMap{{"A", 7}});
        QCOMPARE(zero.completeUnits, qint64(7));
        // Negative stock is shown as nothing produced.
        const ProductionReport negative(reportProduct({part("A", 1)}), 1, {}, {}, {}, CountMap{{"A", -4}});
        QCOMPARE(negative.lines[0].produced, qint64(0));
        // Huge stored counts saturate rather than overflow.
        const qint64 max = std::numeric_limits<qint64>::max();
        // Required would be max × 10000, and the stock already stands at max, so one printed piece
        // on top would also pass the 64-bit range.
        const ProductionReport huge(reportProduct({part("A", max)}), 10000, {candidate(1, "A10000")},
                                    {run(1, 100000000)}, {}, CountMap{{"A", max}});
        QCOMPARE(huge.lines[0].required, max);
        QCOMPARE(huge.lines[0].produced, max);
        // A cost that leaves the finite range is no cost.
        Product priced = reportProduct({part("A", 1)});
        priced.costPerKilogram = 1e308;
        const ProductionReport infinite(priced, 1, {candidate(1, "A1", 1, 1e300)}, {run(1, 100000000)});
        QVERIFY(!infinite.materialCost);
    }

    void suggest_data() {
        QTest::addColumn<std::vector<ComponentAmount>>("assembly");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<std::vector<ProductionCandidate>>("candidates");
        QTest::addColumn<bool>("fastest");
        QTest::addColumn<CountMap>("stock");
        QTest::addColumn<QString>("expected");
        using Bill = std::vector<ComponentAmount>;
        using Offer = std::vector<ProductionCandidate>;
        // Ten A are needed. By pieces per print plate 1 wins with 4 against 3, and three copies
        // give 12. By pieces per second plate 2 wins, 3 / 300 = 0.01 against 4 / 600, about
        // 0.0067, and takes four copies. The last copy stays on the winning plate, even where the
        // other would waste one piece less.
        const Offer speeds{candidate(1, "A4", 600), candidate(2, "A3", 300)};
        QTest::newRow("most pieces per print")
            << Bill{part("A", 10)} << qint64(1) << speeds << false << CountMap() << "1x3";
        QTest::newRow("most pieces per second")
            << Bill{part("A", 10)} << qint64(1) << speeds << true << CountMap() << "2x4";
        QTest::newRow("less waste, waste first")
            << Bill{part("A", 1)} << qint64(2) << Offer{candidate(1, "A2 B2"), candidate(2, "A2")} << false
            << CountMap() << "2x1";
        QTest::newRow("less waste, clean first")
            << Bill{part("A", 1)} << qint64(2) << Offer{candidate(1, "A2"), candidate(2, "A2 B2")} << false
            << CountMap() << "1x1";
        QTest::newRow("fewer seconds breaks a tie")
            << Bill{part("A", 1)} << qint64(2) << Offer{candidate(1, "A2", 900), candidate(2, "A2", 800)}
            << false << CountMap() << "2x1";
        QTest::newRow("earlier candidate on a full tie")
            << Bill{part("A", 1)} << qint64(2) << Offer{candidate(1, "A2"), candidate(2, "A2")} << false
            << CountMap() << "1x1";
        // One copy meets the need for B, but 6 A are still open. The two further copies join the
        // same run, so the plate is listed once.
        QTest::newRow("two passes on one plate")
            << Bill{part("A", 10), part("B", 1)} << qint64(1) << Offer{candidate(1, "A4 B1")} << false
            << CountMap() << "1x3";
        // Plate 1 claims 100 A in 0 seconds, which must neither divide by zero nor win as
        // endlessly fast. Plate 2, with one A an hour, is taken 100 times instead.
        QTest::newRow("zero seconds scores nearly nothing")
            << Bill{part("A", 100)} << qint64(1) << Offer{candidate(1, "A100", 0), candidate(2, "A1", 3600)}
            << true << CountMap() << "2x100";
        QTest::newRow("bought parts are not printed")
            << Bill{part("A", 1), part("K", 5, true)} << qint64(2) << Offer{candidate(1, "A1")} << false
            << CountMap() << "1x2";
        QTest::newRow("stock lowers the need")
            << Bill{part("A", 10)} << qint64(1) << speeds << false << CountMap{{"A", 6}} << "1x1";
        QTest::newRow("stock covers everything")
            << Bill{part("A", 10)} << qint64(1) << speeds << false << CountMap{{"A", 10}} << "";
        QTest::newRow("target 0") << Bill{part("A", 10)} << qint64(0) << speeds << false << CountMap() << "";
        QTest::newRow("nothing needed is offered")
            << Bill{part("A", 10)} << qint64(1) << Offer{candidate(1, "B4")} << false << CountMap() << "";
        // A plate that does not reduce the need must not be picked, or the search could go on
        // without end. Plate 2 lists A as 0 and as 1, so two copies are needed for 2.
        QTest::newRow("output quantity 0 still ends")
            << Bill{part("A", 2)} << qint64(1) << Offer{candidate(1, "A0"), candidate(2, "A0 A1")} << false
            << CountMap() << "2x2";
        QTest::newRow("negative output quantity still ends")
            << Bill{part("A", 2)} << qint64(1) << Offer{candidate(1, "A-3")} << false << CountMap() << "";
        Offer coloured{candidate(1, "A5"), candidate(2, "A1")};
        coloured[0].plate.output[0].colorIDs = std::vector<QString>{"red"};
        QTest::newRow("colour mismatch passed over")
            << Bill{part("A", 2)} << qint64(1) << coloured << false << CountMap() << "2x2";
        // Both candidates carry the same key but give different parts. One copy of each is needed,
        // and as they share the key they come back as a single run of 2.
        QTest::newRow("repeated candidate keys give one run")
            << Bill{part("A", 4), part("B", 4)} << qint64(1) << Offer{candidate(1, "A4"), candidate(1, "B4")}
            << false << CountMap() << "1x2";
    }

    void suggest() {
        QFETCH(std::vector<ComponentAmount>, assembly);
        QFETCH(qint64, target);
        QFETCH(std::vector<ProductionCandidate>, candidates);
        QFETCH(bool, fastest);
        QFETCH(CountMap, stock);
        QFETCH(QString, expected);
        QCOMPARE(describe(ProductionReport::suggest(reportProduct(assembly), target, candidates, fastest, stock)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(ProductionReportTest)
#include "tst_productionreport.moc"
