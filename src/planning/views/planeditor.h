#pragma once

#include "data/product.h"
#include "look/kit.h"
#include "planning/planeditormodel.h"

#include <QDialog>
#include <QTimeZone>

#include <vector>

class FinishMarker;
class PrintTotal;
class ProductionReportView;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QuietButton;
class IconButton;

// The sheet that makes or edits one plan. A thin view over PlanEditorModel:
// the operator's edits go to the model (pickers react only to `activated`,
// text fields only to typing), and the widgets follow the model without
// ever reacting to their own update. While a save runs neither Escape nor
// the close button dismisses the sheet.
class PlanEditor : public BusySheet {
    Q_OBJECT
public:
    PlanEditor(ProductionModel& production, const std::optional<ProductionPlan>& plan,
               const std::optional<QUuid>& product, std::vector<PlanPrinter> printers, bool printerLoading,
               PlanEditorModel::Saver save, const QTimeZone& zone = QTimeZone::systemTimeZone(),
               QWidget* parent = nullptr);

    PlanEditorModel& model() { return *m_model; }

    // The page's current monitored printers and loading flag.
    void setPrinters(std::vector<PlanPrinter> printers);
    void setPrinterLoading(bool loading);

Q_SIGNALS:
    void refreshRequested();

protected:
private:
    QWidget* settingsForm();
    QWidget* platesSection();
    QWidget* reservationSection();
    void rebuildProducts();
    void rebuildPrinters();
    void rebuildCandidateRows();
    void rebuildReservationRows();
    void chainRows();
    void sync();
    void showDate();

    PlanEditorModel* m_model;
    QTimeZone m_zone;

    PrintTotal* m_total = nullptr;
    QComboBox* m_product = nullptr;
    QDateTimeEdit* m_date = nullptr;
    QLineEdit* m_target = nullptr;
    QComboBox* m_printer = nullptr;
    IconButton* m_refresh = nullptr;
    QLineEdit* m_localID = nullptr;
    QComboBox* m_profile = nullptr;
    QSpinBox* m_capacity = nullptr;
    QCheckBox* m_finalSwap = nullptr;
    QSpinBox* m_changeSeconds = nullptr;
    QSpinBox* m_wait = nullptr;
    QCheckBox* m_confirmed = nullptr;
    QLineEdit* m_manualPrinter = nullptr;

    QComboBox* m_strategy = nullptr;
    QuietButton* m_suggest = nullptr;
    QLabel* m_strategyLines[2] = {nullptr, nullptr};
    QLabel* m_noCandidates = nullptr;
    QWidget* m_candidateRows = nullptr;
    QuietButton* m_removeUnavailable = nullptr;

    QWidget* m_reservations = nullptr;
    QWidget* m_reservationRows = nullptr;
    ProductionReportView* m_report = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;

    struct CandidateRow {
        SlicePlateKey key;
        QLineEdit* copies;
        FinishMarker* marker;
    };
    std::vector<ProductionCandidate> m_shownCandidates;
    std::vector<CandidateRow> m_candidateEdits;

    struct ReservationRow {
        ComponentAmount component;
        QLabel* available;
        QLineEdit* count;
    };
    std::optional<Product> m_shownProduct;
    std::vector<ReservationRow> m_reservationEdits;

    struct PrinterEntry {
        QString label;
        std::optional<PlanPrinter> printer;
        bool operator==(const PrinterEntry&) const = default;
    };
    std::vector<PrinterEntry> m_printerEntries;
};
