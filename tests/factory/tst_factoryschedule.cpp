/*
 * Tests the schedule and completion half of the factory desk model. A test builds a
 * ProductionBook, changes what it needs, hands it to a Desk and then drives f.desk the way the
 * page would: choose a machine or plan, type texts, confirm. Results are read back as finished
 * display strings, and the completion tests also compare f.stored() before and after, so a refused
 * step is seen to leave the book alone. The Ids given to book() must be the ones given to Desk,
 * because plans and products are found by those ids.
 */
#include "deskfixture.h"

using namespace DeskFixture;

namespace {

// Expected when no plan is chosen or a text does not read as a number at all.
const QString unreadable = QStringLiteral("请选择计划并填写实际合格数量和实耗成本。");
// Expected when both texts read as numbers but the values are refused, such as 0 units or an
// infinite cost.
const QString checkUnits = QStringLiteral("请检查合格件数和实耗成本。");

// Fields not set here keep their defaults, the id included, so a test that needs the id reads it
// back from the plan.
ProductionPlan planOn(const QString& printer, double date, const QUuid& product) {
    ProductionPlan plan;
    plan.product = product;
    plan.printer = printer;
    plan.date = date;
    return plan;
}

// The fixture's book with everything in place to complete the plan: parts
// reserved and in stock, and the bought part priced at 2 yuan.
ProductionBook readyToFinish(const Ids& ids) {
    ProductionBook ready = book(ids);
    // Printed parts are keyed by product id and component name. QUuid::toString writes lower case,
    // hence toUpper().
    const QString printed = ids.product.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/A");
    ready.stock = CountMap{{printed, 10}, {QStringLiteral("LED-01"), 5}};
    // Prices of bought parts carry the prefix 配件/ while the stock key is the bare "LED-01"; mixing
    // the two up would leave the part without a price.
    ready.prices = PriceMap{{QStringLiteral("配件/LED-01"), 2}};
    ProductionPlan& plan = ready.plans.front();
    plan.reserved = CountMap{{printed, 10}, {QStringLiteral("LED-01"), 5}};
    // These counts match what the plan needs, 10 of A and 5 of B, so nothing is missing for
    // completion.
    plan.componentReserved = CountMap{{QStringLiteral("A"), 10}, {QStringLiteral("B"), 5}};
    return ready;
}

QStringList labels(const std::vector<FactoryDeskModel::Choice>& choices) {
    QStringList list;
    for (const auto& choice : choices)
        list << choice.label;
    return list;
}

} // namespace

class FactoryScheduleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both the dates and the stored order put A1-2 first, so the expected order can come only from
    // sorting the names. The fourth character decides: '1' is below '2', which places A1-10 ahead
    // although 10 is the larger number.
    void machinesInCodePointOrder() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.plans = {planOn(QStringLiteral("A1-2"), 1, ids.product),
                         planOn(QStringLiteral("A1-10"), 2, ids.product)};
        initial.plans.back().finishedUnits = 1; // finished plans count too
        Desk f(ids, initial, true);
        QCOMPARE(labels(f.desk.machineChoices()),
                 (QStringList{QStringLiteral("A1-10"), QStringLiteral("A1-2")}));
    }

    // A plan with a printerID is offered and filtered by that id, while its schedule line still
    // starts with the printer name. A plan without one falls back to the name.
    void deviceIdentifierIsTheFilter() {
        Ids ids;
        ProductionBook initial = book(ids);
        ProductionPlan named = planOn(QStringLiteral("车间一号"), 1, ids.product);
        named.printerID = QStringLiteral("DEV-9");
        initial.plans = {named, planOn(QStringLiteral("A1-2"), 2, ids.product)};
        Desk f(ids, initial, true);
        QCOMPARE(labels(f.desk.machineChoices()),
                 (QStringList{QStringLiteral("A1-2"), QStringLiteral("DEV-9")}));
        f.desk.setScheduleMachine(QStringLiteral("DEV-9"));
        const auto lines = f.desk.scheduleLines();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines.front().plan, named.id);
        QVERIFY(lines.front().line.startsWith(QStringLiteral("车间一号　台灯　")));

        // A machine key no plan has any more lists nothing and is kept.
        f.desk.setScheduleMachine(QStringLiteral("gone"));
        QVERIFY(f.desk.scheduleLines().empty());
        QCOMPARE(f.desk.scheduleMachine(), std::optional<QString>(QStringLiteral("gone")));
    }

    // Needs a stable sort by date: P1 (3) moves to the front, and P3 and P2 (both 5) stay as
    // stored. Breaking ties by name would give P1, P2, P3.
    void equalDatesKeepStoredOrder() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.plans = {planOn(QStringLiteral("P3"), 5, ids.product),
                         planOn(QStringLiteral("P1"), 3, ids.product),
                         planOn(QStringLiteral("P2"), 5, ids.product)};
        Desk f(ids, initial, true);
        QStringList printers;
        // The parts of a line are separated by the ideographic space U+3000, so section 0 is the
        // printer name.
        for (const auto& line : f.desk.scheduleLines())
            printers << line.line.section(QChar(0x3000), 0, 0);
        QCOMPARE(printers, (QStringList{QStringLiteral("P1"), QStringLiteral("P3"), QStringLiteral("P2")}));
    }

    void scheduleLineShowsPrinterTime() {
        Desk f;
        // Ten prints of one hour, one plate per rack: no swap time.
        QCOMPARE(f.desk.scheduleLines().front().line,
                 QStringLiteral("A1-1　台灯　5/9/26 6:13 AM → 5/9/26 4:13 PM"));
        QCOMPARE(f.desk.scheduleLines().front().finished, std::nullopt);
    }

    // A plan may outlive its product. The line then says 产品 for the name and 待补盘 for the end, the
    // chooser label has nothing before its separator, and no component line is given even with the
    // plan selected.
    void deletedProductShowsPlaceholders() {
        Ids ids;
        ProductionBook initial = book(ids);
        // A fresh id matches no product in the book.
        initial.plans.front().product = QUuid::createUuid();
        Desk f(ids, initial, true);
        QCOMPARE(f.desk.scheduleLines().front().line, QStringLiteral("A1-1　产品　5/9/26 6:13 AM → 待补盘"));
        QCOMPARE(labels(f.desk.planChoices()), QStringList{QStringLiteral(" · A1-1")});
        f.desk.setSelectedPlan(initial.plans.front().id);
        QCOMPARE(f.desk.componentLine(), std::nullopt);
    }

    // The line exists only once a plan is selected, and shows reserved over needed for each
    // component.
    void componentLineShowsReservedOfNeeded() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.plans.front().componentReserved =
            CountMap{{QStringLiteral("A"), 4}, {QStringLiteral("B"), 5}};
        Desk f(ids, initial, true);
        QCOMPARE(f.desk.componentLine(), std::nullopt);
        f.desk.setSelectedPlan(ids.plan);
        QCOMPARE(f.desk.componentLine(), std::optional<QString>(QStringLiteral("A 4/10　B 5/5")));
    }

    // Reserving takes the smaller of what is in stock and what is needed: 4 of the 10 A, and 5 of
    // the 7 LED-01 units for B, leaving 2 unreserved.
    void arrivalsAreReserved() {
        Ids ids;
        ProductionBook initial = book(ids);
        const QString printed = ids.product.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/A");
        initial.stock = CountMap{{printed, 4}, {QStringLiteral("LED-01"), 7}};
        Desk f(ids, initial, true);
        f.desk.setSelectedPlan(ids.plan);
        QCOMPARE(f.desk.componentLine(), std::optional<QString>(QStringLiteral("A 0/10　B 0/5")));
        QCOMPARE(outcome(f.desk.reserveArrivals()), QStringLiteral("ok"));
        QCOMPARE(f.desk.componentLine(), std::optional<QString>(QStringLiteral("A 4/10　B 5/5")));
    }

    void completionInput_data() {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("unitCost");
        QTest::newRow("no plan") << false << "1"
                                 << "12" << unreadable << 0.0;
        // Neither text is trimmed, so a leading space is enough to make it unreadable.
        QTest::newRow("cost after a space") << true << "3"
                                            << " 12" << unreadable << 0.0;
        QTest::newRow("units after a space") << true << " 3"
                                             << "12" << unreadable << 0.0;
        QTest::newRow("empty cost") << true << "1"
                                    << "" << unreadable << 0.0;
        QTest::newRow("units zero") << true << "0"
                                    << "12" << checkUnits << 0.0;
        // The plan's target is 5 units, so 6 is the first count too many.
        QTest::newRow("units above target") << true << "6"
                                            << "12" << checkUnits << 0.0;
        // "inf" and "nan" do read as numbers, so they end in the range message and not the
        // unreadable one.
        QTest::newRow("infinite cost") << true << "1"
                                       << "inf" << checkUnits << 0.0;
        QTest::newRow("cost not a number") << true << "1"
                                           << "nan" << checkUnits << 0.0;
        QTest::newRow("negative cost") << true << "1"
                                       << "-1" << checkUnits << 0.0;
        // The unit cost is the actual cost divided by the units, plus the 2 yuan bought part: 12 /
        // 1 + 2 = 14.
        QTest::newRow("plain") << true << "1"
                               << "12"
                               << "ok" << 14.0;
        QTest::newRow("exponent") << true << "1"
                                  << "1e1"
                                  << "ok" << 12.0;
        // A plus sign is accepted for the units, and 0x1p3 is 1 × 2³ = 8, so the cost is 8 / 1 + 2
        // = 10.
        QTest::newRow("hexadecimal") << true << "+1"
                                     << "0x1p3"
                                     << "ok" << 10.0;
        // Only the actual cost is shared among the units: 12 / 2 + 2 = 8.
        QTest::newRow("two units") << true << "2"
                                   << "12"
                                   << "ok" << 8.0;
    }
    void completionInput() {
        QFETCH(bool, choose);
        QFETCH(QString, units);
        QFETCH(QString, actual);
        QFETCH(QString, message);
        QFETCH(double, unitCost);
        Ids ids;
        Desk f(ids, readyToFinish(ids), true);
        if (choose)
            f.desk.setSelectedPlan(ids.plan);
        f.desk.setUnits(units);
        f.desk.setActual(actual);
        // Copied before confirming, so that a refusal can be checked against the whole book.
        const ProductionBook before = f.stored();
        QCOMPARE(outcome(f.desk.confirmCompletion()), message);
        // The texts and the choice stay either way.
        QCOMPARE(f.desk.units(), units);
        QCOMPARE(f.desk.actual(), actual);
        if (message != QStringLiteral("ok")) {
            QCOMPARE(f.desk.error(), std::optional<QString>(message));
            QCOMPARE(f.stored(), before);
            return;
        }
        QCOMPARE(f.desk.error(), std::nullopt);
        // -1 stands for a missing cost and equals no expected value.
        QCOMPARE(f.plan().actualUnitCost.value_or(-1), unitCost);
    }

    // Completion removes the plan from the choices but not from the selection, so its component
    // line stays visible and a second confirmation reaches the same plan.
    void completedPlanLeavesTheChooser() {
        Ids ids;
        Desk f(ids, readyToFinish(ids), true);
        f.desk.setSelectedPlan(ids.plan);
        f.desk.setUnits(QStringLiteral("1"));
        f.desk.setActual(QStringLiteral("12"));
        QCOMPARE(outcome(f.desk.confirmCompletion()), QStringLiteral("ok"));
        QVERIFY(f.desk.planChoices().empty());
        QCOMPARE(f.desk.selectedPlan(), std::optional<QUuid>(ids.plan));
        QCOMPARE(f.desk.componentLine(), std::optional<QString>(QStringLiteral("A 10/10　B 5/5")));
        QCOMPARE(f.desk.scheduleLines().front().finished,
                 std::optional<QString>(QStringLiteral("已完成 1 件 · 每件 ¥14.00")));

        // The book refuses a second completion of a finished plan.
        const ProductionBook finished = f.stored();
        // Selection and texts are unchanged from the first call, so only the plan being finished
        // can cause this refusal.
        QCOMPARE(outcome(f.desk.confirmCompletion()), checkUnits);
        QCOMPARE(f.stored(), finished);
    }

    // finishedUnits alone marks the plan as done; without an actual unit cost the line shows 0.00
    // and does not drop the price.
    void finishedPlanWithoutCostShowsZero() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.plans.front().finishedUnits = 3;
        Desk f(ids, initial, true);
        QCOMPARE(f.desk.scheduleLines().front().finished,
                 std::optional<QString>(QStringLiteral("已完成 3 件 · 每件 ¥0.00")));
    }
};

// The model needs no window, so a QCoreApplication is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FactoryScheduleTest)
#include "tst_factoryschedule.moc"
