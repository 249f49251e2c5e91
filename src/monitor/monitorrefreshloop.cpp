/*
 * Chains refreshes through a single-shot timer that starts only when a refresh reports its end, so
 * a slow refresh delays the next one instead of overlapping it.
 */
#include "monitor/monitorrefreshloop.h"

#include "account/monitormodel.h"

#include <QPointer>

MonitorRefreshLoop::MonitorRefreshLoop(MonitorModel& model, AppSession& account, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_account(account) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(30000);
    connect(&m_timer, &QTimer::timeout, this, &MonitorRefreshLoop::refresh);
}

void MonitorRefreshLoop::start() {
    if (m_running)
        return;
    m_running = true;
    // Start, stop and start again count 1, 2, 3: a refresh begun under 1 then finds 3 and leaves
    // the timer alone.
    ++m_showing;
    refresh();
}

void MonitorRefreshLoop::stop() {
    m_running = false;
    ++m_showing;
    m_timer.stop();
}

void MonitorRefreshLoop::refresh() {
    if (!m_running)
        return;
    const quint64 showing = m_showing;
    // The callback may run after this object is destroyed; the guarded pointer is then null.
    QPointer<MonitorRefreshLoop> self(this);
    m_model.refresh(m_account, false, [self, showing] {
        if (self && self->m_running && self->m_showing == showing)
            self->m_timer.start();
    });
}

#include "moc_monitorrefreshloop.cpp"
