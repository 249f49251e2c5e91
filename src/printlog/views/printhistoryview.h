#pragma once

#include <QWidget>

class LazyStrip;
class PrintHistoryModel;
class QLabel;
class QStackedWidget;
class QTimer;

// The print log page: the receipts of the last three days as cards, each
// with its plates, and the actions to open a file again or mark it printed.
// While shown it reloads at once and then 60 seconds after each reload ends.
class PrintHistoryView : public QWidget {
    Q_OBJECT
public:
    // The view keeps the model but does not own it.
    explicit PrintHistoryView(PrintHistoryModel& model, QWidget* parent = nullptr);

    PrintHistoryModel& model() const { return m_model; }

    // Seconds between the end of one reload and the start of the next.
    static constexpr int reloadInterval = 60;
    // The pending next reload, for tests.
    QTimer* reloadTimer() const { return m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void refresh();

    PrintHistoryModel& m_model;
    QStackedWidget* m_body;
    QLabel* m_emptyText;
    QLabel* m_emptyError;
    LazyStrip* m_rows;
    QLabel* m_error;
    QTimer* m_timer;
};
