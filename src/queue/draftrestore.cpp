#include "queue/draftrestore.h"

#include "queue/queuelibrary.h"
#include "queue/rowplates.h"

#include "composer/failure.h"
#include "composer/json.h"
#include "composer/systemerror.h"
#include "data/filehelpers.h"
#include "data/serialexecutor.h"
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
    // A reading again of the saved queue held: the operator heard why.
    bool again = false;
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

// The saved queue's own form, read without the library: the rows' slices
// are asked for when they are read.
DraftRead readFormOnly(const QString& path) {
    DraftRead read;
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
            read.failure = std::make_exception_ptr(PlateError(QStringLiteral("队列引用了无效的打印盘。")));
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

// What is done about a saved queue held, for the alert that says so.
const QString heldNote =
    QStringLiteral("queue.json 保持原样；读取它之前，队列不接受改动。显示打印队列时会再次"
                   "读取它，也可以在那里按「重新读取」。");

} // namespace

DraftRestore::DraftRestore(RestoreTarget& target, qint64 previewBudget)
    : m_target(target)
    , m_previewBudget(previewBudget) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(std::chrono::seconds(10));
    connect(&m_pause, &QTimer::timeout, this, &DraftRestore::readAgain);
}

DraftRestore::~DraftRestore() = default;

QString DraftRestore::refusal() const {
    if (held())
        return m_heldReason + QStringLiteral("这次改动没有保存；在打印队列页按「重新读取」，读取之后再改。");
    if (m_restoring && !m_fileRead)
        return QStringLiteral("正在读取保存的队列 queue.json，这次改动没有保存；请稍后重试。");
    return QString();
}

// --- Restore ----------------------------------------------------------------

QFuture<void> DraftRestore::restore() {
    return start(false);
}

QFuture<void> DraftRestore::start(bool again) {
    auto run = std::make_shared<Run>();
    run->again = again;
    run->promise = std::make_shared<QPromise<void>>();
    run->promise->start();
    run->generation = ++m_generation;
    m_restoring = true;
    m_fileRead = false;
    m_pause.stop();
    m_target.setDraftReady(false);
    // A write still queued from before must not land after the file is read.
    m_target.fileThread().run([] {}).then(this, [this, run] { readCatalogue(run); });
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
        m_target.library()
            .read()
            .then(this,
                  [this, run](QFuture<SliceCatalog> read) {
                      if (!current(run))
                          return;
                      try {
                          run->catalog = read.result();
                      } catch (...) {
                          const std::exception_ptr failure = std::current_exception();
                          step(run, [&] {
                              readWithoutLibrary(run, Failure::text(failure, QStringLiteral("操作失败。")),
                                                 Failure::isPassing(failure));
                          });
                          return;
                      }
                      step(run, [&] {
                          startOver();
                          readDraft(run);
                      });
                  })
            .onCanceled(this, [this, run] {
                // The library went without an answer: as if it refused, so
                // the file waits as it is.
                if (!current(run))
                    return;
                step(run, [&] { readWithoutLibrary(run, QStringLiteral("切片库没有回应。"), false); });
            });
    });
}

void DraftRestore::readDraft(std::shared_ptr<Run> run) {
    // The file is read on the writer's thread (no write is queued while the
    // restore runs): whatever sits at its path, a FIFO or a huge file, the
    // window goes on.
    m_target.fileThread()
        .run([path = m_target.draftPath(), catalog = run->catalog]() {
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
                    const QString reason = Failure::text(read.failure, QStringLiteral("操作失败。"));
                    holdFile(run, reason, reason + QLatin1Char('\n') + heldNote);
                    return;
                }
                if (read.failure) {
                    reportRefusedDraft(run, read.failure, read.keptAs);
                    finish(run, false);
                    return;
                }
                endHold();
                m_fileRead = true;
                if (!read.draft) {
                    finish(run, false);
                    return;
                }
                run->draft = std::move(*read.draft);
                run->plates = std::make_shared<RowPlates>(run->draft.rows.size(), m_previewBudget);
                for (const std::size_t index : RowPlates::loadOrder(run->draft.rows))
                    RowPlates::ask(m_target.library(), run->draft.rows[index], index, run->plates);
                restoreRows(run);
            });
        });
}

void DraftRestore::readWithoutLibrary(std::shared_ptr<Run> run, const QString& library, bool passing) {
    m_target.fileThread()
        .run([path = m_target.draftPath()] { return readFormOnly(path); })
        .then(this, [this, run, library, passing](QFuture<DraftRead> done) {
            if (!current(run))
                return;
            step(run, [&] {
                DraftRead read = outcomeOf(done);
                if (read.failure && Failure::isPassing(read.failure)) {
                    // Neither could be read: both are said, and the file's
                    // reason is what holds it.
                    const QString reason = Failure::text(read.failure, QStringLiteral("操作失败。"));
                    holdFile(run, reason,
                             library + QLatin1Char('\n') + reason + QLatin1Char('\n') + heldNote);
                    return;
                }
                if (!read.failure && !read.draft) {
                    // No saved queue: nothing unseen to keep, and the queue
                    // stays as it is.
                    endHold();
                    m_fileRead = true;
                    if (!run->again)
                        m_target.fail(library);
                    finish(run, false);
                    return;
                }
                if (read.draft && passing && m_target.queuedRows() == 0 && m_unread.empty()) {
                    // Nothing shown stands in the way: the saved rows are
                    // taken as rows that cannot be read for the moment, in
                    // their places, and every edit is saved with them.
                    endHold();
                    startOver();
                    m_fileRead = true;
                    run->draft = std::move(*read.draft);
                    for (const QueueDraft::Row& row : run->draft.rows) {
                        // No name can be read: the slice is named by its
                        // identifier until it reads.
                        UnreadRow unread{row,
                                         QStringLiteral("切片 %1").arg(Json::uuidText(row.slice).left(8)),
                                         library, std::nullopt};
                        run->unread.push_back(unread);
                        m_unread.push_back(std::move(unread));
                    }
                    if (!run->unread.empty())
                        m_target.unreadChanged();
                    finish(run, true);
                    return;
                }
                // The file is there and was not taken in (a queue shown
                // stays as it was, or its form is checked once the library
                // reads): it waits untouched for a restore that reads it.
                holdFile(run, library + QStringLiteral("保存的队列 queue.json 因此没有读取。"),
                         library + QLatin1Char('\n') + heldNote);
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
        // Each row after whatever the queue holds when it comes: the rows
        // restored before it, whatever the operator did meanwhile (a row
        // removed, moved, duplicated or added) standing as it was done.
        const int place = m_target.queuedRows();
        if (answer.plate) {
            Plate& plate = *answer.plate;
            plate.queueID = QUuid::createUuid();
            plate.copies = row.copies;
            const std::optional<QByteArray> preview = plate.preview;
            if (!m_target.placeRow(place, row.slice, std::move(plate)) && preview)
                run->plates->release(index, *preview);
        } else {
            const SavedSlice* entry = run->catalog.entry(row.slice);
            const QString name = entry ? entry->name() : Json::uuidText(row.slice);
            if (answer.unread.isEmpty()) {
                // Gone from the library, or refused for what it holds (an
                // answer that never came counts the same).
                run->lost.emplace_back(row.slice, name);
            } else {
                // It keeps its place behind the last row of the queue.
                UnreadRow unread{row, name, answer.unread, std::nullopt};
                if (place > 0)
                    unread.after = m_target.rowID(place - 1);
                run->unread.push_back(unread);
                m_unread.push_back(std::move(unread));
                m_target.unreadChanged();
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
    // what its rows took is let go at once. Nothing is saved, and no edit
    // taken, until the file is out of the way.
    if (run->plates)
        run->plates->close();
    run->draft = QueueDraft();
    m_restoring = true;
    m_fileRead = false;
    m_target.setDraftReady(false);
    try {
        startOver();
        m_target.fileThread()
            .run([path = m_target.draftPath()] { return keepUnreadDraft(path); })
            .then(this, [this, run, failure](QFuture<QString> kept) {
                QString keptAs;
                try {
                    keptAs = kept.result();
                } catch (...) {
                }
                if (!current(run))
                    return;
                reportRefusedDraft(run, failure, keptAs);
                finish(run, false);
            });
    } catch (...) {
        // Not even the file could be set aside: it stays as it is, and the
        // queue takes no change until a restore has read it.
        const QString reason =
            Failure::text(failure, QStringLiteral("操作失败。"), QStringLiteral("内存不足，队列未能恢复。"));
        hold(reason);
        if (!run->again)
            sayHeld(reason + QLatin1Char('\n') + heldNote);
        finish(run, false);
    }
}

void DraftRestore::startOver() {
    m_target.emptyQueue();
    m_editedDuring = false;
    m_detachedDuring = false;
}

void DraftRestore::holdFile(const std::shared_ptr<Run>& run, const QString& reason, const QString& alert) {
    hold(reason);
    // Read again, the operator heard why: the page says the cause now.
    if (!run->again)
        sayHeld(alert);
    finish(run, false);
}

void DraftRestore::reportRefusedDraft(const std::shared_ptr<Run>& run, const std::exception_ptr& failure,
                                      const QString& keptAs) {
    const QString text =
        Failure::text(failure, QStringLiteral("操作失败。"), QStringLiteral("内存不足，队列未能恢复。"));
    // Memory that ran short says nothing about the file: it only needs
    // another try, not mending.
    const bool sound = Failure::isOutOfMemory(failure);
    if (keptAs.isEmpty()) {
        const QString path = m_target.draftPath();
        // The cause names the file, whatever the failure's own words say.
        hold(sound || text.contains(path) ? text : QStringLiteral("无法使用队列 %1：%2").arg(path, text));
        if (!run->again)
            sayHeld(text +
                    (sound ? QStringLiteral("\nqueue.json 本身完好，保持原样；再次读取它之前，队列不接受"
                                            "改动。显示打印队列时会再次读取它，也可以在那里按「重新读取」。")
                           : QStringLiteral("\nqueue.json 保持原样；在它被修好或移走、再次读取之前，"
                                            "队列不接受改动。")));
        return;
    }
    endHold();
    m_fileRead = true;
    if (sound)
        m_target.fail(text + QStringLiteral("\nqueue.json 本身完好，已改名为「%1」，留在同一文件夹；改回 "
                                            "queue.json 后重新打开窗口，即可再次恢复。")
                                 .arg(keptAs));
    else
        m_target.fail(text + QStringLiteral("\n原来的 queue.json 已改名为「%1」，留在同一文件夹；修好后改回 "
                                            "queue.json，重新打开窗口即可读取。")
                                 .arg(keptAs));
}

void DraftRestore::finish(std::shared_ptr<Run> run, bool restored) {
    if (restored) {
        SwapOptions options = run->draft.options;
        // Files written before the head-detection setting existed.
        if (!options.skipHeadDetection) {
            options.skipHeadDetection = true;
            if (!run->draft.planID)
                options.finalSwap = false;
        }
        m_target.assignOptions(options);
        // After the operator released the link the queue is no longer the
        // saved batch, so the link must not come back.
        if (!m_detachedDuring)
            m_target.setLink(run->draft.printer, run->draft.planID, run->draft.batch);
        QStringList lines;
        if (!run->lost.empty())
            lines << lostText(run->lost);
        if (!run->unread.empty()) {
            lines << QStringLiteral("这些盘暂时未能读取：") + UnreadRows::slices(run->unread).text;
            lines << UnreadRows::reasons(run->unread);
            lines << QStringLiteral("它们留在队列中原来的位置，能读取时自动放回；队列的改动照常保存。");
        }
        if (!lines.isEmpty())
            m_target.fail(lines.join(QLatin1Char('\n')));
    }

    m_restoring = false;
    m_fileRead = false;
    const bool edited = m_editedDuring;
    m_editedDuring = false;
    m_detachedDuring = false;
    m_target.setDraftReady(true);
    m_target.restoreEnded(edited);
    run->promise->finish();
    keepReading();
}

void DraftRestore::hold(const QString& reason) {
    m_held->store(true);
    if (reason == m_heldReason)
        return;
    // What the alert said of an earlier cause no longer holds.
    if (!m_heldAlert.isEmpty()) {
        m_target.withdrawAlert(m_heldAlert);
        m_heldAlert.clear();
    }
    m_heldReason = reason;
    m_target.unreadChanged();
}

void DraftRestore::endHold() {
    m_held->store(false);
    if (!m_heldAlert.isEmpty()) {
        m_target.withdrawAlert(m_heldAlert);
        m_heldAlert.clear();
    }
    if (m_heldReason.isEmpty())
        return;
    m_heldReason.clear();
    m_target.unreadChanged();
}

void DraftRestore::sayHeld(const QString& message) {
    m_heldAlert = message;
    m_target.fail(message);
}

void DraftRestore::draftWritten() {
    if (!m_restoring)
        endHold();
}

void DraftRestore::noteEdit(bool detaches) {
    if (m_restoring) {
        m_editedDuring = true;
        if (detaches)
            m_detachedDuring = true;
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
    m_target.unreadChanged();
}

void DraftRestore::scheduleReadAgain() {
    if (!m_unread.empty())
        m_pause.start();
}

void DraftRestore::setShown(bool shown) {
    m_shown = shown;
    if (!shown)
        return;
    readAgain();
    keepReading();
}

void DraftRestore::keepReading() {
    if (m_shown && (held() || !m_unread.empty()) && !m_restoring && !m_rereading && !m_pause.isActive())
        m_pause.start();
}

void DraftRestore::readAgain() {
    if (m_restoring || (m_unread.empty() && !held()))
        return;
    if (m_target.operatorBusy()) {
        m_pause.start();
        return;
    }
    // The queue took no change while the file was held: nothing of the
    // operator's stands in the way of its rows.
    if (held()) {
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
        keepReading();
        return;
    }
    // One slice at a time, each after the operator's own work: an add the
    // operator starts meanwhile waits for one slice's reading at most, and
    // the rest follows after the pause once it has ended.
    if (m_target.operatorBusy()) {
        m_rereading.reset();
        m_pause.start();
        return;
    }
    const QUuid slice = (*slices)[next];
    m_target.library()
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
            if (generation != m_unreadGeneration)
                return;
            m_rereading.reset();
            keepReading();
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
            m_target.unreadChanged();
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
        m_target.placeRow(rowBehind(unread.after), slice, std::move(*plate));
    }
    if (changed)
        m_target.unreadChanged();
    if (!lost.empty())
        m_target.fail(lostText(lost));
}

int DraftRestore::rowBehind(const std::optional<QString>& after) const {
    if (!after)
        return 0;
    const int rows = m_target.queuedRows();
    for (int row = 0; row < rows; ++row) {
        if (m_target.rowID(row) == *after)
            return row + 1;
    }
    // A row whose place went unnoticed comes in at the end.
    return rows;
}
