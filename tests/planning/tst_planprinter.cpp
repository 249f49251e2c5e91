/*
 * Checks which monitored printers are offered to a plan, and which plan of a book is shown. The
 * table test puts a list of monitored printers into a snapshot, passes it through printers and
 * compares the result as short strings made by describe. The last test works on a book in memory,
 * without a store or a model: it sorts plans by date, then deletes them one by one and watches the
 * selection move on.
 */
#include "account/monitorsnapshot.h"
#include "planfixtures.h"
#include "planning/plandetail.h"
#include "planning/planprinter.h"

#include <QtTest>

// Lets a std::vector of these be a column of the test table: Qt handles the vector as a meta-type
// once its element type is declared.
Q_DECLARE_METATYPE(MonitoredPrinter)

namespace {
MonitoredPrinter monitored(const QString& name, std::optional<QString> model,
                           std::optional<QString> device = {}) {
    MonitoredPrinter printer;
    printer.name = name;
    printer.model = std::move(model);
    printer.deviceID = std::move(device);
    return printer;
}

// Flattens each printer to name|model|device, with - for a missing device, so that a list and its
// order can be compared at once.
QStringList describe(const std::vector<PlanPrinter>& list) {
    QStringList out;
    for (const PlanPrinter& printer : list)
        out << printer.name + QLatin1Char('|') + printer.model + QLatin1Char('|') +
                   printer.deviceID.value_or(QStringLiteral("-"));
    return out;
}
} // namespace

// Which monitored printers a plan may use, and the order of plans by date.
class PlanPrinterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void noSnapshotOffersNothing() { QVERIFY(printers(std::nullopt).empty()); }

    void admitsA1PrintersThatCanBeToldApart_data() {
        QTest::addColumn<std::vector<MonitoredPrinter>>("monitor");
        QTest::addColumn<QStringList>("expected");
        const QString a1 = QStringLiteral("A1");
        // Spelling is forgiven: blanks around the model and letter case do not count, and n2s is
        // taken as an A1 too. Another model, a missing one and the A1 mini are left out. The
        // printers kept all carry the plain model text A1.
        QTest::newRow("model spellings")
            << std::vector<MonitoredPrinter>{monitored(QStringLiteral("P1"),
                                                       QStringLiteral("  bambu lab a1\n")),
                                             monitored(QStringLiteral("P2"), QStringLiteral("n2s"),
                                                       QStringLiteral("D2")),
                                             monitored(QStringLiteral("丙"), QStringLiteral("X1C"),
                                                       QStringLiteral("D3")),
                                             monitored(QStringLiteral("丁"), std::nullopt,
                                                       QStringLiteral("D4")),
                                             monitored(QStringLiteral("戊"), QStringLiteral("A1 mini"))}
            << QStringList{QStringLiteral("P1|A1|-"), QStringLiteral("P2|A1|D2")};
        // Neither entry has a device ID and the names are equal, so nothing separates them and
        // both are left out.
        QTest::newRow("same name without device")
            << std::vector<MonitoredPrinter>{monitored(QStringLiteral("工位"), a1),
                                             monitored(QStringLiteral("工位"), a1)}
            << QStringList{};
        // The device ID identifies the second entry. The first has only the shared name, so it
        // alone is dropped.
        QTest::newRow("same name, one with device")
            << std::vector<MonitoredPrinter>{monitored(QStringLiteral("工位"), a1),
                                             monitored(QStringLiteral("工位"), a1, QStringLiteral("D9"))}
            << QStringList{QStringLiteral("工位|A1|D9")};
        // Equal names with equal device IDs mean one printer listed twice, so one entry stays.
        QTest::newRow("identical entries once")
            << std::vector<MonitoredPrinter>{monitored(QStringLiteral("工位"), a1, QStringLiteral("D1")),
                                             monitored(QStringLiteral("工位"), a1, QStringLiteral("D1"))}
            << QStringList{QStringLiteral("工位|A1|D1")};
        // Numbers inside names compare by value and letter case is ignored: 1, 2, 10. Comparing
        // character codes would put A1-10 before a1-2.
        QTest::newRow("natural order")
            << std::vector<MonitoredPrinter>{monitored(QStringLiteral("A1-10"), a1),
                                             monitored(QStringLiteral("a1-2"), a1),
                                             monitored(QStringLiteral("A1-1"), a1)}
            << QStringList{QStringLiteral("A1-1|A1|-"), QStringLiteral("a1-2|A1|-"),
                           QStringLiteral("A1-10|A1|-")};
    }

    void admitsA1PrintersThatCanBeToldApart() {
        QFETCH(std::vector<MonitoredPrinter>, monitor);
        QFETCH(QStringList, expected);
        MonitorSnapshot snapshot;
        snapshot.printers = monitor;
        QCOMPARE(describe(printers(snapshot)), expected);
    }

    // Dates 500, 100 and 100 stand in the book in that order. The two equal dates must keep their
    // book order, so the sort has to be stable. The printer field serves as a label for each plan.
    void plansOfOneDateKeepBookOrder() {
        const Product product = PlanFixtures::stand();
        ProductionBook book;
        book.products = {product};
        ProductionPlan late = PlanFixtures::plan(product, 500, QStringLiteral("late"));
        ProductionPlan first = PlanFixtures::plan(product, 100, QStringLiteral("first"));
        ProductionPlan second = PlanFixtures::plan(product, 100, QStringLiteral("second"));
        book.plans = {late, first, second};
        QStringList order;
        for (const ProductionPlan& plan : book.sortedPlans())
            order << plan.printer;
        QCOMPARE(order,
                 (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("late")}));

        // Nothing clicked: the earliest; the clicked one while it exists.
        QCOMPARE(PlanningQueries::selectedPlan(book, std::nullopt)->id, first.id);
        // The clicked ID wins over the date: late is the last plan by date and is still the one
        // returned.
        QCOMPARE(PlanningQueries::selectedPlan(book, late.id)->id, late.id);
        // After the selected plan is deleted the earliest remaining one shows.
        PlanningQueries::removePlan(book, late.id);
        // The ID of first no longer names a plan after this, so asking for it falls back to
        // second, the only one left.
        PlanningQueries::removePlan(book, first.id);
        QCOMPARE(PlanningQueries::selectedPlan(book, first.id)->id, second.id);
        PlanningQueries::removePlan(book, second.id);
        // With no plan left there is nothing to fall back to, and the result is empty.
        QVERIFY(!PlanningQueries::selectedPlan(book, second.id));
    }
};

QTEST_GUILESS_MAIN(PlanPrinterTest)
#include "tst_planprinter.moc"
