#pragma once

#include "account/monitorsnapshot.h"

#include <QFuture>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class AppSession;

// The latest status of the cloud monitor for the signed-in account. Several
// refreshes may be under way at once; only the newest one may change what
// the model shows.
class MonitorModel : public QObject {
    Q_OBJECT
public:
    explicit MonitorModel(QObject* parent = nullptr);

    const std::optional<MonitorSnapshot>& snapshot() const { return m_snapshot; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& failure() const { return m_failure; }

    // Fetches the monitor status through `account`. While a refresh runs, a
    // plain refresh returns at once; `connectionChanged` (after binding or
    // unbinding) clears what is shown and supersedes the running request.
    // `completed` runs once when this call has ended; cancelling the returned
    // future cancels the request, and its failure is then not reported.
    QFuture<void> refresh(AppSession& account, bool connectionChanged, std::function<void()> completed = {});

Q_SIGNALS:
    void snapshotChanged();
    void busyChanged();
    void failureChanged();

private:
    void setSnapshot(std::optional<MonitorSnapshot> snapshot);
    void setBusy(bool busy);
    void setFailure(std::optional<QString> failure);

    std::optional<MonitorSnapshot> m_snapshot;
    bool m_busy = false;
    std::optional<QString> m_failure;
    QUuid m_activeRequest;
};
