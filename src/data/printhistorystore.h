#pragma once

#include "data/exportreceipt.h"
#include "data/serialexecutor.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QUuid>

#include <vector>

// The print log of every account: the receipts of the exports the operator
// opened during the last three days, newest opening first, kept in
// "history.json" of each account's live data. One store serves the process;
// its operations run one at a time on the store's own thread, so one
// operation's read-change-write is never interleaved with another's.
class PrintHistoryStore {
public:
    // Seconds a receipt stays listed after its last opening.
    static constexpr double retention = 259200;

    // scoped: each user's file lives in the user's live data folder under
    // `root`; otherwise directly in `root`, named by the account key.
    PrintHistoryStore(QString root, bool scoped);
    // A subclass must wait for its queued calls (waitForDone) in its own
    // destructor: they run its overrides.
    virtual ~PrintHistoryStore();

    PrintHistoryStore(const PrintHistoryStore&) = delete;
    PrintHistoryStore& operator=(const PrintHistoryStore&) = delete;

    // The store of the process, over the default data root, scoped.
    static PrintHistoryStore& shared();

    const QString& root() const { return m_root; }
    bool scoped() const { return m_scoped; }

    // The user's live receipts; expired ones are dropped from the file.
    QFuture<std::vector<ExportReceipt>> list(const QString& user, const QDateTime& now);
    // Stores the receipt as opened at `at`, replacing one with the same id.
    QFuture<void> recordOpen(const ExportReceipt& receipt, const QString& user, const QDateTime& at);
    // Marks a live receipt printed and returns the list after the change.
    QFuture<std::vector<ExportReceipt>> markPrinted(const QUuid& id, const QString& user,
                                                    const QDateTime& at);
    // Prunes every per-user file of the unscoped layout directly in `root`.
    QFuture<void> purgeExpired(const QDateTime& now);

    // Finishes once every call made before it has ended; never fails.
    QFuture<void> settled() {
        return m_executor.run([] {});
    }
    void waitForDone() { m_executor.waitForDone(); }

    // Opened, and opened less than `retention` before `now`.
    static bool isLive(const ExportReceipt& receipt, const QDateTime& now);

protected:
    // The work of each operation, run on the store's thread.
    virtual std::vector<ExportReceipt> listNow(const QString& user, const QDateTime& now);
    virtual void purgeExpiredNow(const QDateTime& now);
    virtual void recordOpenNow(const ExportReceipt& receipt, const QString& user, const QDateTime& at);
    virtual std::vector<ExportReceipt> markPrintedNow(const QUuid& id, const QString& user,
                                                      const QDateTime& at);
    virtual QString url(const QString& user) const;
    virtual void write(const std::vector<ExportReceipt>& receipts, const QString& user);

private:
    QString m_root;
    bool m_scoped;
    SerialExecutor m_executor;
};
