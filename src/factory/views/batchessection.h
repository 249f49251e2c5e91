#pragma once

#include <QWidget>

#include <vector>

class FactoryDeskModel;
class QLineEdit;
class QVBoxLayout;

// "生产批次": every exported batch, newest first, with the acceptance form
// under the batch whose counts are being entered.
class BatchesSection : public QWidget {
    Q_OBJECT
public:
    explicit BatchesSection(FactoryDeskModel& model, QWidget* parent = nullptr);

    // The count fields of the open form, in row order.
    const std::vector<QLineEdit*>& countFields() const { return m_fields; }

private:
    void rebuild();
    QWidget* acceptanceForm();
    void syncCounts();

    FactoryDeskModel& m_model;
    QVBoxLayout* m_layout;
    std::vector<QLineEdit*> m_fields;
};
