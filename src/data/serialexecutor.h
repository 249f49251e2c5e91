#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

#include <type_traits>
#include <utility>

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

    template <typename Function>
    auto run(Function&& function) -> QFuture<std::invoke_result_t<std::decay_t<Function>>> {
        using Result = std::invoke_result_t<std::decay_t<Function>>;
        // A promise of our own rather than QtConcurrent::run: a future made
        // by QtConcurrent lets a thread that waits on it run the task itself
        // at once, ahead of (and alongside) the calls queued before it.
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_pool.start([promise, function = std::forward<Function>(function)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    function();
                else
                    promise->addResult(function());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Blocks until every queued call has finished; for tests and shutdown.
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
