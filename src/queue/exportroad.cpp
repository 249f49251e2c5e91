/*
 * Writes the print queue into one file the operator chooses, keeps an archive copy, enters a batch
 * record in the production book, and later opens or reveals the file. One job with one UUID goes
 * from chooseDestination through choose, startExport and finishExport to presentReceipt; that UUID
 * names the archive copy, the record and the receipt. Composing and copying run on the pool, while
 * the book and the host are touched from continuations bound to the road. The host's busy flag and
 * m_choosing keep a second export out. Export failures are told through the host's alert, not
 * through the returned future. A file chooser has to be set first, since the standard hooks bring
 * none.
 */
#include "queue/exportroad.h"
#include "data/serialexecutor.h"

#include "account/appsession.h"
#include "composer/durable.h"
#include "composer/exporter.h"
#include "composer/failure.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "composer/utf8.h"
#include "data/accountfiles.h"
#include "data/batchrecord.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionmodel.h"
#include "data/referencedate.h"
#include "data/usertext.h"
#include "queue/outputapplication.h"
#include "queue/printqueue.h"
#include "queue/queuehost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

const QString composing = QStringLiteral("正在合成并校验文件…");
const QString logFailure = QStringLiteral("文件已打开，写入切片日志失败。\n");
const QString unknownText = QStringLiteral("未知错误。");

// Gives callers a future that is already finished, so an early return can be chained like a real
// run.
QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A change of the book that waits for another change still being written
// instead of being refused for it. Refusals for any other reason (the book
// not loaded) and write errors reach the future unchanged.
void changeWhenFree(ProductionModel& model, QObject* context, const QString& user,
                    const ProductionModel::Mutation& mutate, const std::shared_ptr<QPromise<void>>& promise) {
    // A book that is not ready goes straight on to change(), whose refusal then reaches the
    // promise; waiting for it here could last for good.
    if (model.ready() && model.saving()) {
        // The handle sits in a shared pointer because the lambda needs it before connect() has
        // returned it. If the context goes while waiting, the lambda and its promise go too, and
        // Qt cancels the future.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&model, &ProductionModel::savingChanged, context,
                                       [&model, context, user, mutate, promise, connection] {
                                           // The signal also comes when saving starts, and another
                                           // waiter may have begun its own change first. In both
                                           // cases this one stays connected for the next signal.
                                           if (model.saving())
                                               return;
                                           // Disconnected before trying again, or a later signal
                                           // would apply the same mutation twice.
                                           QObject::disconnect(*connection);
                                           changeWhenFree(model, context, user, mutate, promise);
                                       });
        return;
    }
    // The continuation takes the future rather than its result, so it also runs after a failure
    // and can pass the exception on.
    model.change(user, mutate).then(context, [promise](const QFuture<void>& done) {
        if (const std::exception_ptr failure = Failure::of(done))
            promise->setException(failure);
        promise->finish();
    });
}

// Starts the promise once, here; the overload above may run several times for one change and must
// not start it again.
QFuture<void> changeWhenFree(ProductionModel& model, QObject* context, const QString& user,
                             const ProductionModel::Mutation& mutate) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    changeWhenFree(model, context, user, mutate, promise);
    return future;
}

} // namespace

// Tells a library plate by the folder that holds its file: a folder named by a UUID yields that
// UUID, one named "Downloads" yields none. Plates that are not local files have no slice either.
std::optional<QUuid> librarySlice(const Plate& plate) {
    if (!plate.source.isLocalFile())
        return std::nullopt;
    const QString folder = QFileInfo(plate.source.toLocalFile()).dir().dirName();
    const QUuid slice = QUuid::fromString(folder);
    // fromString() gives the null UUID for text it cannot parse, so null means the file lies
    // outside the library.
    if (slice.isNull())
        return std::nullopt;
    return slice;
}

// For a batch whose UUID text begins with 1b4e28ba, 6 plates and a slice "cube" this gives
// "1b4e28ba-6盘 - cube.gcode.3mf".
QString proposedName(const QUuid& batch, qint64 plates, const QString& slice) {
    const QString head =
        Json::uuidText(batch).left(8) + QLatin1Char('-') + QString::number(plates) + QStringLiteral("盘 - ");
    const QString tail = QStringLiteral(".gcode.3mf");
    // Only the slice's name gives way: the tag and the count are what the
    // batch tracking and the operator look for.
    const qsizetype room = UserText::fileNameBytes - UserText::utf8Size(head) - UserText::utf8Size(tail);
    // The room is counted in UTF-8 bytes, not characters. With a count of 6 the head takes 16
    // bytes (盘 alone is 3) and the tail 10, which leaves the slice the limit less 26.
    return head + UserText::fittedToBytes(slice, room) + tail;
}

// One row for each library plate, in queue order and without merging repeats. Plates from
// elsewhere are left out, so a record can have fewer rows than the file has plates.
std::vector<QueueDraft::Row> batchRows(const std::vector<Plate>& plates) {
    std::vector<QueueDraft::Row> rows;
    for (const Plate& plate : plates) {
        if (const std::optional<QUuid> slice = librarySlice(plate))
            rows.emplace_back(*slice, plate.number, plate.copies);
    }
    return rows;
}

// One export on its way: what was read before and after the save panel.
struct ExportRoad::Export {
    // Made before the panel opens, because the proposed file name already carries its beginning.
    QUuid id;
    ExportRoad::QueueState queue; // options and plan link as read before the panel
    QString swapTemplate;
    std::optional<ProductionPlan> plan;
    QUrl destination;
    // Settles the future handed out by chooseDestination. Each way an export can end has to finish
    // it; if the last holder of the job drops it unfinished, Qt cancels the future.
    std::shared_ptr<QPromise<void>> done = std::make_shared<QPromise<void>>();
};

// The hooks keep plain pointers to the host and its queue, so they must not outlive them.
// chooseFile stays unset here and comes through setFileChooser.
ExportRoad::Hooks ExportRoad::standardHooks(QueueHost& host) {
    Hooks hooks;
    PrintQueue* queue = &host.queue();
    hooks.readQueue = [queue] {
        // The values are matched to the fields of QueueState by position, so a change in the order
        // of either has to be made in both.
        return QueueState{queue->plates(),     queue->options(),      queue->planID(),
                          queue->batchIndex(), queue->queuePrinter(), queue->unreadSentence()};
    };
    hooks.ask = [queue](const PrintQueue::Query& query) { return queue->ask(query); };
    hooks.swapTemplate = &ExportRoad::resourceTemplate;
    hooks.compose = &Converter::exportFile;
    hooks.now = [&host] { return host.now(); };
    hooks.open = &OutputApplication::open;
    hooks.openFolder = &OutputApplication::openFolder;
    return hooks;
}

// Gives nothing both when the resource cannot be opened and when its bytes are not valid UTF-8;
// chooseDestination reports either as a missing template.
std::optional<QString> ExportRoad::resourceTemplate(Profile profile) {
    QFile file(QStringLiteral(":/templates/") + Profiles::rawValue(profile) + QStringLiteral(".gcode"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (!Utf8::isValid(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Runs on a pool thread and touches no member of the road. It reports failure by throwing, which
// startExport turns into a message without giving up the exported file.
QString ExportRoad::archiveCopy(const QString& exported, const QString& current, const QUuid& id) {
    const QString folder = current + QStringLiteral("/outputs");
    // Asked before makeFolders, after which the folder is there in any case and nothing would tell
    // a new one from an old one.
    const bool made = !FileHelpers::isThere(folder, QStringLiteral("无法保存归档副本 %1").arg(folder));
    FileHelpers::makeFolders(folder);
    // The copy is kept only once a power cut cannot take it back: a new
    // "outputs" is named in "Current" on the disk before anything in it.
    if (made && !Durable::syncFolder(QFile::encodeName(current).constData())) {
        // Kept at once, since the calls that build the message may change errno.
        const int error = errno;
        throw SystemError::said(
            QStringLiteral("无法将文件写入磁盘：%1（%2）。").arg(current, SystemError::reason(error)), error);
    }
    const QString archived = folder + QLatin1Char('/') + Json::uuidText(id) + QStringLiteral(".3mf");
    // A hidden copy checked for its full size and on the disk, then one
    // rename: a copy cut short never appears under the batch's name.
    Converter::publish(exported, QUrl::fromLocalFile(archived));
    return archived;
}

// Undoes archiveCopy for a batch that got no record, so the path has to be built just as it is
// there.
void ExportRoad::dropArchiveCopy(const QString& current, const QUuid& id) {
    const QString folder = current + QStringLiteral("/outputs");
    const QString archived = folder + QLatin1Char('/') + Json::uuidText(id) + QStringLiteral(".3mf");
    if (::unlink(QFile::encodeName(archived).constData()) != 0) {
        const int error = errno;
        // A copy that is already gone is the result wanted, not a failure.
        if (SystemError::isGone(error))
            return;
        throw SystemError::failure(QStringLiteral("无法删除没有批次记录的归档副本 %1").arg(archived), error);
    }
    // A removal that a power cut takes back leaves the copy as it was, no
    // worse: the sync is asked for, not required.
    Durable::syncFolder(QFile::encodeName(folder).constData());
}

ExportRoad::ExportRoad(QueueHost& host, Hooks hooks, QObject* parent)
    : QObject(parent ? parent : &host)
    , m_host(host)
    , m_hooks(std::move(hooks)) {}

ExportRoad::~ExportRoad() {
    // Pool tasks hold their own share of this flag and can still read it once the road is gone. A
    // task that is composing completes its file but then makes no archive copy.
    m_alive->store(false);
}

void ExportRoad::setFileChooser(FileChooser chooser) {
    m_hooks.chooseFile = std::move(chooser);
}

bool ExportRoad::canExport() const {
    return !m_host.busy() && !m_hooks.readQueue().plates.empty();
}

// Checks everything that can be refused before the operator is asked for a name. The returned
// future finishes when the export has ended, whether it was written, cancelled or refused.
QFuture<void> ExportRoad::chooseDestination() {
    if (m_host.busy() || m_choosing)
        return finished();
    auto job = std::make_shared<Export>();
    job->queue = m_hooks.readQueue();
    if (job->queue.plates.empty())
        return finished();
    const Plate first = job->queue.plates.front();
    const SwapOptions& options = job->queue.options;

    const std::optional<QString> swapTemplate =
        m_hooks.swapTemplate ? m_hooks.swapTemplate(options.profile) : std::nullopt;
    if (!swapTemplate) {
        m_host.reportError(QStringLiteral("找不到 ") + Profiles::title(options.profile) +
                           QStringLiteral(" 换盘模板。"));
        return finished();
    }
    job->swapTemplate = *swapTemplate;
    job->id = QUuid::createUuid();

    // Counts copies, not rows: rows of 2, 3 and 1 copies make 6, the number used in the file name
    // and held against the machine's capacity.
    qint64 total = 0;
    for (const Plate& plate : job->queue.plates)
        total += plate.copies;
    // The plan is copied, so later changes of the book do not reach this export. When the book no
    // longer has it, the machine check is skipped and the record keeps the plan's id but gets no
    // printer or material cost from it.
    if (job->queue.planID) {
        for (const ProductionPlan& plan : m_host.production().book().plans) {
            if (plan.id == *job->queue.planID) {
                job->plan = plan;
                break;
            }
        }
    }
    if (job->plan && job->plan->machine) {
        const MachinePreset& machine = *job->plan->machine;
        // With 6 plates in all, a capacity of 5 is refused; a capacity of 8 passes only if the
        // profile and the final swap agree as well.
        if (machine.capacity < total || machine.profile != options.profile ||
            machine.finalSwap != options.finalSwap) {
            m_host.reportError(QStringLiteral("队列设置与排产指定的机器不一致，请重新载入批次。"));
            return finished();
        }
    }

    const QString proposed = proposedName(job->id, total, first.filename());
    QFuture<void> future = job->done->future();
    // Started only now: the returns above hand out finished() instead and drop the job.
    job->done->start();
    if (job->queue.unread.isEmpty()) {
        choose(job, proposed);
        return future;
    }
    // Plates that cannot be read now would be left out of the file without
    // a word: the operator decides first, and "取消" writes nothing.
    if (!m_hooks.ask) {
        // With no way to ask, the export ends as if the operator had cancelled, rather than
        // leaving plates out unasked.
        job->done->finish();
        return future;
    }
    // Holds off a second export while the question is open, when the host is not busy yet. Both
    // outcomes below clear it, and choose() sets it again for the panel.
    m_choosing = true;
    QPointer<ExportRoad> self(this);
    m_hooks
        .ask({unreadQuestion, job->queue.unread + QStringLiteral("\n未能读取的盘不会在导出的文件中。"),
              QStringLiteral("导出")})
        // The road may go with the window while the question is open: the
        // export then ends unanswered, as a panel that goes does.
        .then(QCoreApplication::instance(),
              [self, job, proposed](QFuture<bool> answer) {
                  // Taking the future lets a failed question arrive here, where result() throws
                  // and the answer stays no.
                  bool others = false;
                  try {
                      others = answer.result();
                  } catch (...) {
                  }
                  if (!self) {
                      job->done->finish();
                      return;
                  }
                  self->m_choosing = false;
                  // Other work may have started while the question stood open, so the busy check
                  // made at the start is repeated.
                  if (!others || self->m_host.busy()) {
                      job->done->finish();
                      return;
                  }
                  self->choose(job, proposed);
              })
        .onCanceled(QCoreApplication::instance(), [self, job] {
            // A cancelled question does not reach the continuation above, so the flag and the job
            // are settled here as well.
            if (self)
                self->m_choosing = false;
            job->done->finish();
        });
    return future;
}

void ExportRoad::choose(const std::shared_ptr<Export>& job, const QString& proposed) {
    if (!m_hooks.chooseFile) {
        job->done->finish();
        return;
    }
    // Set before the chooser is called: one that answers within the call would otherwise clear the
    // flag first and leave it set afterwards.
    m_choosing = true;
    QPointer<ExportRoad> self(this);
    m_hooks.chooseFile(proposed, [self, job](std::optional<QUrl> chosen) {
        if (!self) {
            job->done->finish();
            return;
        }
        self->m_choosing = false;
        // No answer and an empty URL both count as cancelled, and so does a host that became busy
        // while the panel was open.
        if (!chosen || chosen->isEmpty() || self->m_host.busy()) {
            job->done->finish();
            return;
        }
        // The file system would refuse the name only at the very end, and
        // its refusal reads like a full disk or a locked folder.
        if (UserText::tooLongForFileName(QFileInfo(chosen->toLocalFile()).fileName())) {
            self->m_host.reportError(UserText::fileNameTooLong());
            job->done->finish();
            return;
        }
        job->destination = *chosen;
        self->startExport(job);
    });
}

void ExportRoad::startExport(const std::shared_ptr<Export>& job) {
    // The plates are read once, here, after the panel: the rows, the items
    // and the file all describe the same queue.
    job->queue.plates = m_hooks.readQueue().plates;
    // The queue may have been emptied while the panel was open; the job then ends before anything
    // is written.
    if (job->queue.plates.empty()) {
        job->done->finish();
        return;
    }
    // Cleared first, so a failed export does not leave the previous file standing as the latest
    // one.
    m_host.setLatestExport(std::nullopt);
    m_host.setBusy(true, composing);

    struct Outcome {
        std::optional<QString> failure;
        std::optional<QString> archiveFailure;
    };
    const QString current = m_host.liveFolder();
    // The task captures copies and no pointer to the road. It catches what composing and copying
    // throw, so the continuation gets an Outcome in either case.
    runOnPool([compose = m_hooks.compose, alive = m_alive, job, current] {
        Outcome outcome;
        try {
            compose(job->queue.plates, job->queue.options, job->swapTemplate, job->destination);
        } catch (...) {
            outcome.failure = Failure::text(std::current_exception(), unknownText);
            return outcome;
        }
        // With the road gone no record will be made, and a copy would have nothing to name it.
        if (!alive->load())
            return outcome;
        try {
            archiveCopy(job->destination.toLocalFile(), current, job->id);
        } catch (...) {
            outcome.archiveFailure = Failure::text(std::current_exception(), unknownText);
        }
        return outcome;
    }).then(this, [this, job](const Outcome& outcome) {
        finishExport(job, outcome.failure, outcome.archiveFailure);
    });
}

void ExportRoad::finishExport(const std::shared_ptr<Export>& job, std::optional<QString> failure,
                              std::optional<QString> archiveFailure) {
    // Without a file there is nothing to record: no receipt and no batch, only the alert.
    if (failure) {
        m_host.setBusy(false);
        m_host.reportError(*failure);
        job->done->finish();
        return;
    }
    m_host.setLatestExport(job->destination);

    const QueueState& queue = job->queue;
    BatchRecord record;
    record.id = job->id;
    record.plan = queue.planID;
    record.index = queue.batchIndex;
    record.created = ReferenceDate::fromDateTime(m_hooks.now());
    record.printer = queue.printer;
    record.name = QFileInfo(job->destination.toLocalFile()).fileName();
    record.rows = batchRows(queue.plates);
    record.state = BatchState::exported;
    // From here on the file exists, so problems are gathered and shown together at the end instead
    // of stopping the export.
    QStringList errors;
    if (archiveFailure)
        errors << QStringLiteral("成品已导出，保存可迁移副本失败：") + *archiveFailure;
    else
        record.archived = true;
    // Needs record.rows filled in already, as the material is estimated from them.
    if (job->plan) {
        record.deviceID = job->plan->printerID;
        record.materialCost = m_host.production().book().estimatedMaterial(record.rows, *job->plan);
    }
    record.options = queue.options;

    // `busy` stays set until the record is in the book: a second export
    // meanwhile would find the book saving and lose its record.
    const bool archived = record.archived.has_value();
    // The mutation holds its own copy of the record, because it may run only after another change
    // has been written.
    changeWhenFree(m_host.production(), this, m_host.user(), [record](ProductionBook& book) {
        if (!book.batches)
            book.batches.emplace();
        book.batches->push_back(record);
    }).then(this, [this, job, errors, archived](const QFuture<void>& stored) mutable {
        const std::exception_ptr failure = Failure::of(stored);
        if (failure)
            errors << QStringLiteral("文件已导出，但批次记录未保存：") + Failure::text(failure, unknownText);
        // The archived copy is there for the record to name it. A record
        // that may stand after all (a write the disk did not confirm is held
        // by the book) keeps its copy; without one, nothing would ever name
        // it: it goes. The exported file stays, whatever happened here.
        const auto& batches = m_host.production().book().batches;
        const QUuid id = job->id;
        const bool named = batches && std::any_of(batches->begin(), batches->end(),
                                                  [id](const BatchRecord& batch) { return batch.id == id; });
        // The copy is removed only if storing failed, a copy was made and the book does not list
        // the batch. In the other cases the receipt follows at once.
        if (!failure || !archived || named) {
            presentReceipt(job, errors);
            return;
        }
        // Deletes and syncs off the main thread; busy stays set until the receipt is presented
        // after it.
        runOnPool([current = m_host.liveFolder(), id, alive = m_alive]() -> std::optional<QString> {
            if (!alive->load())
                return std::nullopt;
            try {
                dropArchiveCopy(current, id);
            } catch (...) {
                return Failure::text(std::current_exception(), unknownText);
            }
            return std::nullopt;
        }).then(this, [this, job, errors](const std::optional<QString>& left) mutable {
            if (left)
                errors << *left;
            presentReceipt(job, errors);
        });
    });
}

void ExportRoad::presentReceipt(const std::shared_ptr<Export>& job, const QStringList& errors) {
    m_host.setBusy(false);

    std::vector<ExportReceipt::Item> items;
    // Positions count queue rows from 1; a row with several copies is still one item.
    int position = 0;
    for (const Plate& plate : job->queue.plates)
        items.emplace_back(++position, plate.filename(), plate.number, plate.copies, plate.preview);
    // Counted before the items are moved into the receipt, which leaves the vector here without
    // them.
    const int swaps = ExportReceipt::swapCount(items, job->queue.options.finalSwap);
    ExportReceipt receipt(job->id, job->destination.toLocalFile(), ReferenceDate::fromDateTime(m_hooks.now()),
                          Profiles::title(job->queue.options.profile), swaps, std::move(items));
    // The error alert goes first; the prompt follows once it closes.
    if (!errors.isEmpty())
        m_host.reportError(errors.join(QLatin1Char('\n')));
    m_host.setReceipt(receipt);
    m_host.setShowExportPrompt(true);
    job->done->finish();
}

// Opens the file, logs the opening in the history, then marks the batch as opened. A failed step
// is reported and ends the chain, and the future finishes without an exception.
QFuture<void> ExportRoad::openExport(const ExportReceipt& receipt) {
    const std::optional<DesktopSession>& ticket = m_host.account().ticket();
    if (!ticket)
        return finished();
    // Copied, so that the history entry and the change of the book go under the same user even if
    // the session changes in between.
    const QString user = ticket->user;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    m_hooks.open(receipt.url()).then(this, [this, receipt, user, done](const QFuture<void>& opened) {
        if (const std::exception_ptr failure = Failure::of(opened)) {
            m_host.reportError(Failure::text(failure, unknownText));
            done->finish();
            return;
        }
        m_host.history()
            .recordOpen(receipt, user, m_hooks.now())
            .then(this, [this, receipt, user, done](const QFuture<void>& logged) {
                if (const std::exception_ptr failure = Failure::of(logged)) {
                    m_host.reportError(logFailure + Failure::text(failure, unknownText));
                    done->finish();
                    return;
                }
                const QUuid id = receipt.id;
                changeWhenFree(m_host.production(), this, user, [id](ProductionBook& book) {
                    if (!book.batches)
                        return;
                    for (BatchRecord& batch : *book.batches) {
                        if (batch.id != id)
                            continue;
                        // Only an exported batch moves to opened. One in another state keeps it,
                        // so opening the file again does not set a batch back.
                        if (batch.state == BatchState::exported)
                            batch.state = BatchState::opened;
                        return;
                    }
                }).then(this, [this, done](const QFuture<void>& marked) {
                    if (const std::exception_ptr failure = Failure::of(marked))
                        m_host.reportError(logFailure + Failure::text(failure, unknownText));
                    done->finish();
                });
            });
    });
    return future;
}

// Asks the desktop's file manager to select the file, and opens the folder when there is no
// session bus or the call fails.
QFuture<void> ExportRoad::reveal(const QUrl& file) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    // Shared by both fallbacks. It finishes the promise on each of its paths, so a caller that
    // runs it must not finish it too.
    const auto openFolder = [this, folder, done] {
        const QString unopened = QStringLiteral("无法打开成品所在的文件夹「") + folder +
                                 QStringLiteral("」，请在文件管理器中自行打开。");
        if (!m_hooks.openFolder) {
            m_host.reportError(unopened);
            done->finish();
            return;
        }
        m_hooks.openFolder(QUrl::fromLocalFile(folder))
            .then(this, [this, unopened, done](const QFuture<void>& opened) {
                // GIO's own reason is English and names no folder.
                if (Failure::of(opened))
                    m_host.reportError(unopened);
                done->finish();
            });
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return future;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so spaces and Chinese characters in the path have to be
    // percent-encoded.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // The call does not block the window. No reply within 5000 ms counts as an error and leads to
    // the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder, done] {
        // No file manager on the bus that can select a file: the folder.
        if (watcher->isError())
            openFolder();
        else
            done->finish();
        // Deleted later because the watcher is still sending its own signal here.
        watcher->deleteLater();
    });
    return future;
}

#include "moc_exportroad.cpp"
