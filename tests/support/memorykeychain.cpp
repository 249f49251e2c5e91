/*
 * Each operation captures its arguments and does all its work in a zero-delay timer bound to the
 * item, so nothing has changed when the call returns, and deleting the item drops whatever is
 * still pending.
 */
#include "support/memorykeychain.h"

#include <QTimer>

void MemoryKeychainItem::read(ReadDone done) {
    QTimer::singleShot(0, this, [this, done = std::move(done)] {
        ++reads;
        // Looked up when the call completes, so a flag set after read() but before the next turn
        // still counts.
        if (failRead)
            return done(Status::Failed, {});
        if (!data)
            return done(Status::NotFound, {});
        done(Status::Success, *data);
    });
}

void MemoryKeychainItem::write(const QByteArray& bytes, Done done) {
    QTimer::singleShot(0, this, [this, bytes, done = std::move(done)] {
        ++writes;
        if (failWrite)
            return done(Status::Failed);
        data = bytes;
        done(Status::Success);
    });
}

void MemoryKeychainItem::remove(Done done) {
    QTimer::singleShot(0, this, [this, done = std::move(done)] {
        ++removals;
        if (failRemove)
            return done(Status::Failed);
        const bool existed = data.has_value();
        data.reset();
        done(existed ? Status::Success : Status::NotFound);
    });
}
