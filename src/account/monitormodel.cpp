/*
 * Fetches the monitor status through the account session and publishes it by signals. Each refresh
 * that sends a request stamps it with a fresh id in m_activeRequest, and a reply changes the model
 * only while its id is still the current one. Cancellation runs from the returned future to the
 * request.
 */
#include "account/monitormodel.h"

#include "account/appsession.h"

#include <QFutureWatcher>
#include <QPromise>

MonitorModel::MonitorModel(QObject* parent)
    : QObject(parent)
    , m_activeRequest(QUuid::createUuid()) {}

void MonitorModel::setSnapshot(std::optional<MonitorSnapshot> snapshot) {
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged();
}

void MonitorModel::setBusy(bool busy) {
    m_busy = busy;
    Q_EMIT busyChanged();
}

void MonitorModel::setFailure(std::optional<QString> failure) {
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

QFuture<void> MonitorModel::refresh(AppSession& account, bool connectionChanged,
                                    std::function<void()> completed) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> task = promise->future();
    // Every path ends here exactly once; the callback runs before the returned future finishes.
    const auto end = [promise, completed = std::move(completed)] {
        if (completed)
            completed();
        promise->finish();
    };
    // Here the callback runs before refresh() has returned, and the future comes back already
    // finished.
    if (m_busy && !connectionChanged) {
        end();
        return task;
    }
    const QUuid request = QUuid::createUuid();
    m_activeRequest = request;
    if (connectionChanged) {
        setSnapshot(std::nullopt);
        setFailure(std::nullopt);
    }
    setBusy(true);

    QFuture<MonitorSnapshot> reply = account.authorized<MonitorSnapshot>(QStringLiteral("status"));
    auto* taskWatcher = new QFutureWatcher<void>(this);
    // The returned future belongs to a separate promise, so its cancellation has to be passed on
    // to the request by hand.
    connect(taskWatcher, &QFutureWatcherBase::canceled, this, [reply]() mutable { reply.cancel(); });
    connect(taskWatcher, &QFutureWatcherBase::finished, taskWatcher, &QObject::deleteLater);
    taskWatcher->setFuture(task);

    auto* replyWatcher = new QFutureWatcher<MonitorSnapshot>(this);
    connect(replyWatcher, &QFutureWatcherBase::finished, this,
            [this, replyWatcher, reply, task, request, end]() mutable {
                replyWatcher->deleteLater();
                // A superseded reply leaves the busy flag alone, because the newer request still
                // owns it.
                if (m_activeRequest != request)
                    return end();
                if (reply.resultCount() > 0) {
                    setSnapshot(reply.result());
                    setFailure(std::nullopt);
                    setBusy(false);
                    return end();
                }
                // From here on the old snapshot stays in place; only the failure text may change.
                std::optional<QString> failure;
                try {
                    // The reply has already finished, so this does not block; it is called to
                    // rethrow the stored exception.
                    reply.waitForFinished();
                } catch (...) {
                    failure = accountErrorText(std::current_exception());
                }
                // A cancelled task reports nothing; the operator did not ask for it.
                if (failure && !task.isCanceled())
                    setFailure(failure);
                setBusy(false);
                end();
            });
    replyWatcher->setFuture(reply);
    return task;
}

#include "moc_monitormodel.cpp"
