#include "queue/printqueue.h"

#include "composer/durable.h"
#include "composer/failure.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/batchrecord.h"
#include "data/filehelpers.h"
#include "data/machinepreset.h"
#include "data/productionmodel.h"
#include "data/slicecatalog.h"
#include "data/slicecatalogstore.h"
#include "queue/queuehost.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>

namespace {

const QString badCopies = QStringLiteral("每个打印盘的次数必须为 1–99。");
const QString missingRun = QStringLiteral("找不到排产中指定的打印盘。");
const QString missingRefill = QStringLiteral("找不到待补打的源盘。");

bool validCopies(qint64 copies) {
    return copies >= 1 && copies <= 99;
}

// The first plate with the given number, or none.
std::optional<Plate> plateNumbered(const std::vector<Plate>& plates, int number) {
    for (const Plate& plate : plates) {
        if (plate.number == number)
            return plate;
    }
    return std::nullopt;
}

// The library slice a queued plate came from: the name of the folder its
// stored copy lies in.
std::optional<QUuid> sliceOf(const Plate& plate) {
    const QString folder = QFileInfo(plate.source.toLocalFile()).dir().dirName();
    return Json::parseUuid(folder);
}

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

    RowPlates(std::size_t rows, qint64 budget)
        : m_answers(rows)
        , m_arrived(rows, false)
        , m_taken(rows, false)
        , m_budget(budget) {}

    // A row's answer has come (any thread).
    void arrive(std::size_t row, Answer answer) {
        std::shared_ptr<QPromise<void>> waiting;
        {
            std::lock_guard lock(m_mutex);
            // A row is answered once; should an answer come again, the
            // first stands, and the pictures counted for it with it.
            if (m_closed || m_arrived[row])
                return;
            m_arrived[row] = true;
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
                    picture->second.bytes = preview;
                    m_total += preview.size();
                }
                picture->second.rows.insert(row);
                while (m_total > m_budget && dropLatest()) {
                }
            }
        }
        if (waiting)
            waiting->finish();
    }

    // Whether the row's answer has come; if not, `wake` is finished when it
    // does. The future the restore waits on is its own, made and waited on
    // before any other thread can finish it: a continuation attached to a
    // future that another thread finishes meanwhile may run twice on Qt 6.4.
    bool awaits(std::size_t row, std::shared_ptr<QPromise<void>> wake) {
        std::lock_guard lock(m_mutex);
        if (m_arrived[row])
            return false;
        m_waiting = {row, std::move(wake)};
        return true;
    }

    // The row's answer, for the queue to take; its picture, if kept, is
    // counted on as the queue's.
    Answer take(std::size_t row) {
        std::lock_guard lock(m_mutex);
        m_taken[row] = true;
        return std::exchange(m_answers[row], {});
    }

    // The queue let go of the picture of a row it took.
    void release(std::size_t row, const QByteArray& preview) {
        std::lock_guard lock(m_mutex);
        const auto picture = m_pictures.find(preview.constData());
        if (picture == m_pictures.end() || picture->second.rows.erase(row) == 0 ||
            !picture->second.rows.empty())
            return;
        m_total -= picture->second.bytes.size();
        m_pictures.erase(picture);
    }

    // The restore ended or gave way: what came lets go, what comes is dropped.
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_waiting = {};
        for (Answer& answer : m_answers)
            answer = {};
        m_pictures.clear();
        m_total = 0;
    }

private:
    struct Picture {
        QByteArray bytes; // keeps the key's bytes from being reused meanwhile
        std::set<std::size_t> rows;
    };

    // Takes the picture that comes latest in the queue off the rows waiting
    // for it; none when the latest is the queue's already.
    bool dropLatest() {
        auto latest = m_pictures.end();
        for (auto picture = m_pictures.begin(); picture != m_pictures.end(); ++picture) {
            if (latest == m_pictures.end() || *picture->second.rows.begin() > *latest->second.rows.begin())
                latest = picture;
        }
        if (latest == m_pictures.end())
            return false;
        for (const std::size_t row : latest->second.rows) {
            if (m_taken[row])
                return false;
        }
        for (const std::size_t row : latest->second.rows)
            m_answers[row].plate->preview.reset();
        m_total -= latest->second.bytes.size();
        m_pictures.erase(latest);
        return true;
    }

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

// Asks for the plate a saved row names, taken out of the slice's plates
// right where the store hands them over, so that a row waiting for its turn
// holds its own plate and not the whole slice with every picture in it.
// A slice that is gone or refused is a lost row, one that could not be read
// for the moment an unread one. Only a lack of memory fails the answer: the
// saved queue could not be taken in at all.
void askRowPlate(QueueLibrary& library, const QueueDraft::Row& row, std::size_t index,
                 std::shared_ptr<RowPlates> plates) {
    library.loadPlates(row.slice)
        .then([number = row.plate, index, plates](QFuture<std::vector<Plate>> loaded) {
            RowPlates::Answer answer;
            try {
                answer.plate = plateNumbered(loaded.result(), number);
            } catch (const std::bad_alloc&) {
                answer.failure = std::current_exception();
            } catch (...) {
                if (Failure::isPassing(std::current_exception()))
                    answer.unread = Failure::text(std::current_exception());
            }
            plates->arrive(index, std::move(answer));
        })
        // No answer at all (the library went): a lost row.
        .onCanceled([index, plates] { plates->arrive(index, {}); });
}

// The order in which the rows' plates are asked for: slice by slice, in the
// order the slices first appear, and in row order within a slice. The
// store's plate cache then answers a slice's later rows from one reading;
// rows that alternate between more slices than the cache holds would have
// each slice read again for every row, a fresh copy of its pictures each
// time, that the rows already restored keep alive.
std::vector<std::size_t> loadOrder(const std::vector<QueueDraft::Row>& rows) {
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

} // namespace

struct PrintQueue::RestoreRun {
    int generation = 0;
    QueueDraft draft;
    SliceCatalog catalog;
    std::size_t next = 0;
    // The rows' answers. Asked all at once: the store answers them one at a
    // time and in order, and never waits for the window between two rows.
    std::shared_ptr<RowPlates> plates;
    QStringList lost;
    // Rows whose slice could not be read for the moment, and the reasons.
    QStringList unread;
    QStringList unreadReasons;
    std::shared_ptr<QPromise<void>> promise;
};

struct PrintQueue::ImportRun {
    CatalogImport result;
    qsizetype next = 0;
};

struct PrintQueue::LoadRun {
    ProductionPlan plan;
    MachinePreset machine;
    std::size_t next = 0;
    std::map<QUuid, std::vector<Plate>> loaded;
    std::vector<Plate> plates;
    std::map<QUuid, std::set<QString>> libraryPlateIDs;
};

struct PrintQueue::RefillRun {
    BatchRecord batch;
    std::vector<QueueDraft::Row> rows; // what the batch still lacks
    std::size_t next = 0;
    std::vector<Plate> plates;
    std::map<QUuid, std::set<QString>> libraryPlateIDs;
};

PrintQueue::PrintQueue(QueueHost& host, QObject* parent)
    : QAbstractListModel(parent)
    , m_host(host) {
    m_seenDraft = draft();
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(0);
    connect(&m_draftTimer, &QTimer::timeout, this, &PrintQueue::checkDraft);
    for (auto signal : {&PrintQueue::platesChanged, &PrintQueue::optionsChanged, &PrintQueue::planIDChanged,
                        &PrintQueue::batchIndexChanged, &PrintQueue::queuePrinterChanged})
        connect(this, signal, this, &PrintQueue::scheduleDraftCheck);
}

PrintQueue::~PrintQueue() = default;

int PrintQueue::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_plates.size());
}

QVariant PrintQueue::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Plate& plate = m_plates[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case FilenameRole:
        return plate.filename();
    case IdRole:
        return plate.id();
    case SourceIDRole:
        return plate.sourceID();
    case NumberRole:
        return plate.number;
    case CopiesRole:
        return plate.copies;
    case SecondsRole:
        return plate.seconds;
    case GramsRole:
        return plate.grams;
    case PreviewRole:
        return plate.preview ? QVariant(*plate.preview) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> PrintQueue::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "plateID");
    names.insert(SourceIDRole, "sourceID");
    names.insert(NumberRole, "number");
    names.insert(CopiesRole, "copies");
    names.insert(SecondsRole, "seconds");
    names.insert(GramsRole, "grams");
    names.insert(PreviewRole, "preview");
    names.insert(FilenameRole, "filename");
    return names;
}

int PrintQueue::totalPlates() const {
    qint64 total = 0;
    for (const Plate& plate : m_plates)
        total += plate.copies;
    return static_cast<int>(total);
}

double PrintQueue::totalGrams() const {
    double total = 0;
    for (const Plate& plate : m_plates)
        total += plate.grams * plate.copies;
    return total;
}

int PrintQueue::queuedCount(const QUuid& slice) const {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return 0;
    int count = 0;
    for (const Plate& plate : m_plates) {
        if (found->second.count(plate.sourceID()))
            ++count;
    }
    return count;
}

PrintTimeline PrintQueue::queueTiming() const {
    qint64 gap = m_options.waitSeconds.value_or(0);
    if (m_planID) {
        for (const ProductionPlan& plan : m_host.production().book().plans) {
            if (plan.id == *m_planID) {
                if (plan.machine)
                    gap += plan.machine->changeSeconds;
                break;
            }
        }
    }
    QList<PrintTimeline::Item> items;
    for (const Plate& plate : m_plates)
        items.append({plate.id(), plate.seconds, plate.copies});
    QList<PrintTimeline::Batch> batches;
    const int total = totalPlates();
    if (total > 0)
        batches.append({total, 1});
    return PrintTimeline(items, gap, m_options.finalSwap, batches);
}

QueueDraft PrintQueue::draft() const {
    std::vector<QueueDraft::Row> rows;
    rows.reserve(m_plates.size());
    for (const Plate& plate : m_plates) {
        if (const std::optional<QUuid> slice = sliceOf(plate))
            rows.emplace_back(*slice, plate.number, plate.copies);
    }
    return QueueDraft(std::move(rows), m_options, m_queuePrinter, m_planID, m_batchIndex);
}

QString PrintQueue::draftPath() const {
    return m_host.liveFolder() + QStringLiteral("/queue.json");
}

void PrintQueue::setLibrary(std::unique_ptr<QueueLibrary> library) {
    m_library = std::move(library);
}

QueueLibrary& PrintQueue::library() {
    if (!m_library)
        m_library = QueueLibrary::over(m_host.library());
    return *m_library;
}

bool PrintQueue::busy() const {
    return m_host.busy();
}

void PrintQueue::endTask() {
    m_host.setBusy(false);
}

void PrintQueue::fail(const QString& message) {
    m_host.reportError(message);
}

// --- Restore ----------------------------------------------------------------

QFuture<void> PrintQueue::restoreDraft() {
    auto run = std::make_shared<RestoreRun>();
    run->promise = std::make_shared<QPromise<void>>();
    run->promise->start();
    run->generation = ++m_restoreGeneration;
    m_restoring = true;
    setDraftReady(false);
    // A write still queued from before must not land after the file is read.
    draftWrites().then(this, [this, run] { readCatalogue(run); });
    return run->promise->future();
}

void PrintQueue::readCatalogue(std::shared_ptr<RestoreRun> run) {
    if (run->generation != m_restoreGeneration) {
        run->promise->finish();
        return;
    }
    restoreStep(run, [&] {
        library()
            .read()
            .then(this,
                  [this, run](QFuture<SliceCatalog> read) {
                      if (run->generation != m_restoreGeneration) {
                          run->promise->finish();
                          return;
                      }
                      try {
                          run->catalog = read.result();
                      } catch (...) {
                          // The queue stays exactly as it was. The file was
                          // not read: whatever it holds is not the queue
                          // shown, so no edit may replace it.
                          holdDraft(true);
                          fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                          finishRestore(run, false);
                          return;
                      }
                      restoreStep(run, [&] {
                          replaceQueue({}, {});
                          setLink(std::nullopt, std::nullopt, std::nullopt);
                          assignOptions(SwapOptions());
                          // What the operator did before this point is gone
                          // with the clearing.
                          m_editedDuringRestore = false;
                          m_detachedDuringRestore = false;

                          readDraft(run);
                      });
                  })
            .onCanceled(this, [this, run] {
                // The library went without an answer: as if it could not be read.
                if (run->generation == m_restoreGeneration) {
                    holdDraft(true);
                    finishRestore(run, false);
                } else {
                    run->promise->finish();
                }
            });
    });
}

namespace {

enum class DraftWrite { Written, Skipped, Held };

struct DraftRead {
    std::optional<QueueDraft> draft;
    std::exception_ptr failure;
    // The name an unreadable file was given; empty when it kept its own.
    QString keptAs;
};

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

void PrintQueue::readDraft(std::shared_ptr<RestoreRun> run) {
    // The file is read on the writer's thread (no write is queued while the
    // restore runs): whatever sits at its path, a FIFO or a huge file, the
    // window goes on.
    m_writer
        .run([path = draftPath(), catalog = run->catalog]() {
            DraftRead read;
            if (!FileHelpers::entryExists(path))
                return read;
            try {
                const QByteArray bytes = FileHelpers::readAll(path);
                QueueDraft::validate(bytes, catalog);
                read.draft = Json::decodeDocument<QueueDraft>(bytes);
            } catch (...) {
                read.failure = std::current_exception();
                read.keptAs = keepUnreadDraft(path);
            }
            return read;
        })
        .then(this, [this, run](QFuture<DraftRead> done) {
            if (run->generation != m_restoreGeneration) {
                run->promise->finish();
                return;
            }
            restoreStep(run, [&] {
                DraftRead read;
                try {
                    read = done.result();
                } catch (...) {
                    read.failure = std::current_exception();
                }
                if (read.failure) {
                    reportUnreadDraft(read.failure, read.keptAs);
                    finishRestore(run, false);
                    return;
                }
                holdDraft(false);
                if (!read.draft) {
                    finishRestore(run, false);
                    return;
                }
                run->draft = std::move(*read.draft);
                run->plates = std::make_shared<RowPlates>(run->draft.rows.size(), previewBudget);
                for (const std::size_t index : loadOrder(run->draft.rows))
                    askRowPlate(library(), run->draft.rows[index], index, run->plates);
                restoreRows(run);
            });
        });
}

void PrintQueue::restoreRows(std::shared_ptr<RestoreRun> run) {
    if (run->generation != m_restoreGeneration) {
        run->plates->close();
        run->promise->finish();
        return;
    }
    // Rows whose plate has come are taken in a loop rather than one call
    // deeper each: a draft of a thousand rows all answered at once.
    while (run->next < run->draft.rows.size()) {
        const std::size_t index = run->next;
        auto wake = std::make_shared<QPromise<void>>();
        wake->start();
        wake->future().then(this, [this, run] { restoreStep(run, [&] { restoreRows(run); }); });
        if (run->plates->awaits(index, wake))
            return;
        const QueueDraft::Row row = run->draft.rows[index];
        RowPlates::Answer answer = run->plates->take(index);
        // Only a lack of memory fails an answer, and ends the restore.
        if (answer.failure)
            std::rethrow_exception(answer.failure);
        if (answer.plate) {
            Plate& plate = *answer.plate;
            plate.queueID = QUuid::createUuid();
            plate.copies = row.copies;
            uniteLibraryPlateIDs(row.slice, {plate});
            const std::optional<QByteArray> preview = plate.preview;
            appendRow(std::move(plate));
            if (preview && !m_plates.back().preview)
                run->plates->release(index, *preview);
        } else {
            const SavedSlice* entry = run->catalog.entry(row.slice);
            const QString name = entry ? entry->name() : Json::uuidText(row.slice);
            if (answer.unread.isEmpty()) {
                // Gone from the library, or refused for what it holds (an
                // answer that never came counts the same).
                run->lost.append(name);
            } else {
                run->unread.append(name);
                if (!run->unreadReasons.contains(answer.unread))
                    run->unreadReasons.append(answer.unread);
            }
        }
        ++run->next;
    }
    finishRestore(run, true);
}

void PrintQueue::restoreStep(const std::shared_ptr<RestoreRun>& run, const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        abandonRestore(run, std::current_exception());
    }
}

void PrintQueue::abandonRestore(std::shared_ptr<RestoreRun> run, std::exception_ptr failure) {
    if (run->generation != m_restoreGeneration) {
        run->promise->finish();
        return;
    }
    // Nothing of the saved queue stays, as when it could not be read, and
    // what its rows took is let go at once. Nothing is saved until the file
    // is out of the way.
    if (run->plates)
        run->plates->close();
    run->draft = QueueDraft();
    m_restoring = true;
    setDraftReady(false);
    try {
        replaceQueue({}, {});
        setLink(std::nullopt, std::nullopt, std::nullopt);
        assignOptions(SwapOptions());
        m_editedDuringRestore = false;
        m_detachedDuringRestore = false;
        m_writer.run([path = draftPath()] { return keepUnreadDraft(path); })
            .then(this, [this, run, failure](QFuture<QString> kept) {
                QString keptAs;
                try {
                    keptAs = kept.result();
                } catch (...) {
                }
                reportUnreadDraft(failure, keptAs);
                if (run->generation == m_restoreGeneration)
                    finishRestore(run, false);
                else
                    run->promise->finish();
            });
    } catch (...) {
        // Not even the file could be set aside: it stays as it is, and no
        // edit replaces it until a restore has read it.
        holdDraft(true, true);
        finishRestore(run, false);
    }
}

void PrintQueue::reportUnreadDraft(const std::exception_ptr& failure, const QString& keptAs) {
    holdDraft(keptAs.isEmpty(), true);
    QString text =
        Failure::text(failure, QStringLiteral("操作失败。"), QStringLiteral("内存不足，队列未能恢复。"));
    // Memory that ran short says nothing about the file: it only needs
    // another try, not mending.
    const bool sound = Failure::isOutOfMemory(failure);
    if (draftHeld())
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
    fail(text);
}

void PrintQueue::finishRestore(std::shared_ptr<RestoreRun> run, bool restored) {
    if (restored) {
        SwapOptions options = run->draft.options;
        // Files written before the head-detection setting existed.
        if (!options.skipHeadDetection) {
            options.skipHeadDetection = true;
            if (!run->draft.planID)
                options.finalSwap = false;
        }
        assignOptions(options);
        // After the operator released the link the queue is no longer the
        // saved batch, so the link must not come back.
        if (!m_detachedDuringRestore)
            setLink(run->draft.printer, run->draft.planID, run->draft.batch);
        QStringList lines;
        if (!run->lost.isEmpty())
            lines << QStringLiteral("这些盘需要重新加入：") + run->lost.join(QStringLiteral("、"));
        if (!run->unread.isEmpty()) {
            // The file still names the rows that could not be read: it stays
            // as it is until a restore reads them, as when the library
            // itself could not be read.
            holdDraft(true, true);
            lines << QStringLiteral("这些盘暂时未能读取：") + run->unread.join(QStringLiteral("、"));
            lines << run->unreadReasons;
            lines << QStringLiteral("queue.json 本身完好，保持原样；在重新打开窗口、再次读取它之前，"
                                    "队列的改动不会保存。");
        }
        if (!lines.isEmpty())
            fail(lines.join(QLatin1Char('\n')));
    }

    m_restoring = false;
    const bool edited = m_editedDuringRestore;
    m_editedDuringRestore = false;
    m_detachedDuringRestore = false;
    setDraftReady(true);
    // The restore's own result is what the file already holds; only the
    // operator's edits meanwhile must not wait for the next change.
    m_draftTimer.stop();
    m_seenDraft = draft();
    if (edited)
        saveDraft(m_seenDraft);
    run->promise->finish();
}

// --- Adding plates ------------------------------------------------------------

void PrintQueue::importFiles(const QList<QUrl>& files) {
    if (busy())
        return;
    m_host.setBusy(true, QStringLiteral("正在读取切片…"));
    library()
        .importFiles(files)
        .then(this,
              [this](QFuture<CatalogImport> imported) {
                  auto run = std::make_shared<ImportRun>();
                  try {
                      run->result = imported.result();
                  } catch (...) {
                      fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                      endTask();
                      return;
                  }
                  importNext(run);
              })
        .onCanceled(this, [this] { endTask(); });
}

void PrintQueue::importNext(std::shared_ptr<ImportRun> run) {
    if (run->next >= run->result.matchedIDs.size()) {
        if (!run->result.rejected.isEmpty())
            fail(run->result.rejected.join(QLatin1Char('\n')));
        endTask();
        return;
    }
    const QUuid slice = run->result.matchedIDs.at(run->next);
    library()
        .loadPlates(slice)
        .then(this,
              [this, run, slice](QFuture<std::vector<Plate>> loaded) {
                  std::vector<Plate> plates;
                  try {
                      plates = loaded.result();
                  } catch (...) {
                      // The files the import refused are still named, after
                      // the reason the queue stopped.
                      QStringList lines{
                          Failure::text(std::current_exception(), QStringLiteral("操作失败。"))};
                      lines += run->result.rejected;
                      fail(lines.join(QLatin1Char('\n')));
                      endTask();
                      return;
                  }
                  uniteLibraryPlateIDs(slice, plates);
                  appendToQueue(plates);
                  ++run->next;
                  importNext(run);
              })
        .onCanceled(this, [this] { endTask(); });
}

void PrintQueue::addLibrarySlice(const SavedSlice& slice) {
    if (busy() || m_addingLibraryItem)
        return;
    const QUuid id = slice.id;
    setAddingLibraryItem(id);
    m_host.setBusy(true, QStringLiteral("正在加入待选…"));
    library()
        .loadPlates(id)
        .then(this,
              [this, id](QFuture<std::vector<Plate>> loaded) {
                  std::vector<Plate> plates;
                  try {
                      plates = loaded.result();
                  } catch (...) {
                      fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                      setAddingLibraryItem(std::nullopt);
                      endTask();
                      return;
                  }
                  uniteLibraryPlateIDs(id, plates);
                  appendToQueue(plates);
                  setAddingLibraryItem(std::nullopt);
                  endTask();
              })
        .onCanceled(this, [this] {
            setAddingLibraryItem(std::nullopt);
            endTask();
        });
}

void PrintQueue::appendToQueue(const std::vector<Plate>& plates) {
    std::set<QString> queued;
    for (const Plate& plate : m_plates)
        queued.insert(plate.sourceID());
    std::vector<Plate> kept;
    for (const Plate& plate : plates) {
        if (queued.insert(plate.sourceID()).second)
            kept.push_back(plate);
    }
    if (kept.empty())
        return;
    keepPreviewsWithinBudget(kept, m_plates);
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept.size()) - 1);
    for (Plate& plate : kept)
        m_plates.push_back(std::move(plate));
    endInsertRows();
    Q_EMIT platesChanged();
    forgetLatestExport();
    detachPlan();
    noteEdit(true);
}

// --- Editing --------------------------------------------------------------------

void PrintQueue::setCopies(const QString& plateID, int change) {
    auto found = std::find_if(m_plates.begin(), m_plates.end(),
                              [&](const Plate& plate) { return plate.id() == plateID; });
    if (found == m_plates.end())
        return;
    detachPlan();
    found->copies = static_cast<int>(std::clamp<qint64>(qint64(found->copies) + change, 1, 99));
    const QModelIndex at = index(static_cast<int>(found - m_plates.begin()));
    Q_EMIT dataChanged(at, at);
    Q_EMIT platesChanged();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::move(int from, int offset) {
    const int count = rowCount();
    const qint64 target = qint64(from) + offset;
    if (from < 0 || from >= count || target < 0 || target >= count || offset == 0)
        return;
    const int to = static_cast<int>(target);
    // The model names the place before which the row lands.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    Plate plate = std::move(m_plates[static_cast<std::size_t>(from)]);
    m_plates.erase(m_plates.begin() + from);
    m_plates.insert(m_plates.begin() + to, std::move(plate));
    endMoveRows();
    Q_EMIT platesChanged();
    forgetLatestExport();
    noteEdit(false);
}

bool PrintQueue::dropRow(const QList<QueueDrag>& items, const QString& onto) {
    if (busy() || items.isEmpty())
        return false;
    const QueueDrag& item = items.first();
    if (item.session != m_dragSession)
        return false;
    const auto indexOf = [this](const QString& id) -> int {
        for (std::size_t row = 0; row < m_plates.size(); ++row) {
            if (m_plates[row].id() == id)
                return static_cast<int>(row);
        }
        return -1;
    };
    const int source = indexOf(item.plateID);
    const int target = indexOf(onto);
    if (source < 0 || target < 0)
        return false;
    move(source, target - source);
    return true;
}

void PrintQueue::duplicatePlate(int at) {
    if (at < 0 || at >= rowCount())
        return;
    Plate copy = m_plates[static_cast<std::size_t>(at)];
    copy.queueID = QUuid::createUuid();
    copy.copies = 1;
    beginInsertRows(QModelIndex(), at + 1, at + 1);
    m_plates.insert(m_plates.begin() + at + 1, std::move(copy));
    endInsertRows();
    Q_EMIT platesChanged();
    detachPlan();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::removePlate(const Plate& plate) {
    detachPlan();
    const QString id = plate.id();
    bool removed = false;
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (m_plates[static_cast<std::size_t>(row)].id() != id)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_plates.erase(m_plates.begin() + row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT platesChanged();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::clearQueue() {
    detachPlan();
    if (!m_plates.empty()) {
        beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
        m_plates.clear();
        endRemoveRows();
        Q_EMIT platesChanged();
    }
    if (!m_libraryPlateIDs.empty()) {
        m_libraryPlateIDs.clear();
        Q_EMIT libraryPlateIDsChanged();
    }
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::detachPlan() {
    setLink(std::nullopt, std::nullopt, std::nullopt);
    noteEdit(true);
}

void PrintQueue::renameQueuedSlice(const QUuid& slice, const QString& name) {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return;
    bool changed = false;
    for (std::size_t row = 0; row < m_plates.size(); ++row) {
        Plate& plate = m_plates[row];
        if (!found->second.count(plate.sourceID()))
            continue;
        plate.displayName = name;
        changed = true;
        const QModelIndex at = index(static_cast<int>(row));
        Q_EMIT dataChanged(at, at);
    }
    if (changed)
        Q_EMIT platesChanged();
}

void PrintQueue::setOptions(const SwapOptions& options) {
    if (m_options == options)
        return;
    assignOptions(options);
    noteEdit(false);
}

void PrintQueue::setHoveredPlate(const std::optional<QString>& plate) {
    if (m_hoveredPlate == plate)
        return;
    m_hoveredPlate = plate;
    Q_EMIT hoveredPlateChanged();
}

// --- Production batches -----------------------------------------------------------

void PrintQueue::handOver(const ProductionPlan& plan) {
    if (busy() || m_restoring)
        return;
    if (!m_plates.empty()) {
        setPendingPlan(plan);
        return;
    }
    loadProduction(plan);
}

void PrintQueue::confirmPendingPlan() {
    if (!m_pendingPlan)
        return;
    const ProductionPlan plan = *m_pendingPlan;
    setPendingPlan(std::nullopt);
    loadProduction(plan);
}

void PrintQueue::dropPendingPlan() {
    setPendingPlan(std::nullopt);
}

void PrintQueue::loadProduction(const ProductionPlan& plan) {
    // A restore still appends the saved rows and sets the saved link and
    // settings at its end: a batch loaded meanwhile would be mixed with them.
    if (busy() || m_restoring)
        return;
    if (!plan.machine || plan.runs.empty())
        return;
    for (const ProductionRun& run : plan.runs) {
        if (!validCopies(run.copies)) {
            fail(badCopies);
            return;
        }
    }
    m_host.setBusy(true, QStringLiteral("正在载入排产批次…"));
    auto run = std::make_shared<LoadRun>();
    run->plan = plan;
    run->machine = *plan.machine;
    loadNext(run);
}

void PrintQueue::loadNext(std::shared_ptr<LoadRun> run) {
    try {
        while (run->next < run->plan.runs.size()) {
            const ProductionRun& production = run->plan.runs[run->next];
            const QUuid slice = production.id.slice;
            auto loaded = run->loaded.find(slice);
            if (loaded == run->loaded.end()) {
                // Each slice is read once per load, however many runs name it.
                library()
                    .loadPlates(slice)
                    .then(this,
                          [this, run, slice](QFuture<std::vector<Plate>> plates) {
                              try {
                                  run->loaded[slice] = plates.result();
                              } catch (...) {
                                  fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                                  endTask();
                                  return;
                              }
                              loadNext(run);
                          })
                    .onCanceled(this, [this] { endTask(); });
                return;
            }
            std::optional<Plate> plate = plateNumbered(loaded->second, production.id.plate);
            if (!plate)
                throw PlateError(missingRun);
            plate->copies = static_cast<int>(production.copies);
            // Two runs of one plate would otherwise be two rows of one id.
            const QString id = plate->id();
            if (std::any_of(run->plates.begin(), run->plates.end(),
                            [&](const Plate& queued) { return queued.id() == id; }))
                plate->queueID = QUuid::createUuid();
            run->libraryPlateIDs[slice].insert(plate->sourceID());
            run->plates.push_back(std::move(*plate));
            ++run->next;
        }
    } catch (...) {
        fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
        endTask();
        return;
    }
    replaceQueue(std::move(run->plates), std::move(run->libraryPlateIDs));
    setLink(run->plan.printer, run->plan.id, run->plan.transferBatch);
    assignOptions(kitOptions(run->machine));
    forgetLatestExport();
    m_host.showQueuePage();
    endTask();
}

void PrintQueue::retry(const BatchRecord& batch) {
    if (busy() || m_restoring)
        return;
    // A stored count can be anything; refuse before asking anything.
    for (const QueueDraft::Row& row : batch.remaining()) {
        if (!validCopies(row.copies)) {
            fail(badCopies);
            return;
        }
    }
    if (m_plates.empty()) {
        startRefill(batch);
        return;
    }
    if (!m_question)
        return;
    m_question(refillQuestion).then(this, [this, batch](QFuture<bool> answer) {
        bool replace = false;
        try {
            replace = answer.result();
        } catch (...) {
        }
        if (replace)
            startRefill(batch);
    });
}

void PrintQueue::startRefill(const BatchRecord& batch) {
    // The answer may come after another task started.
    if (busy() || m_restoring)
        return;
    m_host.setBusy(true);
    auto run = std::make_shared<RefillRun>();
    run->batch = batch;
    run->rows = batch.remaining();
    refillNext(run);
}

void PrintQueue::refillNext(std::shared_ptr<RefillRun> run) {
    if (run->next < run->rows.size()) {
        const QueueDraft::Row row = run->rows[run->next];
        library()
            .loadPlates(row.slice)
            .then(this,
                  [this, run, row](QFuture<std::vector<Plate>> loaded) {
                      std::optional<Plate> plate;
                      try {
                          plate = plateNumbered(loaded.result(), row.plate);
                          if (!plate)
                              throw PlateError(missingRefill);
                      } catch (...) {
                          fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                          endTask();
                          return;
                      }
                      plate->queueID = QUuid::createUuid();
                      plate->copies = row.copies;
                      run->libraryPlateIDs[row.slice].insert(plate->sourceID());
                      run->plates.push_back(std::move(*plate));
                      ++run->next;
                      refillNext(run);
                  })
            .onCanceled(this, [this] { endTask(); });
        return;
    }
    const BatchRecord& batch = run->batch;
    replaceQueue(std::move(run->plates), std::move(run->libraryPlateIDs));
    setLink(batch.printer, batch.plan, batch.index);
    const ProductionPlan* plan = nullptr;
    if (batch.plan) {
        for (const ProductionPlan& candidate : m_host.production().book().plans) {
            if (candidate.id == *batch.plan) {
                plan = &candidate;
                break;
            }
        }
    }
    if (plan && plan->machine)
        assignOptions(kitOptions(*plan->machine));
    else if (batch.options)
        assignOptions(*batch.options);
    m_host.showQueuePage();
    forgetLatestExport();
    endTask();
}

SwapOptions PrintQueue::kitOptions(const MachinePreset& preset) const {
    return SwapOptions(preset.profile, preset.finalSwap, std::nullopt,
                       preset.wait > 0 ? std::optional<int>(preset.wait) : std::nullopt,
                       m_options.skipsHeadDetection());
}

// --- State ----------------------------------------------------------------------

void PrintQueue::keepPreviewsWithinBudget(std::vector<Plate>& incoming,
                                          const std::vector<Plate>& kept) const {
    // Rows of one plate share their picture's bytes: each is counted once.
    std::unordered_set<const char*> counted;
    qint64 bytes = 0;
    const auto count = [&](const Plate& plate) {
        if (plate.preview && !plate.preview->isEmpty() && counted.insert(plate.preview->constData()).second)
            bytes += plate.preview->size();
    };
    for (const Plate& plate : kept)
        count(plate);
    for (Plate& plate : incoming) {
        if (!plate.preview || plate.preview->isEmpty() || counted.count(plate.preview->constData()))
            continue;
        if (bytes + plate.preview->size() > previewBudget)
            plate.preview.reset();
        else
            count(plate);
    }
}

void PrintQueue::appendRow(Plate plate) {
    std::vector<Plate> incoming{std::move(plate)};
    keepPreviewsWithinBudget(incoming, m_plates);
    plate = std::move(incoming.front());
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_plates.push_back(std::move(plate));
    endInsertRows();
    Q_EMIT platesChanged();
}

void PrintQueue::uniteLibraryPlateIDs(const QUuid& slice, const std::vector<Plate>& plates) {
    const auto [entry, created] = m_libraryPlateIDs.try_emplace(slice);
    const std::size_t before = entry->second.size();
    for (const Plate& plate : plates)
        entry->second.insert(plate.sourceID());
    if (created || entry->second.size() != before)
        Q_EMIT libraryPlateIDsChanged();
}

void PrintQueue::replaceQueue(std::vector<Plate> plates, std::map<QUuid, std::set<QString>> libraryPlateIDs) {
    keepPreviewsWithinBudget(plates, {});
    beginResetModel();
    m_plates = std::move(plates);
    endResetModel();
    Q_EMIT platesChanged();
    if (m_libraryPlateIDs != libraryPlateIDs) {
        m_libraryPlateIDs = std::move(libraryPlateIDs);
        Q_EMIT libraryPlateIDsChanged();
    }
}

void PrintQueue::setLink(const std::optional<QString>& printer, const std::optional<QUuid>& planID,
                         const std::optional<int>& batchIndex) {
    if (m_queuePrinter != printer) {
        m_queuePrinter = printer;
        Q_EMIT queuePrinterChanged();
    }
    if (m_planID != planID) {
        m_planID = planID;
        Q_EMIT planIDChanged();
    }
    if (m_batchIndex != batchIndex) {
        m_batchIndex = batchIndex;
        Q_EMIT batchIndexChanged();
    }
}

void PrintQueue::assignOptions(const SwapOptions& options) {
    if (m_options == options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
}

void PrintQueue::setAddingLibraryItem(const std::optional<QUuid>& slice) {
    if (m_addingLibraryItem == slice)
        return;
    m_addingLibraryItem = slice;
    Q_EMIT addingLibraryItemChanged();
}

void PrintQueue::setPendingPlan(const std::optional<ProductionPlan>& plan) {
    if (m_pendingPlan == plan)
        return;
    m_pendingPlan = plan;
    Q_EMIT pendingPlanChanged();
}

void PrintQueue::setDraftReady(bool ready) {
    if (m_draftReady == ready)
        return;
    m_draftReady = ready;
    Q_EMIT draftReadyChanged();
}

void PrintQueue::forgetLatestExport() {
    m_host.setLatestExport(std::nullopt);
}

// --- Saving -----------------------------------------------------------------------

void PrintQueue::noteEdit(bool detaches) {
    if (!m_restoring)
        return;
    m_editedDuringRestore = true;
    if (detaches)
        m_detachedDuringRestore = true;
}

void PrintQueue::scheduleDraftCheck() {
    if (!m_draftTimer.isActive())
        m_draftTimer.start();
}

void PrintQueue::checkDraft() {
    // A restore sees the queue afresh when it ends (finishRestore): reading
    // the whole queue after each row it adds would make it quadratic.
    if (m_restoring)
        return;
    QueueDraft current = draft();
    if (current == m_seenDraft)
        return;
    m_seenDraft = std::move(current);
    // Values seen before the restore ended are passed over.
    if (m_draftReady)
        saveDraft(m_seenDraft);
}

void PrintQueue::saveDraft(const QueueDraft& draft) {
    QByteArray bytes;
    try {
        bytes = Json::encodeDocument(draft, QJsonDocument::Compact);
    } catch (...) {
        fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
        return;
    }
    // A write can stall for long on a busy disk (the file is synced), so it
    // runs on the writer's thread; the main thread only hears the outcome.
    const quint64 number = ++*m_newestWrite;
    auto newest = m_newestWrite;
    m_writer
        .run([path = draftPath(), bytes, number, newest, held = m_draftHeld] {
            if (number != newest->load())
                return DraftWrite::Skipped;
            // Where no file is, nothing unseen can be lost.
            if (held->load() && FileHelpers::entryExists(path))
                return DraftWrite::Held;
            // The live data folder exists once the account is prepared; a
            // missing one is a failure to report, never something to create.
            try {
                FileHelpers::writeAtomically(path, bytes);
            } catch (const Durable::Unconfirmed&) {
                // The draft stands on the disk, only unconfirmed: nothing
                // unseen is left to hold.
                held->store(false);
                throw;
            }
            held->store(false);
            return DraftWrite::Written;
        })
        .then(this, [this](QFuture<DraftWrite> written) {
            try {
                const DraftWrite outcome = written.result();
                if (outcome == DraftWrite::Written) {
                    Q_EMIT draftSaved();
                } else if (outcome == DraftWrite::Held && !m_heldSaid) {
                    m_heldSaid = true;
                    fail(QStringLiteral("切片库未能读取，queue.json 保持原样；在重新打开窗口、读取它之前，"
                                        "队列的改动不会保存。"));
                }
            } catch (...) {
                fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
            }
        });
}

void PrintQueue::holdDraft(bool held, bool said) {
    m_draftHeld->store(held);
    m_heldSaid = said;
}

QFuture<void> PrintQueue::draftWrites() {
    return m_writer.run([] {});
}

#include "moc_printqueue.cpp"
