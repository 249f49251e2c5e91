#include "data/slicelibrary.h"

#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/descriptor.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "data/filehelpers.h"
#include "data/usertext.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Taking slices into the library from outside it: an import's copies,
// digests and readings, run on a window of workers and decided in order,
// and the inspection of a product's slice that is not taken in.

namespace {

// The extension as a file browser shows it: a leading dot starts no
// extension, so ".3mf" alone is a hidden file without one.
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
}

bool isSliceUrl(const QUrl& url) {
    return url.isLocalFile() && extensionOf(QFileInfo(url.toLocalFile()).fileName()) == QLatin1String("3mf");
}

QString lastComponent(const QUrl& url) {
    if (url.isLocalFile())
        return QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
    return url.fileName();
}

QString rejectedLine(const QString& name, const QString& reason) {
    return name + QStringLiteral(" · ") + reason;
}

// Gives what the process has freed back to the system. glibc keeps memory a
// thread frees in that thread's arena for its own later use: the workers of
// an import that read many pictures would each keep hundreds of megabytes.
void returnFreedMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// Brings what an import copied into the library's "Files" to the disk: one
// sync of its file system takes every copy of a batch, and the names of
// their folders, at once. Throws PlateError naming the library.
void syncCopies(const QString& root) {
    const int files = ::open(QFile::encodeName(root + QStringLiteral("/Files")).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = files >= 0 && Durable::syncFileSystem(files);
    const int error = errno;
    if (files >= 0)
        ::close(files);
    if (!synced)
        throw SystemError::failure(QStringLiteral("无法将导入的切片写入切片库 %1").arg(root), error);
}

// The failures of putting an imported slice into the library, by what the
// operator knows: the slice by its name, the library.
QString unreadSlice(const QString& name) {
    return QStringLiteral("无法读取切片 ") + name;
}

QString unstoredSlice(const QString& name) {
    return QStringLiteral("无法把切片 %1 存入切片库").arg(name);
}

// Copies the chosen slice at `source` to the new file `name` in its entry
// folder, with the source's mode where the mount lets files have one. A
// copy that fails is left to the folder's removal. Throws PlateError.
void storeCopy(const QString& source, const WorkFolder& folder, const QString& name) {
    const RegularFile input = RegularFile::open(source);
    if (input.isOtherKind())
        throw PlateError(QStringLiteral("请选择 Bambu Studio 导出的 3MF 切片。"));
    if (!input.isRegular())
        throw SystemError::failure(unreadSlice(name), input.error());
    Descriptor output(folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600, true));
    if (!output.valid())
        throw SystemError::failure(unstoredSlice(name), errno);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const ssize_t got = ::read(input.descriptor(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemError::failure(unreadSlice(name), errno);
        if (got == 0)
            break;
        if (!writeAll(output.fd, QByteArrayView(buffer.constData(), got)))
            throw SystemError::failure(unstoredSlice(name), errno);
        copied += got;
    }
    if (copied != input.info().st_size)
        throw PlateError::passing(
            QStringLiteral("切片 %1 在复制时发生了变化，请等它保存完毕后再导入。").arg(name));
    struct stat written;
    if (::fstat(output.fd, &written) != 0)
        throw SystemError::failure(unstoredSlice(name), errno);
    if (written.st_size != copied)
        throw SystemError::failure(unstoredSlice(name), EIO);
    if (!WorkFolder::setMode(output.fd, input.info().st_mode & 0777, false))
        throw SystemError::failure(unstoredSlice(name), errno);
    if (!output.close())
        throw SystemError::failure(unstoredSlice(name), errno);
}

// Lower-case hexadecimal SHA-256 of the copy `name` in its entry folder.
QString storedDigest(const WorkFolder& folder, const QString& name) {
    try {
        return FileHelpers::sha256OfFile(folder, name);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法读取存入切片库的切片 ") + name);
    }
}

} // namespace

SavedSlice SliceLibrary::record(const QString& stored, const QUuid& id, const std::optional<QUuid>& category,
                                bool bundled, const QString& hash, const std::vector<Plate>& plates) {
    SavedSlice entry;
    entry.id = id;
    entry.categoryID = category;
    entry.filename = QFileInfo(stored).fileName();
    entry.bundled = bundled;
    entry.fingerprint = hash;
    entry.plateCount = int(plates.size());
    std::set<QString> types;
    for (const Plate& plate : plates) {
        entry.seconds += plate.seconds;
        entry.grams += plate.grams;
        for (const Filament& filament : plate.filaments) {
            if (!filament.type().isEmpty())
                types.insert(filament.type());
        }
    }
    entry.material = QStringList(types.begin(), types.end()).join(QStringLiteral(" / "));
    if (!plates.empty())
        entry.preview = plates.front().preview;
    return entry;
}

QList<QUrl> SliceLibrary::archives(const QUrl& folder) const {
    const QString top = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    const QFileInfo topInfo(top);
    if (top.isEmpty() || !topInfo.isDir() || !topInfo.isReadable() || !topInfo.isExecutable())
        throw PlateError(QStringLiteral("无法打开分类文件夹。"));

    QStringList found;
    // Hidden items (and whatever hidden folders hold) are left out, and links
    // are never followed: a link is tested before isFile/isDir, which follow it.
    std::vector<QString> pending{top};
    while (!pending.empty()) {
        const QString current = pending.back();
        pending.pop_back();
        const QFileInfoList items =
            QDir(current).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QFileInfo& item : items) {
            if (item.isSymLink())
                continue;
            if (item.isDir())
                pending.push_back(item.filePath());
            else if (item.isFile() && extensionOf(item.fileName()) == QLatin1String("3mf"))
                found << item.filePath();
        }
    }

    const QCollator collator = UserText::naturalCollator();
    std::stable_sort(found.begin(), found.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QList<QUrl> urls;
    for (const QString& path : found)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// One file of an import. A worker copies, hashes and reads it; the store's
// thread then decides its outcome in the order the files were given.
struct SliceLibrary::ImportJob {
    QUrl file;
    QString name;
    std::optional<QUuid> target;
    qsizetype order = 0;

    QUuid id;
    WorkFolder folder; // held once the entry folder exists
    QString stored;
    QString digest;   // set once the copy is hashed
    qint64 share = 0; // of the import's budget, until the file is decided
    bool knownBefore = false;
    bool loaded = false; // plates or loadError hold the composer's answer
    std::vector<Plate> plates;
    std::optional<QString> loadError;
    std::optional<QString> error; // refused before the composer ran
    std::exception_ptr escaped;   // anything but a file's own failure
    std::promise<void> done;
    std::future<void> finished = done.get_future();
};

// What a bounded window of workers shares: the digests claimed so far, so a
// file whose bytes an earlier file of the same call also holds is not read
// as a slice twice.
struct SliceLibrary::ImportClaims {
    std::mutex mutex;
    QHash<QString, qsizetype> firstOrder;

    // Whether `order` is the earliest file seen so far with this digest.
    bool claim(const QString& digest, qsizetype order) {
        const std::lock_guard lock(mutex);
        auto found = firstOrder.find(digest);
        if (found == firstOrder.end()) {
            firstOrder.insert(digest, order);
            return true;
        }
        if (*found < order)
            return false;
        *found = order;
        return true;
    }
};

// What the files read but not yet decided hold in plates, thumbnails above
// all, under one bound for every worker, since each file holds them until
// its turn comes. A load takes its share before it starts, as much as the
// largest file of the import has held so far (a file's whole thumbnail
// budget before any has been read), and settles it at what the file holds;
// the share goes back once the file is decided. The earliest undecided file
// is never kept waiting, since every later one waits for its decision.
struct SliceLibrary::ImportBudget {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 held = 0;
    std::optional<qint64> largest;
    qsizetype earliest = 0;
    bool ended = false;

    qint64 estimate() const { return largest.value_or(Converter::maximumPreviewsSize); }

    // None once the import has ended: the file is then not read at all.
    std::optional<qint64> take(qsizetype order) {
        std::unique_lock lock(mutex);
        changed.wait(lock,
                     [&] { return ended || order <= earliest || held + estimate() <= importInFlightBytes; });
        if (ended)
            return std::nullopt;
        const qint64 share = estimate();
        held += share;
        return share;
    }

    void settle(qint64& share, qint64 bytes) {
        const std::lock_guard lock(mutex);
        held += bytes - share;
        share = bytes;
        largest = std::max(largest.value_or(0), bytes);
        changed.notify_all();
    }

    void decided(qsizetype order, qint64 share) {
        const std::lock_guard lock(mutex);
        held -= share;
        earliest = order + 1;
        changed.notify_all();
    }

    void end() {
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

void SliceLibrary::prepareImport(ImportJob& job, const QHash<QString, QUuid>& knownBefore,
                                 const std::optional<QString>& expectedFingerprint, ImportClaims& claims,
                                 ImportBudget& budget) const {
    try {
        if (!isSliceUrl(job.file))
            throw PlateError(QStringLiteral("请选择 Bambu Studio 导出的 3MF 切片。"));
        if (!SavedSlice::isPortableFilename(job.name))
            throw PlateError(
                QStringLiteral("文件名含有反斜杠或控制字符，或长度超过 255 字节，请改名后再导入。"));
        job.id = QUuid::createUuid();
        const QString candidate = storedFolder(job.id);
        const QFileInfo place(candidate);
        try {
            // Default permissions for "Files", as for every folder of the
            // library.
            FileHelpers::makeFolders(place.path(), 0777);
            job.folder = WorkFolder::make(place.path(), place.fileName());
        } catch (const PlateError& error) {
            SystemError::raiseInStep(error, QStringLiteral("无法在 %1 中新建文件夹").arg(place.path()));
        }
        // Until the catalogue names it, the folder is only work in hand: an
        // interrupted import leaves it marked for the next opening. Until
        // then it is reached only through itself, as it was made.
        const int mark = job.folder.openFile(marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (mark < 0 || ::close(mark) != 0)
            throw SystemError::failure(unstoredSlice(job.name), errno);
        job.stored = candidate + QLatin1Char('/') + job.name;
        QString source;
        try {
            source = Archive::regularFilePath(job.file.toLocalFile(), QStringLiteral("找不到文件。"),
                                              QStringLiteral("请选择 Bambu Studio 导出的 3MF 切片。"));
        } catch (const PlateError& error) {
            SystemError::raiseInStep(error, unreadSlice(job.name));
        }
        storeCopy(source, job.folder, job.name);
        const QString digest = storedDigest(job.folder, job.name);
        if (expectedFingerprint && *expectedFingerprint != digest)
            throw PlateError(QStringLiteral("源文件已变化，请重新选择切片并确认每盘产出。"));
        job.digest = digest;
    } catch (const std::exception& error) {
        job.error = errorText(error);
        return;
    } catch (...) {
        job.escaped = std::current_exception();
        return;
    }
    // A file already in the library is never read as a slice again; nor is
    // one whose bytes an earlier file of this call holds, since that one's
    // answer decides for both.
    if (knownBefore.contains(job.digest)) {
        job.knownBefore = true;
        return;
    }
    if (!claims.claim(job.digest, job.order))
        return;
    const std::optional<qint64> share = budget.take(job.order);
    if (!share)
        return;
    job.share = *share;
    loadImported(job);
    budget.settle(job.share, platesFootprint(job.plates));
}

void SliceLibrary::loadImported(ImportJob& job) const {
    // The composer reads the copy by the path the library will know it by,
    // which must lead to the folder made for it, before and after.
    const auto ours = [&job] {
        if (!job.folder.isNamed())
            throw PlateError(unstoredSlice(job.name) +
                             QStringLiteral("：它在切片库中的文件夹已被移走或替换。"));
    };
    try {
        ours();
        job.plates = readPlates(job.stored, true, unreadEntry(job.name));
        ours();
    } catch (const std::exception& error) {
        job.loadError = errorText(error);
    } catch (...) {
        job.escaped = std::current_exception();
        return;
    }
    job.loaded = true;
}

CatalogImport SliceLibrary::importFiles(const QList<QUrl>& urls, bool groupByFolder,
                                        const std::optional<QUuid>& category,
                                        const std::optional<QString>& expectedFingerprint) {
    SliceCatalog catalog = read();
    QHash<QString, QUuid> known;
    for (const SavedSlice& entry : catalog.entries) {
        if (!known.contains(entry.fingerprint))
            known.insert(entry.fingerprint, entry.id);
    }
    const QHash<QString, QUuid> knownBefore = known;
    CatalogImport result;
    dropAside();

    // The files in processing order, with the folders' rejected lines in
    // their places. Categories for folders are made here, in the order given;
    // no file's outcome changes which ones are made.
    struct Step {
        std::optional<QString> rejected;
        QUrl file;
        std::optional<QUuid> target;
    };
    std::vector<Step> steps;
    for (const QUrl& url : urls) {
        if (!groupByFolder) {
            // A category removed since the caller chose it files the slice as
            // unclassified rather than pointing at nothing.
            steps.push_back(
                {std::nullopt, url, category && catalog.category(*category) ? category : std::nullopt});
            continue;
        }
        const QString folderName = lastComponent(url);
        QList<QUrl> files;
        std::optional<QUuid> target;
        try {
            files = archives(url);
            if (files.isEmpty())
                throw PlateError(QStringLiteral("文件夹里没有 3MF 文件。"));
            for (const SliceCategory& existing : catalog.categories) {
                if (existing.name.compare(folderName, Qt::CaseInsensitive) == 0) {
                    target = existing.id;
                    break;
                }
            }
            if (!target)
                target = catalog.addCategory(folderName);
        } catch (const std::exception& error) {
            steps.push_back({rejectedLine(folderName, errorText(error)), {}, {}});
            continue;
        }
        result.categoryID = target;
        for (const QUrl& file : files)
            steps.push_back({std::nullopt, file, target});
    }

    // Copying, hashing and reading run on a bounded window of workers; the
    // outcomes are taken strictly in order, so duplicates, rejections and
    // the order of new entries are those of one file after the other.
    const int workers = std::max(1, QThread::idealThreadCount());
    const size_t window = size_t(workers) * 2;
    std::deque<std::unique_ptr<ImportJob>> running;
    ImportClaims claims;
    ImportBudget budget;
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    // The new entries' folders, let go once decided so that descriptors are
    // held only for the files in hand, and found again by what they are.
    std::vector<std::pair<QUuid, WorkFolder::Identity>> created;
    size_t next = 0;
    qsizetype decided = 0;
    // Plates read and let go of since memory was last given back: the
    // pictures of one file of many, at most, are held in arenas at a time.
    qint64 freed = 0;
    constexpr qint64 returnAfter = 16LL << 20;

    const auto submit = [&] {
        while (next < steps.size() && running.size() < window) {
            const Step& step = steps[next];
            auto job = std::make_unique<ImportJob>();
            job->order = qsizetype(next);
            ++next;
            if (step.rejected) {
                job->error = step.rejected;
                job->done.set_value();
                running.push_back(std::move(job));
                continue;
            }
            job->file = step.file;
            job->name = lastComponent(step.file);
            job->target = step.target;
            ImportJob* raw = job.get();
            running.push_back(std::move(job));
            pool.start([this, raw, &knownBefore, &expectedFingerprint, &claims, &budget] {
                prepareImport(*raw, knownBefore, expectedFingerprint, claims, budget);
                raw->done.set_value();
            });
        }
    };
    const auto createdFolder = [this](const std::pair<QUuid, WorkFolder::Identity>& made) {
        const QFileInfo place(storedFolder(made.first));
        return WorkFolder::reopen(place.path(), place.fileName(), made.second);
    };
    const auto abandon = [&] {
        budget.end();
        pool.waitForDone();
        for (const auto& job : running) {
            if (job->folder.isValid())
                job->folder.remove(marker);
        }
        for (const auto& made : created) {
            if (std::optional<WorkFolder> folder = createdFolder(made))
                folder->remove(marker);
            uncache(made.first);
        }
        dropAside();
    };

    try {
        submit();
        while (!running.empty()) {
            ImportJob& job = *running.front();
            job.finished.wait();
            if (job.escaped)
                std::rethrow_exception(job.escaped);
            const qint64 keptBefore = m_plateCacheBytes + m_importedBytes + platesFootprint(job.plates);
            const bool folderRejection = job.file.isEmpty() && job.error;
            if (folderRejection) {
                result.rejected << *job.error;
            } else if (job.error) {
                if (job.folder.isValid())
                    job.folder.remove(marker);
                result.rejected << rejectedLine(job.name, *job.error);
            } else if (auto existing = known.constFind(job.digest); existing != known.constEnd()) {
                result.matchedIDs << *existing;
                ++result.duplicates;
                job.folder.remove(marker);
            } else {
                // An earlier file with the same bytes was refused: this one
                // is read on its own, as it would have been in turn.
                if (!job.loaded)
                    loadImported(job);
                if (job.escaped)
                    std::rethrow_exception(job.escaped);
                if (job.loadError) {
                    job.folder.remove(marker);
                    result.rejected << rejectedLine(job.name, *job.loadError);
                } else {
                    catalog.entries.push_back(
                        record(job.stored, job.id, job.target, false, job.digest, job.plates));
                    known.insert(job.digest, job.id);
                    result.matchedIDs << job.id;
                    m_freshIDs.insert(job.id);
                    cache(std::move(job.plates), job.id);
                    created.emplace_back(job.id, job.folder.identity());
                }
            }
            const qsizetype order = job.order;
            const qint64 share = job.share;
            // The file's plates are in the cache now, or go with it.
            running.pop_front();
            budget.decided(order, share);
            freed += std::max<qint64>(0, keptBefore - m_plateCacheBytes - m_importedBytes);
            if (freed >= returnAfter) {
                returnFreedMemory();
                freed = 0;
            }
            submit();
            if (m_importObserver)
                m_importObserver(++decided);
        }
    } catch (...) {
        abandon();
        throw;
    }
    pool.waitForDone();

    try {
        // After a power cut the catalogue must not name a copy that is
        // empty: the copies reach the disk before the index names them.
        if (!created.empty())
            syncCopies(m_root);
        commit(catalog);
    } catch (const Durable::Unconfirmed&) {
        // The new index stands on the disk, only unconfirmed, and names the
        // new entries: their folders and plates stay, as the cache and the
        // index hold them. Their marks stay too: should a power cut bring
        // back the index before, the next reading takes them away as work
        // no index names, and a reading of the index that names them takes
        // the marks off.
        throw;
    } catch (...) {
        abandon();
        throw;
    }
    for (const auto& made : created) {
        if (const std::optional<WorkFolder> folder = createdFolder(made))
            ::unlinkat(folder->descriptor(), QFile::encodeName(marker).constData(), 0);
    }
    result.catalog = catalog;
    result.added = int(created.size());
    if (freed > 0)
        returnFreedMemory();
    return result;
}

SliceLibrary::Inspection SliceLibrary::inspectProductSlice(const QUrl& url) {
    if (!isSliceUrl(url))
        throw PlateError(QStringLiteral("请选择已切片的 3MF 文件。"));
    const QString path = url.toLocalFile();
    const QString unread = QStringLiteral("无法读取切片 ") + path;
    Inspection inspection;
    // As a load does: a FIFO would keep the digest waiting for ever and a
    // device would feed it without end, holding the library's queue.
    try {
        inspection.fingerprint = fingerprint(Archive::regularFilePath(
            path, QStringLiteral("找不到 3MF 文件。"), QStringLiteral("所选的 3MF 不是普通文件。")));
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, unread);
    }
    inspection.plates = readPlates(path, false, unread);
    return inspection;
}
