#include "app/leasekeeper.h"

#include "data/accountfiles.h"

#include <QFutureWatcher>

#include <utility>

LeaseKeeper::LeaseKeeper(QObject* parent)
    : QObject(parent) {}

void LeaseKeeper::keep(const QString& key, std::shared_ptr<AccountLease> lease, QFuture<void> settled) {
    if (!lease)
        return;
    AccountLease* held = lease.get();
    m_leases.emplace(key, std::move(lease));
    const auto release = [this, key, held] {
        for (auto it = m_leases.begin(); it != m_leases.end(); ++it) {
            if (it->second.get() == held) {
                m_leases.erase(it);
                break;
            }
        }
        Q_EMIT released(key);
    };
    // A watcher rather than a continuation on this object: `settled` finishes
    // on a store's thread, and Qt 6.4 posts such a continuation from there
    // with no guard against this object being deleted meanwhile (as the
    // window closes), which left an event for a deleted object behind. The
    // watcher's callouts stop safely when it goes. It reports a failed or
    // cancelled future as finished too.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, release] {
        watcher->deleteLater();
        release();
    });
    watcher->setFuture(settled);
}

bool LeaseKeeper::holds(const QString& key) const {
    return m_leases.count(key) > 0;
}

#include "moc_leasekeeper.cpp"
