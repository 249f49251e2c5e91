#include "app/leasekeeper.h"

#include "data/accountfiles.h"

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
    settled.then(this, release).onFailed(this, release);
}

bool LeaseKeeper::holds(const QString& key) const {
    return m_leases.count(key) > 0;
}

#include "moc_leasekeeper.cpp"
