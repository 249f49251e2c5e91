#pragma once

#include "account/desktopapierror.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <exception>
#include <optional>

// Waiting on main-thread futures in tests: the event loop keeps running, so
// network replies and keychain jobs can arrive.
namespace AsyncTest {

template <typename T> bool waitFor(const QFuture<T>& future, int milliseconds = 15000) {
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The future once it has finished, waited for with the events going: a
// store call made on the main thread finishes there, so blocking on it at
// once would wait for ever.
template <typename T> QFuture<T> finished(const QFuture<T>& future, int milliseconds = 120000) {
    waitFor(future, milliseconds);
    return future;
}

// Lets queued work run for a while (replies that must not change anything).
inline void settle(int milliseconds = 100) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The failure a future carries once finished, or nullptr after a success.
template <typename T> std::exception_ptr failureOf(QFuture<T> future) {
    try {
        finished(future).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename T> std::optional<DesktopAPIError> apiErrorOf(const QFuture<T>& future) {
    const std::exception_ptr failure = failureOf(future);
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const DesktopAPIError& error) {
        return error;
    } catch (...) {
        return DesktopAPIError(-1, QStringLiteral("<another error>"));
    }
}

} // namespace AsyncTest
