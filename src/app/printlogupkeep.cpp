/*
 * start() and the timer both lead to pass(), which asks for the account afresh each time and
 * reports passed() whether listing it succeeded or failed.
 */
#include "app/printlogupkeep.h"

#include "data/printhistorystore.h"

#include <utility>

PrintLogUpkeep::PrintLogUpkeep(PrintHistoryStore& store, std::function<std::optional<QString>()> heldUser,
                               std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_heldUser(std::move(heldUser))
    , m_now(std::move(now)) {
    m_timer.setInterval(defaultInterval);
    connect(&m_timer, &QTimer::timeout, this, &PrintLogUpkeep::pass);
}

void PrintLogUpkeep::start() {
    m_timer.start();
    // The timer first fires after a whole interval, so the first pass is made here.
    pass();
}

void PrintLogUpkeep::pass() {
    ++m_passes;
    const std::optional<QString> user = m_heldUser();
    if (!user)
        return;
    const QString name = *user;
    // With `this` as context, neither continuation runs once this object is destroyed.
    m_store.list(name, m_now())
        .then(this, [this, name](const std::vector<ExportReceipt>&) { Q_EMIT passed(name); })
        .onFailed(this, [this, name] { Q_EMIT passed(name); });
}

#include "moc_printlogupkeep.cpp"
