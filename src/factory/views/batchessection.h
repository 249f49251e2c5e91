#pragma once

#include "factory/factorydeskmodel.h"

#include <QWidget>

#include <vector>

class QLineEdit;
class QVBoxLayout;

// "生产批次": every exported batch, newest first, with the acceptance form
// under the batch whose counts are being entered.
//
// The list grows with every export, so rows are made `step` at a time: the
// first ones at once, more when the page asks (as the operator scrolls
// towards the end).
class BatchesSection : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t step = 40;

    explicit BatchesSection(FactoryDeskModel& model, QWidget* parent = nullptr);

    // Makes the next rows, if any are left.
    void showMore();
    std::size_t shownRows() const { return m_shown; }

    // The count fields of the open form, in row order.
    const std::vector<QLineEdit*>& countFields() const { return m_fields; }

private:
    void rebuild();
    void append(std::size_t until);
    void addLine(QWidget* content, QVBoxLayout* list, const FactoryDeskModel::BatchLine& line);
    QWidget* acceptanceForm(QWidget* parent);
    void syncCounts();

    FactoryDeskModel& m_model;
    QVBoxLayout* m_layout;
    std::vector<FactoryDeskModel::BatchLine> m_lines;
    std::size_t m_shown = 0;
    std::vector<QLineEdit*> m_fields;
};
