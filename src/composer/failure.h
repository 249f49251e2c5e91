#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <optional>

// What the program shows for a failed task, and how a continuation finds
// out whether the future it was handed failed.
namespace Failure {

// The sentence for whatever a task threw: a PlateError's message unchanged,
// `outOfMemory` for a lack of memory when it is given, another exception's
// own description, `unknown` for anything else.
QString text(const std::exception_ptr& failure, const QString& unknown = QStringLiteral("发生未知错误。"),
             const QString& outOfMemory = QString());

// The task ran short of memory: nothing was wrong with what it worked on.
bool isOutOfMemory(const std::exception_ptr& failure);

// The task could not read what it was to read for the moment (see
// PlateError::passing): nothing was learnt about it.
bool isPassing(const std::exception_ptr& failure);

// The failure of a finished future; none after a success.
template <typename T> std::exception_ptr of(QFuture<T> future) {
    try {
        future.waitForFinished(); // already finished: rethrows its failure
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The sentence for a finished future's failure; none after a success.
template <typename T> std::optional<QString> textOf(QFuture<T> future) {
    if (const std::exception_ptr failure = of(future))
        return text(failure);
    return std::nullopt;
}

} // namespace Failure
