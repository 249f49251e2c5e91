#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class AccountLease;
struct AccountServices;

// Holds an account's lock past the end of its window until the store calls
// made for it have ended: an import, a save or a package restore may still
// run after a sign-out, and another copy of the program (or a new sign-in
// here) must not open the same files meanwhile.
class LeaseKeeper : public QObject {
    Q_OBJECT
public:
    explicit LeaseKeeper(QObject* parent = nullptr);

    // Keeps `lease` (of the account with `key`) until `settled` finishes.
    void keep(const QString& key, std::shared_ptr<AccountLease> lease, QFuture<void> settled);
    // Whether the account's lock is still kept here.
    bool holds(const QString& key) const;
    bool empty() const { return m_leases.empty(); }

Q_SIGNALS:
    // The account's lock was let go.
    void released(const QString& key);

private:
    std::multimap<QString, std::shared_ptr<AccountLease>> m_leases;
};
