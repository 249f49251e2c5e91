#pragma once

#include "catalog/sliceoutputeditormodel.h"
#include "look/kit.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The slice output editor sheet (540 × 450): what one print of each plate
// yields. While a save runs it cannot be dismissed.
class SliceOutputEditor : public BusySheet {
    Q_OBJECT
public:
    SliceOutputEditor(SliceOutputDraft draft, SliceOutputEditorModel::Save save, QWidget* parent = nullptr);

    SliceOutputEditorModel& model() { return *m_model; }

public Q_SLOTS:

protected:
private:
    void refresh();
    QWidget* plateCard(size_t index, QWidget* parent);

    SliceOutputEditorModel* m_model;
    QCheckBox* m_confirmed;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
