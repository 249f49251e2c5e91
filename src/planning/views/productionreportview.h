#pragma once

#include "data/productionreport.h"

#include <QWidget>

class QGridLayout;
class QLabel;

// The readiness of a plan: whether it yields its target, how many units its
// parts allow, need against output per component, unavailable plates and
// the totals. Numbers follow the widget's locale.
class ProductionReportView : public QWidget {
    Q_OBJECT
public:
    explicit ProductionReportView(QWidget* parent = nullptr);

    void setReport(const ProductionReport& report, qint64 target);
    const ProductionReport& report() const { return m_report; }
    qint64 target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    ProductionReport m_report;
    qint64 m_target = 0;
    QLabel* m_statusIcon;
    QLabel* m_status;
    QLabel* m_capacity;
    QWidget* m_table;
    QGridLayout* m_grid;
    QWidget* m_unresolved;
    QLabel* m_unresolvedText;
    QLabel* m_totals;
};
