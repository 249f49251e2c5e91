/*
 * Reads one account's print receipts, completes their previews, decodes the images away from the
 * main thread and serves the result as a flat list model. A reload is a chain of continuations run
 * with the model as context: list the log, look for missing previews in the batch book and the
 * slice library, then publish, which swaps images and rows together and ends the reload. Marking a
 * receipt as printed enters that chain at publish, while opening settles on a file first and then
 * hands it to the configured opener. Failures meet in one shared error text, and the unread flag
 * decides whether it replaces the empty state or stands below the list.
 */
#include "printlog/printhistorymodel.h"
#include "data/serialexecutor.h"

#include "composer/durable.h"
#include "composer/failure.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/referencedate.h"
#include "data/slicecatalogstore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTimeZone>

#include <map>
#include <utility>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString unsetApplication = QStringLiteral("无法打开成品，请在换盘设置中选择应用。");
const QString notAPrint = QStringLiteral("这条记录指向的不是 3MF 成品文件。");

// A decoded preview may take at most this much memory; a preview is a small
// thumbnail, anything larger is no preview of ours.
constexpr int previewAllocationLimitMegabytes = 32;

// An already completed future, which lets open() leave early after setting an error and still give
// its caller something to wait on.
QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// What a path names, without following a link at its end. Nothing only
// when the system says so; a path that could not be looked at is Unknown,
// with the errno in `error`.
enum class Entry { Nothing, File, Folder, Other, Unknown };

Entry entryAt(const QString& path, int* error = nullptr) {
    const FileHelpers::Presence presence = FileHelpers::look(path);
    if (error)
        *error = presence.error;
    // Missing and unknown are settled first, since the mode describes the path only after a
    // successful look.
    if (presence.missing())
        return Entry::Nothing;
    if (presence.unknown())
        return Entry::Unknown;
    if (S_ISREG(presence.mode))
        return Entry::File;
    if (S_ISDIR(presence.mode))
        return Entry::Folder;
    // With a link at the end of the path not followed, a link lands here beside devices and
    // sockets, so fileToOpen does not hand it over.
    return Entry::Other;
}

// Scales while decoding, and only downwards: the box is 264 x 164, so a 512 x 512 image comes out
// as 164 x 164 and a 100 x 60 one keeps its size. Data that cannot be read gives a null image.
QImage decodePreview(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(previewAllocationLimitMegabytes);
    const QSize box(PrintHistoryModel::previewWidth * 2, PrintHistoryModel::previewHeight * 2);
    // The size is asked for ahead of the pixels. A format that does not tell it gives an invalid
    // size, and the image is then read unscaled, still under the allocation limit.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

// One item without a preview is enough. An empty list lacks nothing, so reload publishes it
// without reading the book.
bool lacksPreview(const std::vector<ExportReceipt>& receipts) {
    for (const ExportReceipt& receipt : receipts) {
        for (const ExportReceipt::Item& item : receipt.items) {
            if (!item.preview)
                return true;
        }
    }
    return false;
}

} // namespace

// Starts no reading. Until reload() is called and ends, the model has no rows and loading() stays
// true.
PrintHistoryModel::PrintHistoryModel(QString user, Services services, QObject* parent)
    : QAbstractListModel(parent)
    , m_user(std::move(user))
    , m_services(std::move(services)) {}

int PrintHistoryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children in a flat list.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant PrintHistoryModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // checkIndex has confirmed that the row lies within m_records, so the cast cannot meet a
    // negative number.
    const ExportReceipt& receipt = m_records[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return receipt.filename();
    case Qt::ToolTipRole:
        return receipt.path;
    case SummaryRole:
        return summary(receipt);
    case TimesRole:
        return times(receipt);
    case PrintedRole:
        return receipt.printedAt.has_value();
    case IdRole:
        return receipt.id;
    default:
        return {};
    }
}

QFuture<void> PrintHistoryModel::reload() {
    if (m_reload)
        return m_reload->future();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Stored before the log is asked, so a second call made while the answer is pending finds this
    // promise and shares it.
    m_reload = done;
    // The continuation takes the future, not its value: with a value parameter Qt would skip it on
    // failure, and the reload would never end.
    history().list(m_user, now()).then(this, [this, done](QFuture<Receipts> listed) {
        if (const auto error = Failure::of(listed)) {
            setUnread(true);
            setError(Failure::text(error));
            endReload(done);
            return;
        }
        Receipts list = listed.result();
        // The book and the library are consulted only for a missing preview.
        if (!lacksPreview(list)) {
            publish(std::move(list), [this, done] { endReload(done); });
            return;
        }
        production().read(m_user).then(this, [this, done, list](QFuture<ProductionBook> read) {
            if (const auto error = Failure::of(read)) {
                setUnread(true);
                setError(Failure::text(error));
                endReload(done);
                return;
            }
            const ProductionBook book = read.result();
            // A book without batches is no failure; the receipts are shown with the previews they
            // already have.
            if (!book.batches) {
                publish(list, [this, done] { endReload(done); });
                return;
            }
            fillPreviews(list, *book.batches, done);
        });
    });
    return done->future();
}

// Works in two passes: it first collects the items that lack a preview, then loads each slice they
// name once. The last load to come back applies the plates and publishes, so three items drawn
// from two slices cost two loads and one publish.
void PrintHistoryModel::fillPreviews(Receipts list, const std::vector<BatchRecord>& batches,
                                     const Done& done) {
    // An item takes the preview of the plate its batch row names, matched by
    // position and confirmed by plate number.
    struct Wanted {
        // Positions in the list instead of pointers; they still fit after the list has moved into
        // Fill.
        std::size_t receipt;
        std::size_t item;
        QUuid slice;
        int plate;
    };
    std::vector<Wanted> wanted;
    std::vector<QUuid> slices;
    for (std::size_t r = 0; r < list.size(); ++r) {
        // A receipt and its batch share the same id. A receipt without a batch keeps its gaps.
        const auto batch = std::find_if(batches.begin(), batches.end(),
                                        [&](const BatchRecord& record) { return record.id == list[r].id; });
        if (batch == batches.end())
            continue;
        for (std::size_t j = 0; j < list[r].items.size(); ++j) {
            const ExportReceipt::Item& item = list[r].items[j];
            // A receipt may hold more items than the batch has rows, and the plates at one
            // position may differ. An item for plate 3 facing a row for plate 4 stays without a
            // preview instead of getting the wrong picture.
            if (item.preview || j >= batch->rows.size() || batch->rows[j].plate != item.plate)
                continue;
            const QueueDraft::Row& row = batch->rows[j];
            wanted.push_back({r, j, row.slice, row.plate});
            // Kept free of duplicates, because the number of slices is also the number of loads
            // waited for.
            if (std::find(slices.begin(), slices.end(), row.slice) == slices.end())
                slices.push_back(row.slice);
        }
    }
    // With nothing to load no continuation would ever run, so the reload has to be ended from
    // here.
    if (wanted.empty()) {
        publish(std::move(list), [this, done] { endReload(done); });
        return;
    }

    struct Fill {
        Receipts list;
        std::vector<Wanted> wanted;
        std::map<QUuid, std::vector<Plate>> plates;
        // Loads not yet back. A plain counter is enough, because the continuations all run in the
        // model's thread.
        std::size_t pending;
    };
    auto fill = std::make_shared<Fill>(Fill{std::move(list), std::move(wanted), {}, slices.size()});
    SliceCatalogStore& store = library();
    for (const QUuid& slice : slices) {
        store.loadPlates(slice).then(this, [this, done, fill, slice](QFuture<std::vector<Plate>> loaded) {
            // A slice gone from the library, or its file, leaves the
            // placeholder; it is nothing the operator must be told.
            if (!Failure::of(loaded))
                fill->plates[slice] = loaded.result();
            // Failed loads count down too; otherwise one lost slice would keep the reload open for
            // good.
            if (--fill->pending > 0)
                return;
            for (const Wanted& want : fill->wanted) {
                // For a slice whose load failed this makes an empty entry, so the search below
                // finds no plate and the item is left as it was.
                const std::vector<Plate>& plates = fill->plates[want.slice];
                const auto plate = std::find_if(plates.begin(), plates.end(), [&](const Plate& plate) {
                    return plate.number == want.plate;
                });
                if (plate != plates.end())
                    fill->list[want.receipt].items[want.item].preview = plate->preview;
            }
            publish(std::move(fill->list), [this, done] { endReload(done); });
        });
    }
}

// Only bytes without a decoded image go to the pool: for previews A, A, B with A already known,
// just B is decoded. The new hash starts empty and takes what this list uses, so images that no
// receipt shows any more are dropped with the old hash.
void PrintHistoryModel::publish(Receipts list, std::function<void()> then) {
    QList<QByteArray> pending;
    QHash<QByteArray, QImage> previews;
    for (const ExportReceipt& receipt : list) {
        for (const ExportReceipt::Item& item : receipt.items) {
            if (!item.preview || previews.contains(*item.preview))
                continue;
            const auto known = m_previews.constFind(*item.preview);
            // The key already held is inserted again, so the hash does not also keep the equal
            // bytes of the new read.
            if (known != m_previews.constEnd())
                previews.insert(known.key(), known.value());
            else if (!pending.contains(*item.preview))
                pending.append(*item.preview);
        }
    }
    auto decoded = runOnPool([pending] {
        QList<QImage> images;
        images.reserve(pending.size());
        // The images come back in the order of `pending`; the continuation pairs the two by index.
        for (const QByteArray& data : pending)
            images.append(decodePreview(data));
        return images;
    });
    decoded.then(this, [this, then = std::move(then), pending, previews,
                        list = std::move(list)](QFuture<QList<QImage>> images) mutable {
        const QList<QImage> decodedImages = images.result();
        // A null image is stored as well, so bytes that do not decode are not tried again while a
        // receipt still carries them.
        for (qsizetype i = 0; i < pending.size(); ++i)
            previews.insert(pending[i], decodedImages.value(i));
        // What is shown now was read: a failure before it no longer stands
        // for what the log holds.
        const bool wasUnread = std::exchange(m_unread, false);
        // The unread flag is already down when recordsChanged goes out, so a listener asking
        // emptyError() gets no outdated failure. unreadChanged follows once the rows are in place.
        setRecords(std::move(list), std::move(previews));
        if (wasUnread)
            Q_EMIT unreadChanged();
        // Called last, so whoever waits for the future finds the new records already shown.
        then();
    });
}

// m_reload is let go before the promise finishes: a caller that reloads again when the future ends
// starts a new read instead of receiving the finished one. The comparison keeps one reload from
// clearing the promise of another.
void PrintHistoryModel::endReload(const Done& done) {
    if (m_reload == done)
        m_reload.reset();
    setLoading(false);
    done->finish();
}

// Calls are not merged as in reload(): each one goes to the store and has its own promise, which
// on success ends after the store's list has been published.
QFuture<void> PrintHistoryModel::markPrinted(const QUuid& id) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    history().markPrinted(id, m_user, now()).then(this, [this, done](QFuture<Receipts> marked) {
        if (const auto error = Failure::of(marked)) {
            setError(Failure::text(error));
            // The mark stands on the disk, only unconfirmed: the list shows
            // what the disk holds.
            if (Durable::isUnconfirmed(error))
                reload();
            // The future does not wait for the reload started above; the list read again arrives
            // later.
            done->finish();
            return;
        }
        publish(marked.result(), [this, done] {
            setError(std::nullopt);
            done->finish();
        });
    });
    return done->future();
}

// Settles the file before the opener is involved. A refusal becomes the error text and a finished
// future, so the opener receives only paths that fileToOpen let through.
QFuture<void> PrintHistoryModel::open(const ExportReceipt& receipt) {
    const QString live = AccountFiles(m_user, m_services.dataRoot.isEmpty() ? AccountFiles::defaultBase()
                                                                            : m_services.dataRoot)
                             .current();
    std::optional<QString> file;
    try {
        file = fileToOpen(receipt, live);
    } catch (const PlateError& error) {
        setError(error.message());
        return finished();
    }
    if (!file) {
        setError(notAPrint);
        return finished();
    }
    QFuture<void> opening;
    if (m_services.open) {
        opening = m_services.open(QUrl::fromLocalFile(*file));
    } else {
        // A missing opener becomes a failed future, so the continuation below reports it in the
        // same way as a failure of the opener itself.
        QPromise<void> refused;
        refused.start();
        refused.setException(PlateError(unsetApplication));
        refused.finish();
        opening = refused.future();
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    opening.then(this, [this, done](QFuture<void> result) {
        if (const auto error = Failure::of(result))
            setError(Failure::text(error));
        done->finish();
    });
    return done->future();
}

// Looked up by the encoded bytes, so items with equal data share one image. Bytes that no
// published list contained give a null image too.
QImage PrintHistoryModel::preview(const QByteArray& data) const {
    return m_previews.value(data);
}

// Tries the archived copy, then the exported path, and only then reports what went wrong. An
// archive that cannot be read therefore does not stop a readable export, but it is reported ahead
// of an export that is unreadable or gone.
std::optional<QString> PrintHistoryModel::fileToOpen(const ExportReceipt& receipt,
                                                     const QString& liveFolder) {
    // The log may come from another computer's migration package, so neither
    // the archived copy nor the exported path is trusted to be what it says.
    const QString outputs = liveFolder + QStringLiteral("/outputs");
    // The archived name is the receipt's id in upper case without braces; toString gives lower
    // case, which matters where file names are case-sensitive.
    const QString archived = outputs + QLatin1Char('/') +
                             receipt.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".3mf");
    int archiveError = 0;
    // The folder is looked at on its own because a link in the middle of a path would be followed.
    // If `outputs` is itself a link, the archive is passed over and the exported path is tried.
    Entry archive = entryAt(outputs, &archiveError);
    if (archive == Entry::Folder)
        archive = entryAt(archived, &archiveError);
    if (archive == Entry::File)
        return archived;
    const QString& path = receipt.path;
    // Checked before the disk is asked: a relative path would depend on the working directory, and
    // an embedded null would cut the name short in a system call. "a.3MF" passes, "a.3mf.zip" does
    // not.
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)) ||
        !path.endsWith(QStringLiteral(".3mf"), Qt::CaseInsensitive))
        return std::nullopt;
    int error = 0;
    const Entry entry = entryAt(path, &error);
    if (entry == Entry::File)
        return path;
    // A copy that could not be looked at for the moment is no missing one:
    // what is said is that it could not be read, and why.
    if (archive == Entry::Unknown)
        throw SystemError::failure(QStringLiteral("无法读取成品的归档副本 %1").arg(archived), archiveError,
                                   SystemError::Side::Reading);
    if (entry == Entry::Unknown)
        throw SystemError::failure(QStringLiteral("无法读取成品 %1").arg(path), error,
                                   SystemError::Side::Reading);
    // A file that is gone is still handed over: the opener says so.
    if (entry == Entry::Nothing)
        return path;
    // A folder, a link or a device stands at the path; open() answers with the text for a record
    // that is no 3MF file.
    return std::nullopt;
}

// The zone is fixed so that a time reads the same whatever the computer's own setting: 16:30 UTC
// on 1 May becomes "05-02 00:30". The zone is invalid when the system's time zone data does not
// know it.
QString PrintHistoryModel::stamp(const QDateTime& time) {
    QTimeZone zone(QByteArrayLiteral("Asia/Shanghai"));
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    return time.toTimeZone(zone).toString(QStringLiteral("MM-dd HH:mm"));
}

QString PrintHistoryModel::stamp(double referenceSeconds) {
    return stamp(ReferenceDate::toDateTime(referenceSeconds));
}

// Three plates, two swaps and profile X read "3 盘 · 2 次换盘 · X".
QString PrintHistoryModel::summary(const ExportReceipt& receipt) {
    return QString::number(receipt.plateCount()) + QStringLiteral(" 盘 · ") + QString::number(receipt.swaps) +
           QStringLiteral(" 次换盘 · ") + receipt.profile;
}

// Gives two or three parts: the opening is left out when unset, while the print state is present
// in both cases and comes last.
QStringList PrintHistoryModel::times(const ExportReceipt& receipt) {
    QStringList parts{QStringLiteral("生成 ") + stamp(receipt.generatedAt)};
    if (receipt.openedAt)
        parts << QStringLiteral("打开 ") + stamp(*receipt.openedAt);
    if (receipt.printedAt)
        parts << QStringLiteral("手动标记已打印 ") + stamp(*receipt.printedAt);
    else
        parts << QStringLiteral("打印未确认");
    return parts;
}

QString PrintHistoryModel::itemDetail(const ExportReceipt::Item& item) {
    return QStringLiteral("源盘 ") + QString::number(item.plate) + QStringLiteral(" · ") +
           QString::number(item.count) + QStringLiteral(" 次");
}

// m_loading falls with the first reload and is not raised again, so later reloads of an empty list
// keep the second text.
QString PrintHistoryModel::emptyText() const {
    return m_loading ? QStringLiteral("正在读取切片日志") : QStringLiteral("最近 3 天没有打开记录");
}

std::optional<QString> PrintHistoryModel::emptyError() const {
    if (!m_unread || !m_records.empty())
        return std::nullopt;
    return m_error;
}

// The counterpart of emptyError(): at most one of the two returns the error, so the page does not
// show it twice.
std::optional<QString> PrintHistoryModel::errorLine() const {
    if (emptyError())
        return std::nullopt;
    return m_error;
}

void PrintHistoryModel::setUnread(bool unread) {
    if (m_unread == unread)
        return;
    m_unread = unread;
    Q_EMIT unreadChanged();
}

// The images go in first, so a view that asks for previews during the reset finds the new ones.
// Equal receipts cause no reset, which spares the views their selection and scroll position.
void PrintHistoryModel::setRecords(Receipts records, QHash<QByteArray, QImage> previews) {
    m_previews = std::move(previews);
    if (records == m_records)
        return;
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
    Q_EMIT recordsChanged();
}

void PrintHistoryModel::setError(std::optional<QString> error) {
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void PrintHistoryModel::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

// A store passed in is borrowed, not owned, and has to stay alive as long as the model uses it.
PrintHistoryStore& PrintHistoryModel::history() const {
    return m_services.history ? *m_services.history : PrintHistoryStore::shared();
}

ProductionStore& PrintHistoryModel::production() const {
    return m_services.production ? *m_services.production : ProductionStore::shared();
}

SliceCatalogStore& PrintHistoryModel::library() const {
    return m_services.library ? m_services.library(m_user) : SliceCatalogStore::account(m_user);
}

// Asked anew for each reload and each mark, so a model that stays open follows the clock.
QDateTime PrintHistoryModel::now() const {
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

#include "moc_printhistorymodel.cpp"
