/*
 * Shows how a plan's report measures up to its target: a status line, a table with one row for
 * each component, a note on unresolved runs and the totals. The constructor builds the frame once
 * and rebuild() fills it from the stored report and target. setReport() and a change of locale
 * both lead to rebuild(), the former only when something differs. The table cells are plain
 * labels, thrown away and made anew each time.
 */
#include "planning/views/productionreportview.h"

#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "planning/planformat.h"
#include "planning/views/planningstyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ProductionReportView::ProductionReportView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("productionReport"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(11, 11, 11, 11);
    stack->setSpacing(8);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(16, 16);
    m_status = makeLabel(QString(), Fonts::system(15, QFont::DemiBold), Palette::ink(), this);
    m_status->setObjectName(QStringLiteral("reportStatus"));
    m_capacity =
        makeLabel(QString(), Fonts::monospacedDigits(Fonts::system(14, QFont::Medium)), Palette::ink(), this);
    m_capacity->setObjectName(QStringLiteral("reportCapacity"));
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    statusRow->addWidget(m_capacity);
    stack->addLayout(statusRow);

    m_table = new QWidget(this);
    m_grid = new QGridLayout(m_table);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(6);
    stack->addWidget(m_table);

    // The symbol and its text share one widget, so rebuild() can hide both with a single call and
    // the layout closes the space.
    m_unresolved = new QWidget(this);
    auto* unresolvedRow = new QHBoxLayout(m_unresolved);
    unresolvedRow->setContentsMargins(0, 0, 0, 0);
    unresolvedRow->setSpacing(6);
    unresolvedRow->addWidget(PlanningStyle::icon(QStringLiteral("exclamationmark.triangle"), 14,
                                                 PlanningStyle::orange(), m_unresolved));
    m_unresolvedText = makeLabel(QString(), Fonts::system(14), PlanningStyle::orange(), m_unresolved);
    m_unresolvedText->setObjectName(QStringLiteral("reportUnresolved"));
    unresolvedRow->addWidget(m_unresolvedText);
    unresolvedRow->addStretch(1);
    stack->addWidget(m_unresolved);

    m_totals = makeLabel(QString(), Fonts::system(14), Palette::secondary(), this);
    m_totals->setObjectName(QStringLiteral("reportTotals"));
    m_totals->setWordWrap(true);
    stack->addWidget(m_totals);

    // Fills the labels from the default report, so the view has its headers and status before
    // setReport() is called.
    rebuild();
}

void ProductionReportView::setReport(const ProductionReport& report, qint64 target) {
    // Equal input leaves the labels alone, which spares the table a teardown when a caller repeats
    // itself. The target is compared too because the capacity text depends on it.
    if (m_report == report && m_target == target)
        return;
    m_report = report;
    m_target = target;
    rebuild();
}

// Numbers are turned into text with the widget's locale, so a new locale needs the labels written
// again.
void ProductionReportView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        rebuild();
}

void ProductionReportView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The corner radius of 9 stays within the layout margin of 11, so the contents keep clear of
    // the rounded corners.
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, Palette::canvas());
}

void ProductionReportView::rebuild() {
    const QLocale here = locale();
    const bool complete = m_report.complete();
    const QColor statusColour = complete ? Palette::positive() : PlanningStyle::orange();
    m_statusIcon->setPixmap(Icons::pixmap(complete ? QStringLiteral("checkmark.circle.fill")
                                                   : QStringLiteral("exclamationmark.circle.fill"),
                                          16, statusColour, devicePixelRatioF()));
    m_status->setText(complete ? QStringLiteral("计划齐套") : QStringLiteral("计划缺件"));
    // This label outlives a rebuild, unlike the table cells, so its colour has to be set again
    // whenever the status may have changed.
    PlanningStyle::setColour(m_status, statusColour);
    m_capacity->setText(PlanFormat::reportCapacity(m_report, m_target, here));

    // takeAt() hands over the item but does not delete its widget, so both are deleted here, the
    // widget first because it is reached through the item. Without this, old cells would stay
    // behind under the new ones.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont cellFont = Fonts::monospacedDigits(Fonts::system(14));
    const QStringList headers{QStringLiteral("组件"), QStringLiteral("需求"), QStringLiteral("产出／到位"),
                              QStringLiteral("差额")};
    for (int column = 0; column < headers.size(); ++column)
        m_grid->addWidget(makeLabel(headers[column], cellFont, Palette::secondary(), m_table), 0, column);
    m_grid->addWidget(PlanningStyle::divider(m_table), 1, 0, 1, headers.size());
    // Row 0 holds the headers and row 1 the line across them, so the components start at row 2.
    int row = 2;
    for (const ProductionReport::Line& line : m_report.lines) {
        auto* name = new QWidget(m_table);
        auto* nameStack = new QVBoxLayout(name);
        nameStack->setContentsMargins(0, 0, 0, 0);
        nameStack->setSpacing(2);
        nameStack->addWidget(
            PlanningStyle::name(line.component.displayName(), cellFont, Palette::ink(), name));
        if (line.component.isExternal())
            nameStack->addWidget(
                makeLabel(QStringLiteral("非打印配件"), Fonts::system(11), Palette::secondary(), name));
        m_grid->addWidget(name, row, 0);
        m_grid->addWidget(
            makeLabel(PlanFormat::integer(line.required, here), cellFont, Palette::ink(), m_table), row, 1);
        m_grid->addWidget(
            makeLabel(PlanFormat::integer(line.produced, here), cellFont, Palette::ink(), m_table), row, 2);
        // A shortage is tested first. A shortage of 3 reads "缺 3", a surplus of 2 without shortage
        // reads "余 2", and neither leaves "齐".
        QString difference = QStringLiteral("齐");
        if (line.shortage() >= 1)
            difference = QStringLiteral("缺 ") + PlanFormat::integer(line.shortage(), here);
        else if (line.surplus() >= 1)
            difference = QStringLiteral("余 ") + PlanFormat::integer(line.surplus(), here);
        // Only a shortage turns the cell orange; a surplus counts as covered and is coloured like
        // an exact match.
        QLabel* cell =
            makeLabel(difference, cellFont,
                      line.shortage() < 1 ? Palette::positive() : PlanningStyle::orange(), m_table);
        cell->setObjectName(QStringLiteral("reportDifference"));
        m_grid->addWidget(cell, row, 3);
        ++row;
    }
    // Column 4 holds no cells. It takes the spare width, so the four real columns stay together at
    // the left.
    m_grid->setColumnStretch(4, 1);

    m_unresolved->setVisible(m_report.unresolvedRuns >= 1);
    m_unresolvedText->setText(PlanFormat::reportUnresolved(m_report.unresolvedRuns));
    m_totals->setText(PlanFormat::reportTotals(m_report, here));
}

#include "moc_productionreportview.cpp"
