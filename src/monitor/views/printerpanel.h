#pragma once

#include "monitor/printerpanelmodel.h"

#include <QDialog>
#include <QLocale>
#include <QTimeZone>

#include <vector>

class PrinterPictureView;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QSpinBox;
class QVBoxLayout;
class QuietButton;

// The sheet of one printer: its display settings (name, picture, slot
// colours) with "保存显示设置", the four print commands behind a
// confirmation, and the device's recent events. Fixed at 526 × 520. While an
// operation runs every control is disabled, and neither Escape nor the
// window's close button closes it.
class PrinterPanel : public QDialog {
    Q_OBJECT
public:
    PrinterPanel(const MonitoredPrinter& printer, bool available, const PrinterAppearance& appearance,
                 PrinterPanelModel::Save save, PrinterPanelModel::Send send, QWidget* parent = nullptr);

    PrinterPanelModel& model() { return *m_model; }
    // A newer record of the printer from the monitor page.
    void setPrinter(const MonitoredPrinter& printer, bool available);

    // Event times are shown in this zone and locale (the user's by default).
    void setEventClock(const QTimeZone& zone, const QLocale& locale);

    // Presses the command button of `action`: captures the body now and
    // opens the confirmation. Nothing when the button is disabled.
    void press(const QString& action);
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildSlots();
    void rebuildEvents();
    void pickColour(const QString& key, const std::optional<QString>& reported);

    PrinterPanelModel* m_model;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;

    PrinterPictureView* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QuietButton* m_close = nullptr;
    QWidget* m_content = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_pictureModel = nullptr;
    QVBoxLayout* m_slotRows = nullptr;
    QStringList m_slotKeys;
    QuietButton* m_save = nullptr;
    QWidget* m_startFields = nullptr;
    QLineEdit* m_file = nullptr;
    QSpinBox* m_plate = nullptr;
    std::vector<QuietButton*> m_commands;
    QLabel* m_unavailable = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_history = nullptr;
    QVBoxLayout* m_eventLines = nullptr;
    QMessageBox* m_confirmation = nullptr;
};
