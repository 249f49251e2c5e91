/*
 * Gathers the plates loaded for queue rows, one answer per row, and keeps the pictures held within
 * a byte budget. ask starts a read whose continuation calls arrive; the consumer uses awaits to
 * learn whether it must wait, then take, and release when done with the picture. Reads may finish
 * in another order than the rows, so the shared state is guarded by m_mutex.
 */
#include "queue/rowplates.h"

#include "composer/failure.h"
#include "queue/queuelibrary.h"

#include <algorithm>
#include <map>
#include <new>

RowPlates::RowPlates(std::size_t rows, qint64 budget)
    : m_answers(rows)
    , m_arrived(rows, false)
    , m_taken(rows, false)
    , m_budget(budget) {}

void RowPlates::ask(QueueLibrary& library, const QueueDraft::Row& row, std::size_t index,
                    std::shared_ptr<RowPlates> plates) {
    library.loadPlates(row.slice)
        .then([number = row.plate, index, plates](QFuture<std::vector<Plate>> loaded) {
            RowPlates::Answer answer;
            try {
                const std::vector<Plate> plates = loaded.result();
                const auto found = std::find_if(plates.begin(), plates.end(), [number](const Plate& plate) {
                    return plate.number == number;
                });
                if (found != plates.end())
                    answer.plate = *found;
            } catch (const std::bad_alloc&) {
                answer.failure = std::current_exception();
            } catch (...) {
                // A failure that is not passing leaves the answer empty, just like a slice without
                // that plate.
                if (Failure::isPassing(std::current_exception()))
                    answer.unread = Failure::text(std::current_exception());
            }
            plates->arrive(index, std::move(answer));
        })
        // No answer at all (the library went): a lost row.
        .onCanceled([index, plates] { plates->arrive(index, {}); });
}

// Puts rows of one slice next to each other, slices in order of first appearance: slices A, B, A,
// C give the order 0, 2, 1, 3.
std::vector<std::size_t> RowPlates::loadOrder(const std::vector<QueueDraft::Row>& rows) {
    std::map<QUuid, std::size_t> first;
    for (std::size_t index = 0; index < rows.size(); ++index)
        first.emplace(rows[index].slice, index);
    std::vector<std::size_t> order(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index)
        order[index] = index;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return first.at(rows[a].slice) < first.at(rows[b].slice);
    });
    return order;
}

void RowPlates::arrive(std::size_t row, Answer answer) {
    std::shared_ptr<QPromise<void>> waiting;
    {
        std::lock_guard lock(m_mutex);
        // A row is answered once; should an answer come again, the
        // first stands, and the pictures counted for it with it.
        if (m_closed || m_arrived[row])
            return;
        m_arrived[row] = true;
        // Taken out under the lock but finished after it, since finish() may run code that locks
        // m_mutex again.
        if (m_waiting.first == row)
            waiting = std::exchange(m_waiting.second, nullptr);
        Answer& held = m_answers[row];
        held = std::move(answer);
        if (held.plate && held.plate->preview && !held.plate->preview->isEmpty()) {
            const QByteArray& preview = *held.plate->preview;
            // Rows of one plate share their picture's bytes: each is
            // counted once.
            auto [picture, added] = m_pictures.try_emplace(preview.constData());
            if (added) {
                // The map is keyed by the address of the bytes; this copy shares them and so keeps
                // that address from being reused while the entry stands.
                picture->second.bytes = preview;
                m_total += preview.size();
            }
            picture->second.rows.insert(row);
            // With a budget of 10, pictures of 6 bytes for rows 0 and 3 make 12, so row 3 loses
            // its picture but keeps its plate. The total can stay over budget when dropLatest
            // refuses.
            while (m_total > m_budget && dropLatest()) {
            }
        }
    }
    if (waiting)
        waiting->finish();
}

// Check and registration share one lock, so an answer cannot slip in between. False means the
// answer is there and wake is not kept; a later call replaces the earlier waiter.
bool RowPlates::awaits(std::size_t row, std::shared_ptr<QPromise<void>> wake) {
    std::lock_guard lock(m_mutex);
    if (m_arrived[row])
        return false;
    m_waiting = {row, std::move(wake)};
    return true;
}

RowPlates::Answer RowPlates::take(std::size_t row) {
    std::lock_guard lock(m_mutex);
    // Shields the picture from dropLatest; its bytes stay counted until release.
    m_taken[row] = true;
    return std::exchange(m_answers[row], {});
}

void RowPlates::release(std::size_t row, const QByteArray& preview) {
    std::lock_guard lock(m_mutex);
    const auto picture = m_pictures.find(preview.constData());
    // If rows 2 and 5 share a picture, releasing 2 changes no total and releasing 5 subtracts the
    // bytes. A second release of one row does nothing.
    if (picture == m_pictures.end() || picture->second.rows.erase(row) == 0 || !picture->second.rows.empty())
        return;
    m_total -= picture->second.bytes.size();
    m_pictures.erase(picture);
}

void RowPlates::close() {
    std::lock_guard lock(m_mutex);
    // From here on arrive turns away late answers, so nothing is stored again.
    m_closed = true;
    m_waiting = {};
    for (Answer& answer : m_answers)
        answer = {};
    m_pictures.clear();
    m_total = 0;
}

bool RowPlates::dropLatest() {
    auto latest = m_pictures.end();
    for (auto picture = m_pictures.begin(); picture != m_pictures.end(); ++picture) {
        if (latest == m_pictures.end() || *picture->second.rows.begin() > *latest->second.rows.begin())
            latest = picture;
    }
    if (latest == m_pictures.end())
        return false;
    for (const std::size_t row : latest->second.rows) {
        // A taken answer has left m_answers, so there is no plate here to strip; dropping stops
        // rather than trying an earlier picture.
        if (m_taken[row])
            return false;
    }
    for (const std::size_t row : latest->second.rows)
        m_answers[row].plate->preview.reset();
    m_total -= latest->second.bytes.size();
    m_pictures.erase(latest);
    return true;
}
