#include "composer/exporter.h"

#include "composer/descriptor.h"

#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "composer/utf8.h"
#include "composer/workfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Converter {

namespace {

const QString zipTool = QStringLiteral("/usr/bin/zip");
const QString gcodeEntry = QStringLiteral("Metadata/plate_1.gcode");
const QString checksumEntry = QStringLiteral("Metadata/plate_1.gcode.md5");
const QString sliceEntry = QStringLiteral("Metadata/slice_info.config");
const QString relationshipsEntry = QStringLiteral("_rels/.rels");
constexpr qsizetype parallelPiece = 1 << 20;

// The reason alone: exportFile() and publish() say the step and the file.
[[noreturn]] void throwSystemError(int error) {
    throw SystemError::reasonOnly(error);
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// A full or read-only temporary folder is the operator's to mend, and the
// system's words alone do not say which folder failed: a write in the work
// folder names the temporary folder it lies in.
PlateError workFailure(const WorkFolder& work, const QString& error) {
    const QString temporary = work.path().chopped(work.name().size() + 1);
    return PlateError(QStringLiteral("无法写入临时文件夹：%1（%2）。").arg(temporary, error));
}

// A published file whose bytes or name could not be brought to the disk of
// `folder`: a pulled stick or a power cut could then take it back, so it
// is not reported as saved.
PlateError notOnDisk(const QString& folder, int error) {
    return SystemError::said(
        QStringLiteral("无法将文件写入磁盘：%1（%2）。").arg(folder, SystemError::reason(error)), error);
}

// WorkFolder's own writes, their failures told as workFailure.
void makeWorkFolder(const WorkFolder& work, const QString& relative) {
    try {
        work.makeFolder(relative);
    } catch (const PlateError& error) {
        throw workFailure(work, error.message());
    }
}

void writeWorkFile(const WorkFolder& work, const QString& relative, const QByteArray& bytes) {
    try {
        work.write(relative, bytes);
    } catch (const PlateError& error) {
        throw workFailure(work, error.message());
    }
}

// A file written from the start with every write checked: a short write or a
// full disk fails here instead of leaving a truncated file that looks whole.
class OutputFile {
public:
    // Takes over the new file `descriptor` (-1 with errno set when its open
    // failed) that lies in the folder `place`, named when the file's bytes
    // cannot be brought to the disk there.
    OutputFile(int descriptor, QString place)
        : m_file(descriptor)
        , m_place(std::move(place)) {
        if (!m_file.valid())
            throwSystemError(errno);
    }
    // A new file at `relative` in `folder`, folders made as needed; its
    // failures are told as workFailure.
    OutputFile(const WorkFolder& folder, const QString& relative)
        : m_work(&folder) {
        m_file.fd = folder.openFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0600, true);
        if (!m_file.valid())
            fail(errno);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return m_file.fd; }
    // Counts bytes the kernel wrote on this file's behalf.
    void wrote(qint64 count) { m_written += count; }

    [[noreturn]] void fail(int error) const {
        if (m_work)
            throw workFailure(*m_work, SystemError::reason(error));
        throwSystemError(error);
    }

    void write(QByteArrayView bytes) {
        if (!writeAll(m_file.fd, bytes))
            fail(errno);
        m_written += bytes.size();
    }

    // Confirms that the file holds exactly what was written, optionally forces
    // it to the disk, and closes it; any failure throws.
    void close(bool sync) {
        struct stat info;
        if (::fstat(m_file.fd, &info) != 0)
            fail(errno);
        if (info.st_size != m_written)
            fail(EIO);
        if (sync && !Durable::syncFile(m_file.fd))
            throw notOnDisk(m_place, errno);
        if (!m_file.close())
            fail(errno);
    }

private:
    const WorkFolder* m_work = nullptr;
    Descriptor m_file;
    QString m_place;
    qint64 m_written = 0;
};

// Writes one entry of an archive to a new file in `folder` as unzip
// inflates it; an entry that passes `limit` ends the copy with a message
// naming it.
void stageEntry(const Archive& archive, const QString& name, const WorkFolder& folder,
                const QString& relative, qint64 limit) {
    OutputFile file(folder, relative);
    qint64 seen = 0;
    archive.stream(name, [&](QByteArrayView piece) {
        seen += piece.size();
        if (seen > limit)
            throw PlateError(QStringLiteral("3MF 中的 %1 过大，无法导出。").arg(name));
        file.write(piece);
    });
    file.close(false);
}

// Copies the open file `input` whole into `output` and closes the copy.
void copyFile(int input, OutputFile& output, bool sync) {
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t done = ::copy_file_range(input, nullptr, output.descriptor(), nullptr, 1 << 30, 0);
            if (done > 0) {
                output.wrote(done);
                continue;
            }
            if (done == 0)
                break;
            if (errno == EINTR)
                continue;
            // The copy's own volume refused more bytes.
            if (SystemError::refusesMoreBytes(errno))
                output.fail(errno);
            // Not every file system pair supports the kernel copy; the plain
            // loop below gives the same bytes.
            if (errno != EXDEV && !SystemError::isUnsupported(errno))
                throwSystemError(errno);
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        const ssize_t got = ::read(input, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno);
        }
        if (got == 0)
            break;
        output.write(QByteArrayView(buffer.constData(), got));
    }

    struct stat source;
    struct stat copy;
    if (::fstat(input, &source) != 0 || ::fstat(output.descriptor(), &copy) != 0)
        throwSystemError(errno);
    if (source.st_size != copy.st_size)
        throwSystemError(EIO);
    output.close(sync);
}

int openForReading(const QString& path) {
    const int input = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        throwSystemError(errno);
    return input;
}

// The hidden work folder a copy is made in beside its destination.
const QString publishPrefix = QStringLiteral(".zarvo-publish-");

// Copies the open file `input` into a hidden work folder beside the
// destination, brings it to the disk, renames it over the destination and
// brings that name to the disk too. The work folder is made and marked as
// the program's own, and held for as long as the copy lasts: a run killed
// before its rename leaves a copy as large as the export beside an output
// the operator chose, and the next publish into that folder can tell it as
// a leftover, and only it.
void publishFile(int input, const QUrl& destination) {
    const QString destinationPath = destination.toLocalFile();
    const QString folder = QFileInfo(destinationPath).absolutePath();
    WorkFolder::tidyAbandoned(folder, publishPrefix);
    WorkFolder work = WorkFolder::makeLocked(folder, publishPrefix);
    std::optional<WorkFolder::Removal> removal;
    removal.emplace(&work);
    const QByteArray copy("copy");
    // Held past the work folder, for the last sync.
    const Descriptor destinationFolder{::fcntl(work.parentDescriptor(), F_DUPFD_CLOEXEC, 0)};
    if (destinationFolder.fd < 0)
        throwSystemError(errno);
    // O_EXCL in the copy: an existing name is never written through. The
    // published file takes the user's usual mode (0666 less the umask).
    OutputFile output(work.openFile(QString::fromLatin1(copy), O_WRONLY | O_CREAT | O_EXCL, 0666), folder);
    copyFile(input, output, true);
    if (::renameat(work.descriptor(), copy.constData(), AT_FDCWD, nativePath(destinationPath).constData()) !=
        0) {
        const int error = errno;
        throw SystemError::said(QStringLiteral("无法保存到选择的位置：%1。请检查目录权限或剩余磁盘空间。")
                                    .arg(SystemError::reason(error)),
                                error);
    }
    // A stick pulled once the export is told holds the file alone: the work
    // folder goes before the sync that brings the names to the disk, and
    // whatever was at the destination before is gone: the new file stays.
    removal.reset();
    Durable::confirmRenamed(destinationFolder.fd, destinationPath);
}

QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

// Whether the file at `path` is the one `a` tells of. Only the system's
// "not there" makes it another: one that could not be looked at may be it.
bool sameFile(const struct stat& a, const QString& path) {
    struct stat b;
    if (::stat(nativePath(path).constData(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (const int error = errno; !SystemError::isGone(error))
        throw SystemError::failure(QStringLiteral("无法查看队列里的切片 %1").arg(path), error);
    return false;
}

void checkDestination(const QString& destination, const std::vector<Plate>& plates) {
    const QString overwrite = QStringLiteral("输出文件不能覆盖队列里的原始切片。");
    const QString resolved = resolvedPath(destination);
    // A case-insensitive volume (an SD card) or a hard link names one file
    // under two paths; the file's identity settles it. Only the system's
    // "not there" lets the export go without it: a destination that could
    // not be looked at may be a queued slice.
    struct stat existing;
    const bool exists = ::stat(nativePath(destination).constData(), &existing) == 0;
    if (const int error = exists ? 0 : errno; error != 0 && !SystemError::isGone(error))
        throw SystemError::failure(QStringLiteral("无法查看选择的位置 %1").arg(destination), error);
    for (const Plate& plate : plates) {
        const QString source = plate.source.toLocalFile();
        if (resolved == source || (exists && sameFile(existing, source)))
            throw PlateError(overwrite);
    }
}

} // namespace

namespace {

void exportUnguarded(const std::vector<Plate>& plates, const SwapOptions& options,
                     const QString& swapTemplate, const QUrl& destination) {
    // Checks, before anything is written.
    if (plates.empty())
        throw PlateError(QStringLiteral("请先添加至少一个打印盘。"));
    for (const Plate& plate : plates) {
        if (plate.copies < 1 || plate.copies > 99)
            throw PlateError(QStringLiteral("每个打印盘的次数必须为 1–99。"));
    }
    QSet<QString> nozzles;
    for (const Plate& plate : plates)
        nozzles.insert(plate.nozzle);
    if (nozzles.size() != 1 || nozzles.begin()->isEmpty())
        throw PlateError(QStringLiteral("队列中的喷嘴规格不一致或缺失。"));
    const QString destinationPath = destination.toLocalFile();
    if (QFileInfo(destinationPath).suffix().toLower() != QLatin1String("3mf"))
        throw PlateError(QStringLiteral("输出文件扩展名必须为 .3mf。"));
    checkDestination(destinationPath, plates);
    const std::vector<Filament> filaments = aggregateFilaments(plates);
    const QByteArray block = changeBlock(swapTemplate, options).toUtf8();

    int totalCopies = 0;
    for (const Plate& plate : plates)
        totalCopies += plate.copies;

    // Preparation. The work folder holds a copy of the operator's slice, so
    // only the owner may enter it; it lies in the shared temporary folder,
    // so it is reached only through the descriptor held since it was made,
    // and it never outlives the export. Its files stand under their entry
    // names, so zip, working inside it, stores each under the name given on
    // its command line; the result beside them is named by no entry.
    WorkFolder work = WorkFolder::makeTemporary(QStringLiteral("zarvo-export-"));
    const WorkFolder::Removal removal(&work);
    makeWorkFolder(work, QStringLiteral("Metadata"));

    std::map<QString, Archive> archives;
    for (const Plate& plate : plates) {
        const QString source = plate.source.toLocalFile();
        if (archives.find(source) == archives.end())
            archives.emplace(source, Archive(plate.source));
    }
    const Plate& first = plates.front();
    // The small entries the export reads come out of one unzip call per
    // file, each into a file of its own; a call holds at most a few of them,
    // none larger than a thumbnail. Whatever is left out is read on its own.
    constexpr qsizetype heldEntries = 16;
    for (auto& [source, archive] : archives) {
        QStringList small;
        if (source == first.source.toLocalFile()) {
            small << sliceEntry << relationshipsEntry;
            if (first.number != 1) {
                for (const char* suffix : {".png", "_small.png", ".json"})
                    small << QStringLiteral("Metadata/plate_") + QString::number(first.number) +
                                 QLatin1String(suffix);
            }
        }
        for (const Plate& plate : plates) {
            const QString checksum = plate.gcodeName() + QStringLiteral(".md5");
            if (plate.source.toLocalFile() == source && !small.contains(checksum) &&
                small.size() < heldEntries)
                small << checksum;
        }
        archive.hold(small, maximumPreviewSize);
    }
    const Archive& firstArchive = archives.at(first.source.toLocalFile());

    // The combined G-code, written and digested piece by piece; only one
    // plate's toolpath is in memory at a time.
    QString digest;
    {
        OutputFile output(work, gcodeEntry);
        QCryptographicHash md5(QCryptographicHash::Md5);
        const auto put = [&](QByteArrayView piece) {
            // Digesting and writing take about as long as each other; a
            // large piece is digested on a second thread while it is
            // written. The digest still sees the pieces in file order.
            std::future<void> digesting;
            if (piece.size() >= parallelPiece) {
                try {
                    digesting = std::async(std::launch::async, [&] { md5.addData(piece); });
                } catch (const std::system_error&) {
                    // No thread to spare: digest on this one.
                }
            }
            if (!digesting.valid()) {
                output.write(piece);
                md5.addData(piece);
                return;
            }
            try {
                output.write(piece);
            } catch (...) {
                digesting.wait();
                throw;
            }
            digesting.get();
        };
        int running = 0;
        for (const Plate& plate : plates) {
            QByteArray toolpath = readToolpath(archives.at(plate.source.toLocalFile()), plate);
            if (options.skipsHeadDetection())
                suppressPitVisit(toolpath);
            const qsizetype position = swapPosition(toolpath, plate);
            const QByteArrayView whole(toolpath);
            for (int copy = 0; copy < plate.copies; ++copy) {
                if (running >= 1)
                    put("\n");
                if (running + 1 < totalCopies || options.finalSwap) {
                    put(whole.first(position));
                    put(block);
                    put(whole.sliced(position));
                } else {
                    put(whole);
                }
                ++running;
            }
        }
        output.close(false);
        digest = QString::fromLatin1(md5.result().toHex());
    }
    writeWorkFile(work, checksumEntry, digest.toLatin1());

    // Metadata.
    const XmlDocument sliceInfo = rewriteSliceInfo(
        firstArchive.data(sliceEntry, XmlDocument::maximumSize, XmlDocument::tooLargeMessage()), plates,
        options, filaments);
    writeWorkFile(work, sliceEntry, sliceInfo.serialize());
    QStringList staged{gcodeEntry, checksumEntry, sliceEntry};

    if (first.number != 1) {
        const QString prefix = QStringLiteral("Metadata/plate_");
        for (const char* suffix : {".png", "_small.png", ".json"}) {
            const QString source = prefix + QString::number(first.number) + QLatin1String(suffix);
            if (!firstArchive.contains(source))
                continue;
            const QString target = prefix + QLatin1Char('1') + QLatin1String(suffix);
            stageEntry(firstArchive, source, work, target, maximumCopiedEntry);
            staged << target;
        }
    }
    if (firstArchive.contains(relationshipsEntry)) {
        const QByteArray bytes =
            firstArchive.data(relationshipsEntry, XmlDocument::maximumSize, XmlDocument::tooLargeMessage());
        if (Utf8::isValid(bytes)) {
            const QString text = QString::fromUtf8(bytes);
            const QString rewritten = rewriteRelationships(text);
            if (rewritten != text) {
                writeWorkFile(work, relationshipsEntry, rewritten.toUtf8());
                staged << relationshipsEntry;
            }
        }
    }

    // The archive: a copy of the first plate's file with its G-code entries
    // swapped for the staged ones.
    const QString result = QStringLiteral("result.zip");
    // Only names of the exact plate G-code form reach zip, so none of them
    // can read as an option or a wildcard.
    QStringList obsolete;
    for (const QString& name : firstArchive.names()) {
        if (plateNumber(name))
            obsolete << name;
    }
    std::sort(obsolete.begin(), obsolete.end());
    const QString sourcePath = first.source.toLocalFile();
    // zip reads a name without an extension as that name plus ".zip".
    const QString sourceName = QFileInfo(sourcePath).fileName();
    if (!obsolete.isEmpty() && sourceName.lastIndexOf(QLatin1Char('.')) > 0 &&
        sourcePath.startsWith(QLatin1Char('/'))) {
        // zip writes the copy without the old G-code straight from the
        // source, which it leaves as it is: the large entries are never
        // copied only to be deleted. Its temporary file goes into the work
        // folder too: beside the source, where it would otherwise go, may be
        // a share or medium the operator cannot write.
        Archive::run(zipTool,
                     QStringList{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("."), sourcePath,
                                 QStringLiteral("-d")} +
                         obsolete + QStringList{QStringLiteral("--out"), result},
                     work);
    } else {
        const Descriptor input{openForReading(sourcePath)};
        OutputFile output(work, result);
        copyFile(input.fd, output, false);
        if (!obsolete.isEmpty())
            Archive::run(zipTool, QStringList{QStringLiteral("-q"), QStringLiteral("-d"), result} + obsolete,
                         work);
    }
    Archive::run(
        zipTool,
        QStringList{QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-X"), result} + staged, work);

    // Verification. zip succeeds even when a file it was told to add is
    // missing, so every staged name must be listed too.
    const QString structureFailure = QStringLiteral("导出的 3MF 结构校验失败。");
    const Archive written(work, result);
    std::set<QString> gcodeNames;
    for (const QString& name : written.names()) {
        if (plateNumber(name))
            gcodeNames.insert(name);
    }
    if (gcodeNames != std::set<QString>{gcodeEntry, checksumEntry})
        throw PlateError(structureFailure);
    for (const QString& name : staged) {
        if (!written.contains(name))
            throw PlateError(structureFailure);
    }
    if (written.data(checksumEntry) != digest.toLatin1())
        throw PlateError(structureFailure);
    if (written.data(sliceEntry) != sliceInfo.serialize())
        throw PlateError(structureFailure);

    const int published = work.openFile(result, O_RDONLY);
    if (published < 0)
        throwSystemError(errno);
    const Descriptor closer{published};
    publishFile(published, destination);
}

} // namespace

void exportFile(const std::vector<Plate>& plates, const SwapOptions& options, const QString& swapTemplate,
                const QUrl& destination) {
    try {
        exportUnguarded(plates, options, swapTemplate, destination);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法导出到 %1").arg(destination.toLocalFile()));
    } catch (const std::bad_alloc&) {
        // Nothing has been published: the work folder goes as the stack
        // unwinds, and the destination is only ever replaced by the rename.
        throw PlateError(QStringLiteral("内存不足，无法完成导出。"));
    }
}

void publish(const QString& source, const QUrl& destination) {
    try {
        const Descriptor input{openForReading(source)};
        publishFile(input.fd, destination);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存 %1").arg(destination.toLocalFile()));
    }
}

} // namespace Converter
