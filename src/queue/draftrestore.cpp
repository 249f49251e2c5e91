#include "queue/draftrestore.h"

#include "queue/printqueue.h"
#include "queue/rowplates.h"

#include "composer/failure.h"
#include "composer/json.h"
#include "composer/systemerror.h"
#include "data/filehelpers.h"
#include "data/slicecatalog.h"
#include "data/slicecatalogstore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <set>
#include <utility>

namespace {

struct DraftRead {
    std::optional<QueueDraft> draft;
    std::exception_ptr failure;
    // The name an unreadable file was given; empty when it kept its own.
    QString keptAs;
};

// What a read of the draft on the writer's thread came to; a failure of the
// task itself counts as the file's.
DraftRead outcomeOf(QFuture<DraftRead> done) {
    DraftRead read;
    try {
        read = done.result();
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

// The saved queue's bytes; none when there is no file. A failure says the
// file, and is passing where it tells of the moment.
std::optional<QByteArray> readDraftFile(const QString& path) {
    const QString what = QStringLiteral("无法读取队列 %1").arg(path);
    if (!FileHelpers::isThere(path, what))
        return std::nullopt;
    try {
        return FileHelpers::readAll(path);
    } catch (const PlateError& error) {
        // Gone since it was looked at: there is none.
        if (error.isReasonOnly() && SystemError::isGone(error.systemError()))
            return std::nullopt;
        SystemError::raiseInStep(error, what);
    }
}

// Moves an unreadable draft out of the way under a name of its own in the
// same folder, so that the queue's next save cannot replace what the
// operator never saw. Never replaces anything; an empty result when the
// entry could not be moved.
QString keepUnreadDraft(const QString& path) {
    const QString folder = QFileInfo(path).path();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const QString name = QStringLiteral("queue-未读取-") + stamp +
                             (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString()) +
                             QStringLiteral(".json");
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                        QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                        RENAME_NOREPLACE) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return QString();
}

} // namespace

struct DraftRestore::Run {
    int generation = 0;
    QueueDraft draft;
    SliceCatalog catalog;
    std::size_t next = 0;
    // The rows' answers. Asked all at once: the store answers them one at a
    // time and in order, and never waits for the window between two rows.
    std::shared_ptr<RowPlates> plates;
    // The rows lost, by slice and name.
    std::vector<std::pair<QUuid, QString>> lost;
    // The rows whose slice could not be read for the moment, as they came.
    std::vector<UnreadRow> unread;
    // A retry after the saved queue could not be read: the operator was told.
    bool again = false;
    // A retry that takes the saved queue in ahead of what the operator did
    // meanwhile, and what that was; `at` is where the next row goes.
    std::optional<UnreadDraft> merge;
    int at = 0;
    std::shared_ptr<QPromise<void>> promise;
};

namespace {

// "这些盘需要重新加入：" with each slice named once, in the order of its
// first lost row.
QString lostText(const std::vector<std::pair<QUuid, QString>>& lost) {
    QStringList names;
    std::set<QUuid> named;
    for (const auto& [slice, name] : lost) {
        if (named.insert(slice).second)
            names << name;
    }
    return QStringLiteral("这些盘需要重新加入：") + names.join(QStringLiteral("、"));
}

// The file could not be read for the moment: what is done about it.
const QString draftHeldNote = QStringLiteral("queue.json 保持原样；显示打印队列时会再次读取它，读取后其中的盘"
                                             "放回队列前部。在此之前，队列的改动不会保存。");

} // namespace

DraftRestore::DraftRestore(PrintQueue& queue)
    : m_queue(queue) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(std::chrono::seconds(10));
    connect(&m_pause, &QTimer::timeout, this, &DraftRestore::readAgain);
}

DraftRestore::~DraftRestore() = default;

// --- Restore ----------------------------------------------------------------

QFuture<void> DraftRestore::restore() {
    return start(false);
}

QFuture<void> DraftRestore::start(bool again) {
    auto run = std::make_shared<Run>();
    run->again = again;
    if (again && m_unreadDraft && !m_unreadDraft->untouched)
        run->merge = m_unreadDraft;
    run->promise = std::make_shared<QPromise<void>>();
    run->promise->start();
    run->generation = ++m_generation;
    m_restoring = true;
    m_queue.setDraftReady(false);
    // A write still queued from before must not land after the file is read.
    m_queue.draftWrites().then(this, [this, run] { readCatalogue(run); });
    return run->promise->future();
}

bool DraftRestore::current(const std::shared_ptr<Run>& run) {
    if (run->generation == m_generation)
        return true;
    if (run->plates)
        run->plates->close();
    run->promise->finish();
    return false;
}

void DraftRestore::readCatalogue(std::shared_ptr<Run> run) {
    if (!current(run))
        return;
    step(run, [&] {
        m_queue.library()
            .read()
            .then(this,
                  [this, run](QFuture<SliceCatalog> read) {
                      if (!current(run))
                          return;
                      try {
                          run->catalog = read.result();
                      } catch (...) {
                          const std::exception_ptr failure = std::current_exception();
                          // Still as it was: the saved queue waits, and
                          // what the operator did meanwhile stays.
                          if (run->merge) {
                              finish(run, false);
                              return;
                          }
                          // Nothing is shown yet (the window opens): the
                          // saved rows are taken as rows that cannot be read
                          // for the moment, in their places, and every edit
                          // is saved with them.
                          if (!run->again && m_queue.m_plates.empty() && m_unread.empty() &&
                              Failure::isPassing(failure)) {
                              step(run, [&] { readDraftUnread(run, failure); });
                              return;
                          }
                          // The queue stays exactly as it was; the operator
                          // heard of it the first time.
                          holdForRetry(run, run->again ? std::nullopt
                                                       : std::optional<QString>(Failure::text(
                                                             failure, QStringLiteral("操作失败。"))));
                          return;
                      }
                      step(run, [&] {
                          // What the operator did since the saved queue
                          // could not be read stays, behind it.
                          if (!run->merge)
                              startOver();
                          readDraft(run);
                      });
                  })
            .onCanceled(this, [this, run] {
                // The library went without an answer: as if it could not be read.
                if (!current(run))
                    return;
                if (run->merge)
                    finish(run, false);
                else
                    holdForRetry(run, std::nullopt);
            });
    });
}

void DraftRestore::readDraft(std::shared_ptr<Run> run) {
    // The file is read on the writer's thread (no write is queued while the
    // restore runs): whatever sits at its path, a FIFO or a huge file, the
    // window goes on.
    m_queue.m_writer
        .run([path = m_queue.draftPath(), catalog = run->catalog]() {
            DraftRead read;
            try {
                const std::optional<QByteArray> bytes = readDraftFile(path);
                if (!bytes)
                    return read;
                QueueDraft::validate(*bytes, catalog);
                read.draft = Json::decodeDocument<QueueDraft>(*bytes);
            } catch (...) {
                read.failure = std::current_exception();
                // Only a file read whole and refused for what it holds is
                // moved out of the way; one that could not be looked at,
                // opened or read for the moment stays where it is.
                if (!Failure::isPassing(read.failure))
                    read.keptAs = keepUnreadDraft(path);
            }
            return read;
        })
        .then(this, [this, run](QFuture<DraftRead> done) {
            if (!current(run))
                return;
            step(run, [&] {
                DraftRead read = outcomeOf(done);
                if (read.failure && Failure::isPassing(read.failure)) {
                    holdUnreadDraft(run, read.failure);
                    return;
                }
                if (read.failure) {
                    reportUnreadDraft(read.failure, read.keptAs);
                    finish(run, false);
                    return;
                }
                hold(false);
                // No file, or one the operator replaced the queue of: nothing
                // of it comes in, and the queue as it is gets saved.
                if (!read.draft || (run->merge && run->merge->givenUp)) {
                    finish(run, false);
                    return;
                }
                run->draft = std::move(*read.draft);
                run->plates = std::make_shared<RowPlates>(run->draft.rows.size(), PrintQueue::previewBudget);
                for (const std::size_t index : RowPlates::loadOrder(run->draft.rows))
                    RowPlates::ask(m_queue.library(), run->draft.rows[index], index, run->plates);
                restoreRows(run);
            });
        });
}

void DraftRestore::readDraftUnread(std::shared_ptr<Run> run, std::exception_ptr failure) {
    m_queue.m_writer
        .run([path = m_queue.draftPath()]() {
            DraftRead read;
            // Without the library only the file's own form is checked; the
            // rows' slices are asked for when they are read.
            try {
                const std::optional<QByteArray> bytes = readDraftFile(path);
                if (!bytes)
                    return read;
                QueueDraft draft = Json::decodeDocument<QueueDraft>(*bytes);
                const bool rowsHold = std::all_of(draft.rows.begin(), draft.rows.end(), [](const auto& row) {
                    return row.plate >= 1 && row.copies >= 1 && row.copies <= 99;
                });
                if (rowsHold)
                    read.draft = std::move(draft);
                else
                    read.failure =
                        std::make_exception_ptr(PlateError(QStringLiteral("队列引用了无效的打印盘。")));
            } catch (...) {
                read.failure = std::current_exception();
            }
            return read;
        })
        .then(this, [this, run, failure](QFuture<DraftRead> done) {
            if (!current(run))
                return;
            step(run, [&] {
                DraftRead read = outcomeOf(done);
                if (read.failure && Failure::isPassing(read.failure)) {
                    holdUnreadDraft(run, read.failure, Failure::text(failure, QStringLiteral("操作失败。")));
                    return;
                }
                if (read.failure || !read.draft) {
                    // A file that cannot be read now either, or none: as
                    // before, it waits untouched for a restore that reads it.
                    holdForRetry(run, Failure::text(failure, QStringLiteral("操作失败。")));
                    return;
                }
                hold(false);
                startOver();
                run->draft = std::move(*read.draft);
                const QString reason = Failure::text(failure, QStringLiteral("操作失败。"));
                for (const QueueDraft::Row& row : run->draft.rows) {
                    // No name can be read: the slice is named by its
                    // identifier until it reads.
                    UnreadRow unread{row, QStringLiteral("切片 %1").arg(Json::uuidText(row.slice).left(8)),
                                     reason, std::nullopt};
                    run->unread.push_back(unread);
                    m_unread.push_back(std::move(unread));
                }
                if (!run->unread.empty())
                    Q_EMIT m_queue.unreadRowsChanged();
                finish(run, true);
            });
        });
}

void DraftRestore::restoreRows(std::shared_ptr<Run> run) {
    if (!current(run))
        return;
    // Rows whose plate has come are taken in a loop rather than one call
    // deeper each: a draft of a thousand rows all answered at once.
    while (run->next < run->draft.rows.size()) {
        const std::size_t index = run->next;
        auto wake = std::make_shared<QPromise<void>>();
        wake->start();
        wake->future().then(this, [this, run] { step(run, [&] { restoreRows(run); }); });
        if (run->plates->awaits(index, wake))
            return;
        const QueueDraft::Row row = run->draft.rows[index];
        RowPlates::Answer answer = run->plates->take(index);
        // Only a lack of memory fails an answer, and ends the restore.
        if (answer.failure)
            std::rethrow_exception(answer.failure);
        // The saved rows go ahead of what the operator did since the file
        // could not be read; otherwise after whatever the queue holds.
        const int place = run->merge ? run->at : m_queue.rowCount();
        if (answer.plate) {
            Plate& plate = *answer.plate;
            plate.queueID = QUuid::createUuid();
            plate.copies = row.copies;
            const QString source = plate.sourceID();
            m_queue.uniteLibraryPlateIDs(row.slice, {plate});
            const std::optional<QByteArray> preview = plate.preview;
            m_queue.insertRow(place, std::move(plate));
            if (preview && !m_queue.m_plates[std::size_t(place)].preview)
                run->plates->release(index, *preview);
            if (run->merge) {
                run->at = place + 1;
                // A plate the operator queued again meanwhile is queued
                // once, in its saved place, as an add of a queued plate is.
                bool removed = false;
                for (int later = m_queue.rowCount() - 1; later >= run->at; --later) {
                    if (m_queue.m_plates[std::size_t(later)].sourceID() == source) {
                        m_queue.removeRow(later);
                        removed = true;
                    }
                }
                if (removed)
                    Q_EMIT m_queue.platesChanged();
            }
        } else {
            const SavedSlice* entry = run->catalog.entry(row.slice);
            const QString name = entry ? entry->name() : Json::uuidText(row.slice);
            if (answer.unread.isEmpty()) {
                // Gone from the library, or refused for what it holds (an
                // answer that never came counts the same).
                run->lost.emplace_back(row.slice, name);
            } else {
                // It keeps its place behind the row restored last, or
                // the operator's edit meanwhile.
                UnreadRow unread{row, name, answer.unread, std::nullopt};
                if (place > 0)
                    unread.after = m_queue.m_plates[std::size_t(place - 1)].id();
                run->unread.push_back(unread);
                m_unread.push_back(std::move(unread));
                Q_EMIT m_queue.unreadRowsChanged();
            }
        }
        ++run->next;
    }
    finish(run, true);
}

void DraftRestore::step(const std::shared_ptr<Run>& run, const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        abandon(run, std::current_exception());
    }
}

void DraftRestore::abandon(std::shared_ptr<Run> run, std::exception_ptr failure) {
    if (!current(run))
        return;
    // Nothing of the saved queue stays, as when it could not be read, and
    // what its rows took is let go at once. Nothing is saved until the file
    // is out of the way.
    if (run->plates)
        run->plates->close();
    run->draft = QueueDraft();
    m_restoring = true;
    m_queue.setDraftReady(false);
    try {
        startOver();
        m_queue.m_writer.run([path = m_queue.draftPath()] { return keepUnreadDraft(path); })
            .then(this, [this, run, failure](QFuture<QString> kept) {
                QString keptAs;
                try {
                    keptAs = kept.result();
                } catch (...) {
                }
                reportUnreadDraft(failure, keptAs);
                if (current(run))
                    finish(run, false);
            });
    } catch (...) {
        // Not even the file could be set aside: it stays as it is, and no
        // edit replaces it until a restore has read it.
        hold(true, true);
        finish(run, false);
    }
}

void DraftRestore::startOver() {
    m_queue.replaceQueue({}, {});
    m_queue.setLink(std::nullopt, std::nullopt, std::nullopt);
    m_queue.assignOptions(SwapOptions());
    m_editedDuring = false;
    m_detachedDuring = false;
}

void DraftRestore::holdForRetry(const std::shared_ptr<Run>& run, const std::optional<QString>& message) {
    // The file was not read: whatever it holds is not the queue shown, so no
    // edit may replace it. Until the operator changes the queue, the restore
    // is tried again.
    hold(true);
    setUnreadDraft(UnreadDraft{message.value_or(QString()), m_queue.draft()});
    if (message)
        m_queue.fail(*message);
    finish(run, false);
}

void DraftRestore::holdUnreadDraft(const std::shared_ptr<Run>& run, const std::exception_ptr& failure,
                                   const std::optional<QString>& library) {
    const QString reason = Failure::text(failure, QStringLiteral("操作失败。"));
    if (run->merge) {
        // Tried again and still not read: the operator heard of it.
        UnreadDraft still = *run->merge;
        still.reason = reason;
        setUnreadDraft(still);
        finish(run, false);
        return;
    }
    hold(true, true);
    UnreadDraft unread;
    unread.reason = reason;
    setUnreadDraft(unread);
    QStringList lines;
    if (library)
        lines << *library;
    lines << reason << draftHeldNote;
    m_queue.fail(lines.join(QLatin1Char('\n')));
    finish(run, false);
}

void DraftRestore::reportUnreadDraft(const std::exception_ptr& failure, const QString& keptAs) {
    hold(keptAs.isEmpty(), true);
    QString text =
        Failure::text(failure, QStringLiteral("操作失败。"), QStringLiteral("内存不足，队列未能恢复。"));
    // Memory that ran short says nothing about the file: it only needs
    // another try, not mending.
    const bool sound = Failure::isOutOfMemory(failure);
    if (held())
        text +=
            sound
                ? QStringLiteral(
                      "\nqueue.json 本身完好，保持原样；在重新打开窗口、再次读取它之前，队列的改动不会保存。")
                : QStringLiteral("\nqueue.json 保持原样；在它被修好或移走之前，队列的改动不会保存。");
    else if (sound)
        text += QStringLiteral("\nqueue.json 本身完好，已改名为「%1」，留在同一文件夹；改回 queue.json "
                               "后重新打开窗口，即可再次恢复。")
                    .arg(keptAs);
    else
        text += QStringLiteral("\n原来的 queue.json 已改名为「%1」，留在同一文件夹；修好后改回 "
                               "queue.json，重新打开窗口即可读取。")
                    .arg(keptAs);
    m_queue.fail(text);
}

void DraftRestore::finish(std::shared_ptr<Run> run, bool restored) {
    // The saved queue was read, and what the operator did while it was not
    // stays with it: the edits, a released link, settings of their own.
    const std::optional<UnreadDraft> meanwhile = m_unreadDraft ? std::nullopt : run->merge;
    const bool detached = m_detachedDuring || (meanwhile && meanwhile->detached);
    if (restored && !(meanwhile && meanwhile->optionsChanged)) {
        SwapOptions options = run->draft.options;
        // Files written before the head-detection setting existed.
        if (!options.skipHeadDetection) {
            options.skipHeadDetection = true;
            if (!run->draft.planID)
                options.finalSwap = false;
        }
        m_queue.assignOptions(options);
    }
    if (restored) {
        // After the operator released the link the queue is no longer the
        // saved batch, so the link must not come back.
        if (!detached)
            m_queue.setLink(run->draft.printer, run->draft.planID, run->draft.batch);
        QStringList lines;
        if (!run->lost.empty())
            lines << lostText(run->lost);
        if (!run->unread.empty()) {
            lines << QStringLiteral("这些盘暂时未能读取：") + UnreadRows::slices(run->unread).text;
            lines << UnreadRows::reasons(run->unread);
            lines << QStringLiteral("它们留在队列中原来的位置，能读取时自动放回；队列的改动照常保存。");
        }
        if (!lines.isEmpty())
            m_queue.fail(lines.join(QLatin1Char('\n')));
    }

    m_restoring = false;
    const bool edited = m_editedDuring || (meanwhile && meanwhile->edited);
    m_editedDuring = false;
    m_detachedDuring = false;
    m_queue.setDraftReady(true);
    m_queue.restoreEnded(edited);
    run->promise->finish();
}

void DraftRestore::hold(bool held, bool said) {
    m_held->store(held);
    m_heldSaid = said;
    setUnreadDraft(std::nullopt);
}

void DraftRestore::setUnreadDraft(std::optional<UnreadDraft> unread) {
    const bool before = draftUnread();
    const QString reason = draftUnreadReason();
    m_unreadDraft = std::move(unread);
    if (draftUnread() != before || draftUnreadReason() != reason)
        Q_EMIT m_queue.unreadRowsChanged();
}

void DraftRestore::draftWritten() {
    // Whatever was there, the file now holds the window's queue.
    if (!held())
        setUnreadDraft(std::nullopt);
}

void DraftRestore::noteEdit(bool detaches) {
    if (m_restoring) {
        m_editedDuring = true;
        if (detaches)
            m_detachedDuring = true;
    }
    if (m_unreadDraft) {
        m_unreadDraft->edited = true;
        if (detaches)
            m_unreadDraft->detached = true;
    }
}

void DraftRestore::noteOptions() {
    if (m_unreadDraft)
        m_unreadDraft->optionsChanged = true;
}

void DraftRestore::giveUpUnread() {
    dropUnread();
    if (m_unreadDraft) {
        UnreadDraft given = *m_unreadDraft;
        given.givenUp = true;
        given.edited = true;
        given.detached = true;
        setUnreadDraft(given);
    }
}

// --- Rows not read yet ------------------------------------------------------

namespace UnreadRows {

UserText::NamedText slices(const std::vector<UnreadRow>& rows) {
    std::vector<QUuid> order;
    std::map<QUuid, std::pair<QString, std::set<int>>> plates;
    for (const UnreadRow& unread : rows) {
        auto [entry, added] = plates.try_emplace(unread.row.slice, unread.name, std::set<int>());
        if (added)
            order.push_back(unread.row.slice);
        entry->second.second.insert(unread.row.plate);
    }
    UserText::NamedText named;
    for (const QUuid& slice : order) {
        const auto& [name, numbers] = plates.at(slice);
        if (!named.text.isEmpty())
            named.text += QStringLiteral("、");
        named.names.append({named.text.size(), name.size()});
        named.text += name;
        // Runs of plates read as one range: 63 plates of one slice are one
        // mention, not 63.
        QStringList runs;
        for (auto number = numbers.begin(); number != numbers.end();) {
            const int first = *number;
            int last = first;
            while (++number != numbers.end() && *number == last + 1)
                last = *number;
            runs << (last == first ? QString::number(first) : QStringLiteral("%1–%2").arg(first).arg(last));
        }
        named.text += QStringLiteral("（第 %1 盘）").arg(runs.join(QStringLiteral("、")));
    }
    return named;
}

QStringList reasons(const std::vector<UnreadRow>& rows) {
    QStringList reasons;
    for (const UnreadRow& unread : rows) {
        if (!unread.reason.isEmpty() && !reasons.contains(unread.reason))
            reasons << unread.reason;
    }
    return reasons;
}

} // namespace UnreadRows

void DraftRestore::rowRemoved(const QString& id, const std::optional<QString>& before) {
    std::vector<UnreadRow> followed;
    std::erase_if(m_unread, [&](const UnreadRow& unread) {
        if (unread.after != id)
            return false;
        followed.push_back(unread);
        return true;
    });
    for (UnreadRow& unread : followed) {
        unread.after = before;
        m_unread.push_back(std::move(unread));
    }
}

void DraftRestore::dropUnread() {
    ++m_unreadGeneration;
    m_rereading.reset();
    if (m_unread.empty())
        return;
    m_unread.clear();
    Q_EMIT m_queue.unreadRowsChanged();
}

bool DraftRestore::operatorBusy() const {
    return m_queue.busy() || m_queue.addingLibraryItem();
}

void DraftRestore::scheduleReadAgain() {
    if (!m_unread.empty() || m_unreadDraft)
        m_pause.start();
}

void DraftRestore::readAgain() {
    if (m_restoring || (m_unread.empty() && !m_unreadDraft))
        return;
    if (operatorBusy()) {
        m_pause.start();
        return;
    }
    // The saved queue was not read. Where the queue shown was kept as it
    // was, it is tried again only while nothing of the operator's stands in
    // the way; otherwise it comes in ahead of what the operator did.
    if (m_unreadDraft && held() &&
        (!m_unreadDraft->untouched || m_queue.draft() == *m_unreadDraft->untouched)) {
        start(true);
        return;
    }
    rereadRows();
}

void DraftRestore::rereadRows() {
    if (m_unread.empty() || m_restoring || m_rereading == m_unreadGeneration)
        return;
    auto slices = std::make_shared<std::vector<QUuid>>();
    for (const UnreadRow& unread : m_unread) {
        if (std::find(slices->begin(), slices->end(), unread.row.slice) == slices->end())
            slices->push_back(unread.row.slice);
    }
    m_rereading = m_unreadGeneration;
    rereadNext(m_unreadGeneration, slices, 0);
}

void DraftRestore::rereadNext(int generation, std::shared_ptr<std::vector<QUuid>> slices, std::size_t next) {
    // The rows asked for went with the queue (cleared, replaced, restored).
    if (generation != m_unreadGeneration)
        return;
    if (next >= slices->size()) {
        m_rereading.reset();
        return;
    }
    // One slice at a time, each after the operator's own work: an add the
    // operator starts meanwhile waits for one slice's reading at most, and
    // the rest follows after the pause once it has ended.
    if (operatorBusy()) {
        m_rereading.reset();
        m_pause.start();
        return;
    }
    const QUuid slice = (*slices)[next];
    m_queue.library()
        .loadPlates(slice)
        .then(this,
              [this, generation, slices, next, slice](QFuture<std::vector<Plate>> loaded) {
                  if (generation != m_unreadGeneration)
                      return;
                  std::vector<Plate> plates;
                  std::exception_ptr failure;
                  try {
                      plates = loaded.result();
                  } catch (...) {
                      failure = std::current_exception();
                  }
                  takeBack(slice, plates, failure);
                  rereadNext(generation, slices, next + 1);
              })
        .onCanceled(this, [this, generation] {
            if (generation == m_unreadGeneration)
                m_rereading.reset();
        });
}

void DraftRestore::takeBackRows(const QUuid& slice, const std::vector<Plate>& plates) {
    takeBack(slice, plates, nullptr);
}

void DraftRestore::takeBack(const QUuid& slice, const std::vector<Plate>& plates,
                            const std::exception_ptr& failure) {
    if (failure && (Failure::isPassing(failure) || Failure::isOutOfMemory(failure))) {
        // Still not read: the rows wait, with why as it is now.
        const QString reason =
            Failure::text(failure, QStringLiteral("操作失败。"), QStringLiteral("内存不足，暂时未能读取。"));
        bool changed = false;
        for (UnreadRow& unread : m_unread) {
            if (unread.row.slice == slice && unread.reason != reason) {
                unread.reason = reason;
                changed = true;
            }
        }
        if (changed)
            Q_EMIT m_queue.unreadRowsChanged();
        return;
    }
    std::vector<std::pair<QUuid, QString>> lost;
    bool changed = false;
    for (std::size_t at = 0; at < m_unread.size();) {
        if (m_unread[at].row.slice != slice) {
            ++at;
            continue;
        }
        const UnreadRow unread = m_unread[at];
        m_unread.erase(m_unread.begin() + std::ptrdiff_t(at));
        changed = true;
        std::optional<Plate> plate;
        if (!failure) {
            const auto found = std::find_if(plates.begin(), plates.end(), [&](const Plate& candidate) {
                return candidate.number == unread.row.plate;
            });
            if (found != plates.end())
                plate = *found;
        }
        if (!plate) {
            // Gone from the library, or refused for what it holds.
            lost.emplace_back(slice, unread.name);
            continue;
        }
        plate->queueID = QUuid::createUuid();
        plate->copies = unread.row.copies;
        const QString id = plate->id();
        // The unread rows that followed it at the same place now follow it.
        for (std::size_t later = at; later < m_unread.size(); ++later) {
            if (m_unread[later].after == unread.after)
                m_unread[later].after = id;
        }
        int row = 0;
        if (unread.after) {
            row = m_queue.rowCount();
            for (std::size_t index = 0; index < m_queue.m_plates.size(); ++index) {
                if (m_queue.m_plates[index].id() == *unread.after) {
                    row = int(index) + 1;
                    break;
                }
            }
        }
        m_queue.uniteLibraryPlateIDs(slice, {*plate});
        m_queue.insertRow(row, std::move(*plate));
    }
    if (changed)
        Q_EMIT m_queue.unreadRowsChanged();
    if (!lost.empty())
        m_queue.fail(lostText(lost));
}
