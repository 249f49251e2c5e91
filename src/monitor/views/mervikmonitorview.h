#pragma once

#include "account/monitorsnapshot.h"
#include "monitor/monitorpagefacts.h"
#include "monitor/views/printerpanel.h"

#include <QImage>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <optional>
#include <vector>

class AppSession;
class MonitorEmptyBlock;
class MonitorModel;
class MonitorRefreshLoop;
class PrinterCardView;
class PrinterControl;
class PrinterGrid;
class ProductionModel;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QuietButton;
class MonitorStatusDot;

// The printer monitor page: a header with its actions, the connection line,
// the notice and one card per printer of the cloud monitor's latest reply.
// While shown it refreshes the monitor at once and then every 30 seconds.
// Selecting a card opens that printer's panel as a sheet.
class MervikMonitorView : public QWidget {
    Q_OBJECT
public:
    // `owner` is the account whose production book `production` holds.
    MervikMonitorView(MonitorModel& model, ProductionModel& production, AppSession& account, QString owner,
                      bool unbinding = false, QWidget* parent = nullptr);
    ~MervikMonitorView() override;

    void setUnbinding(bool unbinding);
    bool unbinding() const { return m_unbinding; }

    // The facts as shown now.
    const MonitorPageFacts& facts() const { return m_facts; }
    MonitorRefreshLoop& refreshLoop() { return *m_loop; }
    // The cards made so far (those of the rows that came into view).
    std::vector<PrinterCardView*> cards() const;
    // The open printer panel, if any.
    PrinterPanel* panel() const { return m_panel; }
    // Opens the panel of the snapshot's printer at `index`.
    void select(int index);

    void setTimeZone(const QTimeZone& zone);

Q_SIGNALS:
    // "绑定拓竹账号" or "换绑拓竹账号": the window opens its binding sheet.
    void onBind();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();
    void updateCards();
    void fillCard(PrinterCardView* card, int index);
    void updatePanel();

    MonitorModel& m_model;
    ProductionModel& m_production;
    AppSession& m_account;
    QString m_owner;
    bool m_unbinding;
    QTimeZone m_zone;
    MonitorPageFacts m_facts;
    MonitorRefreshLoop* m_loop;

    std::optional<MonitoredPrinter> m_selected;
    QPointer<PrinterPanel> m_panel;

    QuietButton* m_web = nullptr;
    QuietButton* m_bind = nullptr;
    QuietButton* m_refresh = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    MonitorEmptyBlock* m_failed = nullptr;
    QWidget* m_dashboard = nullptr;
    MonitorStatusDot* m_dot = nullptr;
    QLabel* m_connection = nullptr;
    QLabel* m_updated = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_notice = nullptr;
    QScrollArea* m_scroll = nullptr;
    PrinterGrid* m_grid = nullptr;
    MonitorEmptyBlock* m_empty = nullptr;
};
