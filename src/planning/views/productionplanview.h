#pragma once

#include "data/productionplan.h"

#include <QPointer>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppSession;
class MonitorModel;
class PlanDetailView;
class PlanEditor;
class PlanListModel;
class PrimaryButton;
class ProductionModel;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QuietButton;

// The production planning page: the account's plans by date, the selected
// plan in detail, the plan editor for new and existing plans, deleting a
// plan, and handing one rack batch of a plan to the print queue.
//
// Each time the page is shown it loads the production data and refreshes the
// cloud monitor; a product requested before that opens a new plan for it
// once the data is loaded.
class ProductionPlanView : public QWidget {
    Q_OBJECT
public:
    ProductionPlanView(ProductionModel& production, MonitorModel& monitor, AppSession& account, QString user,
                       QWidget* parent = nullptr);
    ~ProductionPlanView() override;

    // A product to open a new plan for after the next load. The page emits
    // `requestedProductUsed` when it has opened it, and the owner clears
    // its copy then.
    void setRequestedProduct(const std::optional<QUuid>& product);
    const std::optional<QUuid>& requestedProduct() const { return m_requestedProduct; }
    // The zone every date of the page is shown in.
    void setTimeZone(const QTimeZone& zone);

    std::optional<ProductionPlan> selectedPlan() const;
    qint64 chosenBatch() const { return m_chosenBatch; }
    PlanEditor* editor() const;

    // Opens the editor unless one is open already; none for a new plan.
    void openEditor(const std::optional<ProductionPlan>& plan, const std::optional<QUuid>& product);
    void confirmDelete(const ProductionPlan& plan);

Q_SIGNALS:
    void productsRequested();
    void queueRequested(const ProductionPlan& plan);
    void requestedProductUsed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshDetail();
    void deletePlan(const ProductionPlan& plan);

    ProductionModel& m_production;
    MonitorModel& m_monitor;
    AppSession& m_account;
    QString m_user;
    QTimeZone m_zone = QTimeZone::systemTimeZone();

    std::optional<QUuid> m_requestedProduct;
    std::optional<QUuid> m_selected;
    qint64 m_chosenBatch = 1;
    QPointer<PlanEditor> m_editor;

    PlanListModel* m_plans;
    PrimaryButton* m_newPlan;
    QWidget* m_loadErrorRow;
    QLabel* m_loadError;
    QPushButton* m_reload;
    QLabel* m_listHeading;
    QListView* m_list;
    QStackedWidget* m_detailArea;
    QScrollArea* m_detailScroll;
    PlanDetailView* m_detail;
    QLabel* m_emptyTitle;
    QLabel* m_emptyHint;
    QuietButton* m_toProducts;
    QLabel* m_emptyError;
    QPushButton* m_emptyReload;
};
