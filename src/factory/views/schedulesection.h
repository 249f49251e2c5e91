#pragma once

#include <QWidget>

class FactoryDeskModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QuietButton;

// "设备排程": the plans by device and date, reservations of new arrivals
// and the completion of a plan.
class ScheduleSection : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleSection(FactoryDeskModel& model, QWidget* parent = nullptr);

    QComboBox* machinePicker() const { return m_machine; }
    QComboBox* planPicker() const { return m_plan; }

private:
    void rebuildChoices();
    void rebuildList();
    void syncMachine();
    void syncPlan();

    FactoryDeskModel& m_model;
    QComboBox* m_machine;
    QVBoxLayout* m_list;
    QComboBox* m_plan;
    QuietButton* m_reserve;
    QLabel* m_components;
};
