#pragma once

#include "catalog/sliceoutputeditormodel.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The slice output editor sheet (540 × 450): what one print of each plate
// yields. While a save runs it cannot be dismissed.
class SliceOutputEditor : public QDialog {
    Q_OBJECT
public:
    SliceOutputEditor(SliceOutputDraft draft, SliceOutputEditorModel::Save save, QWidget* parent = nullptr);

    SliceOutputEditorModel& model() { return *m_model; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    QWidget* plateCard(size_t index, QWidget* parent);

    SliceOutputEditorModel* m_model;
    QCheckBox* m_confirmed;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
