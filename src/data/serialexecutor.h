#pragma once

#include <QException>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Runs a store's calls one at a time, in the order they were made, on the
// store's own thread. Exceptions derived from QException (PlateError) reach
// the future's consumer unchanged.
//
// The futures are fed by promises rather than by QtConcurrent::run: a future
// made by QtConcurrent lets a thread that waits on it run the queued call
// itself, on the waiting thread, ahead of the calls queued before it, which
// would break the one-at-a-time order.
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
        struct Call {
            std::decay_t<Function> function;
            QPromise<Result> promise;
        };
        auto call = std::make_shared<Call>(Call{std::forward<Function>(function), QPromise<Result>()});
        QFuture<Result> future = call->promise.future();
        call->promise.start();
        m_pool.start([call] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    call->function();
                } else {
                    call->promise.addResult(call->function());
                }
            } catch (const QException& error) {
                call->promise.setException(error);
            } catch (...) {
                call->promise.setException(std::current_exception());
            }
            call->promise.finish();
        });
        return future;
    }

    // Blocks until every queued call has finished; for tests and shutdown.
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
