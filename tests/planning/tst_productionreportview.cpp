/*
 * Feeds hand-built reports to one ProductionReportView and reads the outcome back from its labels,
 * found by object name. The view takes four reports in turn, and the second and third are edits of
 * the one before, so the order of the steps matters. Reusing the view also shows that a new report
 * replaces the rows and status of the last.
 */
#include "look/palette.h"
#include "planfixtures.h"
#include "planning/views/productionreportview.h"

#include <QLabel>
#include <QtTest>

using namespace PlanFixtures;

namespace {
ProductionReport::Line line(ComponentAmount component, qint64 required, qint64 produced) {
    ProductionReport::Line out;
    out.component = std::move(component);
    out.required = required;
    out.produced = produced;
    return out;
}

// Keeps the order in which the view holds its children, so comparing the list checks row order as
// well as wording. No match gives an empty list.
QStringList texts(const QWidget& view, const QString& name) {
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>(name))
        out << label->text();
    return out;
}
} // namespace

// What the readiness report shows for a report and a target.
class ProductionReportViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsEachLinesDifference() {
        ProductionReportView view;
        view.setLocale(QLocale(QLocale::Chinese, QLocale::China));
        ProductionReport report;
        // Produced minus required is 0, 2 and -3, one case for each wording. Only C passes true to
        // part, which matches the single 非打印配件 label counted below.
        report.lines = {line(part(QStringLiteral("A"), 1), 10, 10),
                        line(part(QStringLiteral("B"), 1), 10, 12),
                        line(part(QStringLiteral("C"), 1, true), 10, 7)};
        report.completeUnits = 7;
        view.setReport(report, 10);
        // A child of a hidden window reports itself as not visible, so without this the visibility
        // checks on reportUnresolved would say nothing.
        view.show();
        QCOMPARE(texts(view, QStringLiteral("reportDifference")),
                 (QStringList{QStringLiteral("齐"), QStringLiteral("余 2"), QStringLiteral("缺 3")}));
        const QList<QLabel*> differences = view.findChildren<QLabel*>(QStringLiteral("reportDifference"));
        QCOMPARE(differences[0]->palette().color(QPalette::WindowText), Palette::positive());
        QCOMPARE(differences[1]->palette().color(QPalette::WindowText), Palette::positive());
        QVERIFY(differences[2]->palette().color(QPalette::WindowText) != Palette::positive());
        QCOMPARE(texts(view, QStringLiteral("reportStatus")), QStringList{QStringLiteral("计划缺件")});
        QCOMPARE(texts(view, QStringLiteral("reportCapacity")),
                 QStringList{QStringLiteral("最多可组装 7 件 · 目标 10 件")});
        int bought = 0;
        for (const QLabel* label : view.findChildren<QLabel*>())
            bought += label->text() == QStringLiteral("非打印配件");
        QCOMPARE(bought, 1);
        QVERIFY(!view.findChild<QLabel*>(QStringLiteral("reportUnresolved"))->isVisible());

        report.unresolvedRuns = 1;
        // Dropping C leaves only covered lines, so the unresolved run alone must hold the status
        // at 计划缺件.
        report.lines.resize(2);
        view.setReport(report, 10);
        QCOMPARE(texts(view, QStringLiteral("reportStatus")), QStringList{QStringLiteral("计划缺件")});
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("reportUnresolved"))->isVisible());
        QCOMPARE(texts(view, QStringLiteral("reportUnresolved")),
                 QStringList{QStringLiteral("有 1 个打印盘不可用，请调整计划。")});

        // completeUnits is still 7 against a target of 10, so the 计划齐套 expected here follows from
        // the lines and unresolved runs, not from that count.
        report.unresolvedRuns = 0;
        view.setReport(report, 10);
        QCOMPARE(texts(view, QStringLiteral("reportStatus")), QStringList{QStringLiteral("计划齐套")});

        // No lines: never complete, only the header row.
        view.setReport(ProductionReport(), 1);
        QCOMPARE(texts(view, QStringLiteral("reportStatus")), QStringList{QStringLiteral("计划缺件")});
        QVERIFY(texts(view, QStringLiteral("reportDifference")).isEmpty());
    }
};

QTEST_MAIN(ProductionReportViewTest)
#include "tst_productionreportview.moc"
