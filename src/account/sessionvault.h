#pragma once

#include "account/desktopsession.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace QKeychain {
class Job;
}

// One secret item of the user's keychain. Every call completes later, on the
// main thread, and calls complete in the order they were made.
class KeychainItem {
public:
    enum class Status { Success, NotFound, Failed };
    using ReadDone = std::function<void(Status, const QByteArray&)>;
    using Done = std::function<void(Status)>;

    virtual ~KeychainItem() = default;
    virtual void read(ReadDone done) = 0;
    // Replaces the item's data, or adds the item when there is none.
    virtual void write(const QByteArray& data, Done done) = 0;
    virtual void remove(Done done) = 0;
};

// The item in the system keychain (Secret Service on Linux) through
// QtKeychain. There is deliberately no fallback to a plain file: a keychain
// that cannot be reached is a failure, never a reason to store the token in
// the clear.
class SystemKeychainItem : public QObject, public KeychainItem {
    Q_OBJECT
public:
    SystemKeychainItem(QString service, QString account, QObject* parent = nullptr);
    ~SystemKeychainItem() override;

    void read(ReadDone done) override;
    void write(const QByteArray& data, Done done) override;
    void remove(Done done) override;

private:
    struct Pending {
        std::function<QKeychain::Job*()> start;
        std::function<void(QKeychain::Job*)> finish;
    };
    void enqueue(Pending pending);
    void startNext();

    QString m_service;
    QString m_account;
    std::deque<Pending> m_queue;
    bool m_running = false;
};

// The keychain item that keeps the session between launches.
class SessionVault {
public:
    static inline const QString service = QStringLiteral("local.zarvo.workbench.account");
    static inline const QString account = QStringLiteral("desktop-session");

    enum class ReadStatus { Found, NotFound, Unreadable, Failed };
    struct ReadOutcome {
        ReadStatus status = ReadStatus::NotFound;
        std::optional<DesktopSession> session;
    };

    explicit SessionVault(std::shared_ptr<KeychainItem> item);

    // The item in the user's system keychain under the identity above.
    static std::shared_ptr<KeychainItem> systemItem();

    // Found with a session; NotFound; Unreadable when the data is not a
    // session; Failed when the keychain could not be read (locked, absent).
    void read(std::function<void(ReadOutcome)> done);
    // `done(true)` when the item now holds `session` (its recovery code is
    // never written).
    void write(const DesktopSession& session, std::function<void(bool)> done);
    void remove(std::function<void(bool)> done = {});

private:
    std::shared_ptr<KeychainItem> m_item;
};
