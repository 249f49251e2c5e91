#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <memory>

#include <type_traits>
#include <utility>

// Runs a function on a pool's thread. Qt runs the continuations of a future
// where the future finishes; one that names a receiver looks, from there,
// whether the receiver still lives and posts to it. From a pool thread that
// look races with the receiver being destroyed on the main thread meanwhile
// (a page that goes, a window that closes). A call made on the main thread
// therefore finishes there, one posted step after its work: the look and the
// destruction then take turns. A call made elsewhere finishes on the pool's
// thread, so a thread that blocks on it is never left waiting for the main
// thread.
template <typename Function>
auto runOnPool(QThreadPool& pool, Function&& function)
    -> QFuture<std::invoke_result_t<std::decay_t<Function>>> {
    using Result = std::invoke_result_t<std::decay_t<Function>>;
    // A promise of our own rather than QtConcurrent::run: a future made by
    // QtConcurrent lets a thread that waits on it run the task itself at
    // once, ahead of (and alongside) the calls queued before it.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QCoreApplication* const app = QCoreApplication::instance();
    QObject* const finisher = app && QThread::currentThread() == app->thread() ? app : nullptr;
    pool.start([promise, finisher, function = std::forward<Function>(function)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                function();
            else
                promise->addResult(function());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Should the step never run (the program ends first), the promise
        // goes unfinished and its future ends cancelled.
        if (finisher)
            QMetaObject::invokeMethod(
                finisher, [promise] { promise->finish(); }, Qt::QueuedConnection);
        else
            promise->finish();
    });
    return future;
}

template <typename Function> auto runOnPool(Function&& function) {
    return runOnPool(*QThreadPool::globalInstance(), std::forward<Function>(function));
}

// Runs a store's calls one at a time, in the order they were made, on the
// store's own thread. Exceptions derived from QException (PlateError) reach
// the future's consumer unchanged.
class SerialExecutor {
public:
    SerialExecutor() {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialExecutor() { m_pool.waitForDone(); }

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename Function> auto run(Function&& function) {
        return runOnPool(m_pool, std::forward<Function>(function));
    }

    // Blocks until every queued call has done its work; for tests and
    // shutdown.
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
