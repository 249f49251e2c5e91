#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Runs a store's calls one at a time, in the order they were made, on the
// store's own thread. Exceptions derived from QException (PlateError) reach
// the future's consumer unchanged.
class SerialExecutor {
public:
    SerialExecutor()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialExecutor() { m_pool.waitForDone(); }

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename Function>
    auto run(Function&& function) -> QFuture<std::invoke_result_t<std::decay_t<Function>>>
    {
        return QtConcurrent::run(&m_pool, std::forward<Function>(function));
    }

    // Blocks until every queued call has finished; for tests and shutdown.
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
