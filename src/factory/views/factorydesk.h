#pragma once

#include "data/batchrecord.h"

#include <QWidget>

#include <functional>

class BatchesSection;
class FactoryDeskModel;
class InventorySection;
class ProductionModel;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class ScheduleSection;

// The factory desk page: three tabs over the account's production book and
// one red message line for every tab. Built when the page is shown, so each
// visit starts with the first tab and empty texts and loads the book.
class FactoryDesk : public QWidget {
    Q_OBJECT
public:
    FactoryDesk(ProductionModel& production, const QString& user,
                std::function<void(const BatchRecord&)> onRetry, QWidget* parent = nullptr);

    FactoryDeskModel& model() const { return *m_model; }

    QAbstractButton* tabButton(const QString& tab) const;
    BatchesSection* batches() const { return m_batches; }
    ScheduleSection* schedule() const { return m_schedule; }
    InventorySection* inventory() const { return m_inventory; }
    QLabel* errorLine() const { return m_error; }

private:
    void showTab();
    void showError();
    void showMoreBatches();

    FactoryDeskModel* m_model;
    QButtonGroup* m_tabs;
    QScrollArea* m_scroll;
    BatchesSection* m_batches;
    ScheduleSection* m_schedule;
    InventorySection* m_inventory;
    QLabel* m_error;
};
