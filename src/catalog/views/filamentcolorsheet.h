#pragma once

#include "catalog/colorsheetmodel.h"
#include "look/kit.h"

#include <QAbstractButton>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// The button of one swatch: its colour tile, a check mark while selected,
// its title, and an accent outline while it is the active swatch. Its
// context menu renames the swatch.
class SwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    SwatchButton(ColorSheetModel& model, const FilamentSwatch& swatch, QWidget* parent = nullptr);

    const QString& swatchId() const { return m_swatch.id; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorSheetModel& m_model;
    FilamentSwatch m_swatch;
    QString m_title;
};

// The filament colour sheet (572 × 518): picks colours for a product or a
// bill-of-materials line, or edits the account's palette. While a save runs
// it cannot be dismissed.
class FilamentColorSheet : public BusySheet {
    Q_OBJECT
public:
    FilamentColorSheet(FilamentPalette palette, std::optional<QStringList> selection,
                       ColorSheetModel::Apply apply, QWidget* parent = nullptr);

    ColorSheetModel& model() { return *m_model; }
    SwatchButton* swatchButton(const QString& id) const;

public Q_SLOTS:

protected:
private:
    void refresh();
    void rebuildGrid();
    void chooseColor();

    ColorSheetModel* m_model;
    FilamentPalette m_shownPalette;
    QPushButton* m_rename;
    QPushButton* m_add;
    QWidget* m_editor;
    QLabel* m_pickerLabel;
    QPushButton* m_picker;
    QLineEdit* m_name;
    QPushButton* m_restore;
    QScrollArea* m_scroll;
    QWidget* m_grid = nullptr;
    QLabel* m_error;
    QLabel* m_count;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};
