#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class PrintHistoryStore;

// Keeps the print log tidy while the program runs: a pass right away and
// then every 300 seconds lists the receipts of the account this process has
// open, which drops the expired ones from its file. Only an account whose
// lock this process holds is touched, and not while its data is being
// replaced by a package restore; errors are left for the next pass.
class PrintLogUpkeep : public QObject {
    Q_OBJECT
public:
    // `heldUser` names the account to tidy now, or none.
    PrintLogUpkeep(PrintHistoryStore& store, std::function<std::optional<QString>()> heldUser,
                   std::function<QDateTime()> now, QObject* parent = nullptr);

    static constexpr int defaultInterval = 300 * 1000;
    void setInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

    // Runs the first pass now and keeps going until destroyed.
    void start();
    bool running() const { return m_timer.isActive(); }
    // Passes made so far, with or without an account to tidy.
    int passes() const { return m_passes; }

Q_SIGNALS:
    // A pass listed `user` (whatever the store answered).
    void passed(const QString& user);

private:
    void pass();

    PrintHistoryStore& m_store;
    std::function<std::optional<QString>()> m_heldUser;
    std::function<QDateTime()> m_now;
    QTimer m_timer;
    int m_passes = 0;
};
