#pragma once

#include "account/sessionvault.h"

#include <QObject>

#include <optional>

// A keychain item held in memory for tests. Calls complete on the next turn
// of the event loop, in order, like the real keychain; each kind of call can
// be told to fail.
class MemoryKeychainItem : public QObject, public KeychainItem {
    Q_OBJECT
public:
    std::optional<QByteArray> data;
    bool failRead = false;
    bool failWrite = false;
    bool failRemove = false;
    int reads = 0;
    int writes = 0;
    int removals = 0;

    void read(ReadDone done) override;
    void write(const QByteArray& bytes, Done done) override;
    void remove(Done done) override;
};
