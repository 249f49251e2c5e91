#pragma once

#include "composer/plate.h"
#include "data/queuedraft.h"

#include <QByteArray>
#include <QPromise>
#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class QueueLibrary;

// What the restore holds of its rows' plates from the store's answer until
// each row's turn. The answers come on the store's thread, slice by slice
// (see loadOrder), which is not the queue's order: a row may wait long
// behind an earlier one. The queue's picture budget is therefore applied
// as each plate comes, over the pictures of the rows taken and of those
// waiting, earlier rows first, so no row waits with a picture the queue
// would not keep.
class RowPlates {
public:
    struct Answer {
        std::optional<Plate> plate;
        // Why the slice could not be read for the moment; empty when it was
        // read, or is gone (no plate then).
        QString unread;
        // A lack of memory: the saved queue cannot be taken in at all.
        std::exception_ptr failure;
    };

    RowPlates(std::size_t rows, qint64 budget);

    // Asks `library` for the plate the saved row `row` (the `index`th) names,
    // taken out of the slice's plates right where the store hands them over,
    // so that a row waiting for its turn holds its own plate and not the
    // whole slice with every picture in it. A slice that is gone or refused
    // is a lost row, one that could not be read for the moment an unread
    // one. Only a lack of memory fails the answer: the saved queue could not
    // be taken in at all.
    static void ask(QueueLibrary& library, const QueueDraft::Row& row, std::size_t index,
                    std::shared_ptr<RowPlates> plates);

    // The order in which the rows' plates are asked for: slice by slice, in
    // the order the slices first appear, and in row order within a slice.
    // The store's plate cache then answers a slice's later rows from one
    // reading; rows that alternate between more slices than the cache holds
    // would have each slice read again for every row, a fresh copy of its
    // pictures each time, that the rows already restored keep alive.
    static std::vector<std::size_t> loadOrder(const std::vector<QueueDraft::Row>& rows);

    // A row's answer has come (any thread).
    void arrive(std::size_t row, Answer answer);

    // Whether the row's answer has come; if not, `wake` is finished when it
    // does. The future the restore waits on is its own, made and waited on
    // before any other thread can finish it: a continuation attached to a
    // future that another thread finishes meanwhile may run twice on Qt 6.4.
    bool awaits(std::size_t row, std::shared_ptr<QPromise<void>> wake);

    // The row's answer, for the queue to take; its picture, if kept, is
    // counted on as the queue's.
    Answer take(std::size_t row);

    // The queue let go of the picture of a row it took.
    void release(std::size_t row, const QByteArray& preview);

    // The restore ended or gave way: what came lets go, what comes is dropped.
    void close();

private:
    struct Picture {
        QByteArray bytes; // keeps the key's bytes from being reused meanwhile
        std::set<std::size_t> rows;
    };

    // Takes the picture that comes latest in the queue off the rows waiting
    // for it; none when the latest is the queue's already.
    bool dropLatest();

    std::mutex m_mutex;
    std::vector<Answer> m_answers;
    std::vector<bool> m_arrived;
    std::vector<bool> m_taken;
    // The row the restore waits for, and how to wake it.
    std::pair<std::size_t, std::shared_ptr<QPromise<void>>> m_waiting{std::size_t(-1), nullptr};
    std::unordered_map<const char*, Picture> m_pictures;
    qint64 m_total = 0;
    const qint64 m_budget;
    bool m_closed = false;
};
