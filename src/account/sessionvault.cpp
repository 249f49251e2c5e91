/*
 * Stores the desktop session as one JSON document in the system keychain. SystemKeychainItem
 * queues each call as a pair of functions, one that creates the job and one that reports its
 * result, and runs one job at a time. SessionVault sits on top, turning sessions into bytes and
 * keychain statuses into its own outcomes.
 */
#include "account/sessionvault.h"

#include "composer/json.h"

#include <qt6keychain/keychain.h>

SystemKeychainItem::SystemKeychainItem(QString service, QString account, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_account(std::move(account)) {}

SystemKeychainItem::~SystemKeychainItem() = default;

// m_running stays true until startNext() finds the queue empty, so a call made during a job, or
// from inside a callback, only joins the queue.
void SystemKeychainItem::enqueue(Pending pending) {
    m_queue.push_back(std::move(pending));
    if (!m_running)
        startNext();
}

void SystemKeychainItem::startNext() {
    if (m_queue.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    Pending pending = std::move(m_queue.front());
    m_queue.pop_front();
    QKeychain::Job* job = pending.start();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_account);
    // The callback runs before the next job starts, which keeps completions in call order. With
    // this item as the context, a job that ends after the item is gone calls nothing.
    connect(job, &QKeychain::Job::finished, this,
            [this, finish = std::move(pending.finish)](QKeychain::Job* done) {
                finish(done);
                startNext();
            });
    job->start();
}

static KeychainItem::Status statusOf(const QKeychain::Job* job) {
    switch (job->error()) {
    case QKeychain::NoError:
        return KeychainItem::Status::Success;
    case QKeychain::EntryNotFound:
        return KeychainItem::Status::NotFound;
    default:
        return KeychainItem::Status::Failed;
    }
}

void SystemKeychainItem::read(ReadDone done) {
    enqueue({[this] { return new QKeychain::ReadPasswordJob(m_service, this); },
             [done = std::move(done)](QKeychain::Job* job) {
                 // The cast below holds because the start function of this same entry created a
                 // ReadPasswordJob.
                 const Status status = statusOf(job);
                 done(status, status == Status::Success
                                  ? static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData()
                                  : QByteArray());
             }});
}

void SystemKeychainItem::write(const QByteArray& data, Done done) {
    // The data is captured by value, since the job may be created long after write() has returned.
    enqueue({[this, data] {
                 auto* job = new QKeychain::WritePasswordJob(m_service, this);
                 job->setBinaryData(data);
                 return job;
             },
             [done = std::move(done)](QKeychain::Job* job) { done(statusOf(job)); }});
}

void SystemKeychainItem::remove(Done done) {
    enqueue({[this] { return new QKeychain::DeletePasswordJob(m_service, this); },
             [done = std::move(done)](QKeychain::Job* job) { done(statusOf(job)); }});
}

SessionVault::SessionVault(std::shared_ptr<KeychainItem> item)
    : m_item(std::move(item)) {}

std::shared_ptr<KeychainItem> SessionVault::systemItem() {
    // No QObject parent is given, so the shared pointer is the only owner.
    return std::make_shared<SystemKeychainItem>(service, account);
}

void SessionVault::read(std::function<void(ReadOutcome)> done) {
    m_item->read([done = std::move(done)](KeychainItem::Status status, const QByteArray& data) {
        switch (status) {
        case KeychainItem::Status::NotFound:
            done({ReadStatus::NotFound, std::nullopt});
            return;
        case KeychainItem::Status::Failed:
            done({ReadStatus::Failed, std::nullopt});
            return;
        case KeychainItem::Status::Success:
            break;
        }
        try {
            done({ReadStatus::Found, Json::decodeDocument<DesktopSession>(data)});
        } catch (const PlateError&) {
            done({ReadStatus::Unreadable, std::nullopt});
        }
    });
}

void SessionVault::write(const DesktopSession& session, std::function<void(bool)> done) {
    DesktopSession stored = session;
    // Works on a copy, so the caller's session keeps its recovery code.
    stored.recovery.reset();
    QByteArray data;
    try {
        data = Json::encodeDocument(stored, QJsonDocument::Compact);
    } catch (const PlateError&) {
        // An encoding failure is reported at once, before write() returns, and the stored item
        // stays as it was.
        done(false);
        return;
    }
    m_item->write(data, [done = std::move(done)](KeychainItem::Status status) {
        done(status == KeychainItem::Status::Success);
    });
}

void SessionVault::remove(std::function<void(bool)> done) {
    m_item->remove([done = std::move(done)](KeychainItem::Status status) {
        // The callback may be empty, as it is by default. NotFound counts as success, because the
        // item is gone either way.
        if (done)
            done(status != KeychainItem::Status::Failed);
    });
}

#include "moc_sessionvault.cpp"
