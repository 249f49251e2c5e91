#pragma once

#include "data/productionplan.h"
#include "planning/plandetail.h"

#include <QPointer>
#include <QTimeZone>
#include <QWidget>

class ProductionModel;
class QLabel;
class QSpinBox;
class PrimaryButton;

// The detail of one plan in two cards: the plan with its time on the
// printer, conflicts and readiness; its rack batches with the plates and
// the hand-over of one batch to the print queue. Everything shown is worked
// out again from the model's book and library at every `showPlan`.
class PlanDetailView : public QWidget {
    Q_OBJECT
public:
    explicit PlanDetailView(ProductionModel& production, QWidget* parent = nullptr);

    void showPlan(const ProductionPlan& plan, const Product& product, qint64 chosenBatch);
    // The stepper moved (or the page restored a choice): only the batch on
    // show and the hand-over follow.
    void setChosenBatch(qint64 chosenBatch);
    void setTimeZone(const QTimeZone& zone);

    const PlanDetail& detail() const { return m_detail; }
    const ProductionPlan& plan() const { return m_plan; }

Q_SIGNALS:
    void editRequested(const ProductionPlan& plan);
    void deleteRequested(const ProductionPlan& plan);
    void chosenBatchChanged(qint64 chosenBatch);
    void queueRequested(const ProductionPlan& plan);

private:
    void rebuild();
    QWidget* planCard();
    QWidget* batchCard();
    void updateBatch();

    ProductionModel& m_production;
    ProductionPlan m_plan;
    Product m_product;
    qint64 m_chosenBatch = 1;
    PlanDetail m_detail;
    QTimeZone m_zone = QTimeZone::systemTimeZone();

    QPointer<QWidget> m_content;
    QSpinBox* m_stepper = nullptr;
    PrimaryButton* m_transfer = nullptr;
};
