#pragma once

#include "account/monitorsnapshot.h"
#include "look/card.h"
#include "monitor/printercardfacts.h"

class FilamentStrip;
class PrinterPictureView;
class PrinterProgressLine;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class PrinterStatusBadge;

// One printer of the monitor grid: picture, names, status badge, job,
// progress, time left, filament slots, filament estimate and events. Always
// 244 high. Any click on it asks for the printer's panel. The page reuses
// cards by position and updates them in place.
class PrinterCardView : public Card {
    Q_OBJECT
public:
    static constexpr int cardHeight = 244;

    explicit PrinterCardView(QWidget* parent = nullptr);

    void setPrinter(const MonitoredPrinter& printer, const PrinterCardFacts& facts);
    const PrinterCardFacts& facts() const { return m_facts; }

    // What a click on the card does; also the card's accessibility action
    // "展开设备" and the picture's press.
    void expand();

Q_SIGNALS:
    void selected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PrinterCardFacts m_facts;
    bool m_pressed = false;
    bool m_keyboardFocus = false;

    PrinterPictureView* m_picture;
    QLabel* m_name;
    QLabel* m_nozzle;
    PrinterStatusBadge* m_badge;
    QLabel* m_job;
    QLabel* m_plate;
    QLabel* m_progress;
    PrinterProgressLine* m_bar;
    QLabel* m_remaining;
    FilamentStrip* m_strip;
    QWidget* m_estimate;
    QLabel* m_estimateLabel;
    QLabel* m_estimateValue;
    QAbstractButton* m_events;
};
