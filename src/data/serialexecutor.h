#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace PoolDetail {

// The application that the calls made on its main thread finish on, for as
// long as it lives. A call may end after it is gone (a store's work that
// runs on while the program closes): a raw pointer would then post to a
// freed object. The step is posted under the lock that the application's
// end takes to forget it, so the two take turns.
struct Finisher {
    std::mutex mutex;
    QCoreApplication* application = nullptr;
};

inline Finisher& finisher() {
    static Finisher shared;
    return shared;
}

// Run as the application ends, before it goes.
inline void forgetApplication() {
    Finisher& shared = finisher();
    const std::lock_guard lock(shared.mutex);
    shared.application = nullptr;
}

// Whether the calling thread is the application's main thread; the
// application is then known until its end.
inline bool onApplicationThread() {
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return false;
    Finisher& shared = finisher();
    const std::lock_guard lock(shared.mutex);
    if (shared.application != application) {
        shared.application = application;
        qAddPostRoutine(forgetApplication);
    }
    return true;
}

// Posts `step` to the application's main thread; false, posting nothing,
// once the application has gone.
template <typename Step> bool postToApplication(Step&& step) {
    Finisher& shared = finisher();
    const std::lock_guard lock(shared.mutex);
    if (!shared.application)
        return false;
    QMetaObject::invokeMethod(shared.application, std::forward<Step>(step), Qt::QueuedConnection);
    return true;
}

} // namespace PoolDetail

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
    const bool onMainThread = PoolDetail::onApplicationThread();
    pool.start([promise, onMainThread, function = std::forward<Function>(function)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                function();
            else
                promise->addResult(function());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Should the step never run (the program ends first), or the
        // application be gone already, the promise goes unfinished and its
        // future ends cancelled.
        if (onMainThread)
            PoolDetail::postToApplication([promise] { promise->finish(); });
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
