#pragma once

#include <QObject>
#include <QTimer>

class AppSession;
class MonitorModel;

// The monitor page's own refresh while it is shown: one refresh at once, then
// one every interval after the previous refresh ended. Stopping ends the
// loop; a refresh of an earlier showing that ends later schedules nothing,
// so two loops never run side by side.
class MonitorRefreshLoop : public QObject {
    Q_OBJECT
public:
    MonitorRefreshLoop(MonitorModel& model, AppSession& account, QObject* parent = nullptr);

    void setInterval(int milliseconds) { m_timer.setInterval(milliseconds); }
    int interval() const { return m_timer.interval(); }

    void start();
    void stop();
    bool running() const { return m_running; }
    // The wait for the next refresh runs.
    bool waiting() const { return m_timer.isActive(); }

private:
    void refresh();

    MonitorModel& m_model;
    AppSession& m_account;
    QTimer m_timer;
    bool m_running = false;
    quint64 m_showing = 0;
};
