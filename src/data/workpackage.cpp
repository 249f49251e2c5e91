#include "data/workpackage.h"

#include "composer/archive.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "data/exportreceipt.h"
#include "data/filehelpers.h"
#include "data/productionbook.h"
#include "data/queuedraft.h"
#include "data/slicecatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace WorkPackage {

namespace {

const QString toolFailed = QStringLiteral("迁移包读取或写入失败，请检查文件及剩余空间。");
const QString manifestMember = QStringLiteral("manifest.json");
const QString catalogMember = QStringLiteral("catalog.json");
const QString indexPath = QStringLiteral("Library/index.json");

QString sliceMember(const QUuid& id) {
    return QStringLiteral("slices/") + Json::uuidText(id) + QStringLiteral(".3mf");
}

QString outputMember(const QUuid& id) {
    return QStringLiteral("outputs/") + Json::uuidText(id) + QStringLiteral(".3mf");
}

QString slicePath(const SavedSlice& entry) {
    return QStringLiteral("Library/Files/") + Json::uuidText(entry.id) + QLatin1Char('/') + entry.filename;
}

QString standardised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

const QString marker = QLatin1String(AccountFiles::unfinishedMarker);

const QString overCapacity = QStringLiteral("迁移包文件超过容量限制。");

using Declared = std::map<QString, qint64>;

// The only environment the package's tools get, so nothing of the user's
// (a locale, default options) changes what they write or read.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return environment;
}

// A package as the tools read it: its path, or its name inside the folder
// they then work in.
struct Package {
    const WorkFolder* folder = nullptr;
    QString path;
};

// Runs one tool to its end, in `directory` or inside `folder`: environment
// exactly LANG and PATH, standard input and error on the null device. Its
// standard output streams into the new file that `open` opens, at most
// `limit` bytes, or is discarded without one. A write, sync or close of that
// file that fails, or an open of it, throws what `failed` makes of its errno
// (by default the reason alone); with `sync`, the file's bytes are on the
// disk before it is closed.
void runTool(const QString& tool, const QStringList& arguments, const QString& directory,
             const WorkFolder* folder, const std::function<int()>& open, qint64 limit,
             const QString& overLimit, const std::function<PlateError(int error)>& failed = {},
             bool sync = false) {
    const auto failure = [&failed](int error) {
        return failed ? failed(error) : SystemError::reasonOnly(error);
    };
    struct Output {
        int fd = -1;
        ~Output() {
            if (fd >= 0)
                ::close(fd);
        }
    } output;
    if (open && (output.fd = open()) < 0)
        throw failed ? failed(errno) : PlateError(QStringLiteral("无法写入迁移数据。"));
    qint64 total = 0;
    // A sink that throws stops the tool; a partly written file is left for
    // the caller's clean-up.
    const auto write = [&](QByteArrayView piece) {
        if (output.fd < 0)
            return;
        total += piece.size();
        if (total > limit)
            throw PlateError(overLimit);
        while (!piece.isEmpty()) {
            const ssize_t wrote = ::write(output.fd, piece.data(), size_t(piece.size()));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                throw failure(wrote < 0 ? errno : ENOSPC);
            piece = piece.sliced(wrote);
        }
    };
    const QProcessEnvironment environment = toolEnvironment();
    const Archive::Outcome outcome =
        Archive::execute(tool, arguments, directory, write, false, -1, folder, &environment);
    if (!outcome.succeeded())
        throw PlateError(toolFailed);
    if (output.fd >= 0 && sync && !Durable::syncFile(output.fd))
        throw failure(errno);
    if (output.fd >= 0 && ::close(std::exchange(output.fd, -1)) != 0)
        throw failure(errno);
}

// Unpacks one member, by a name this program built, to `target` inside the
// work folder made in the account folder `home`. It may not grow past the
// size the directory declared for it. unzip works where the package lies,
// or else in the work folder.
void unpack(const Package& package, const QString& member, const WorkFolder& work, const QString& target,
            qint64 cap, const Declared& declared, const QString& home) {
    const auto listed = declared.find(member);
    const bool bounded = listed != declared.end() && listed->second < cap;
    const QString what =
        QStringLiteral("无法写入迁移数据（把迁移包中的 %1 解压到账号目录 %2）").arg(member, home);
    // The tool's runner may pass the system's bare text on.
    try {
        runTool(
            QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), package.path, member}, QString(),
            package.folder ? package.folder : &work,
            [&] { return work.openFile(target, O_WRONLY | O_CREAT | O_TRUNC, 0600, true); },
            bounded ? listed->second : cap,
            bounded ? QStringLiteral("迁移包文件与目录记录的大小不符。") : overCapacity,
            [&what](int error) { return SystemError::failure(what, error); });
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, what);
    }
}

// The package's directory, read once before anything is unpacked.
Declared checkDirectory(const Package& package, qint64 available) {
    std::vector<std::pair<QString, qint64>> listing;
    try {
        listing = Archive::declaredSizes(package.path, package.folder);
    } catch (const PlateError& error) {
        // A system call that failed before the tool could read is said as
        // such; whatever the tool itself said is the package's.
        const PlateError said = SystemError::inStep(error, QStringLiteral("无法读取迁移包的目录"));
        throw said.systemError() != 0 ? said : PlateError(toolFailed);
    }
    Declared declared;
    // unzip -p would join two members of one name into one file.
    for (const auto& [name, size] : listing) {
        if (!declared.emplace(name, size).second)
            throw PlateError(QStringLiteral("迁移包中有重复的文件条目。"));
    }
    qint64 total = 0;
    for (const auto& [name, size] : declared) {
        const std::optional<qint64> cap = capOf(name);
        if (!cap)
            continue;
        if (size > *cap)
            throw PlateError(overCapacity);
        total += size;
    }
    if (total > available)
        throw PlateError(QStringLiteral("磁盘剩余空间不足，无法恢复迁移包。"));
    return declared;
}

// What went wrong at the destination, said in the operator's terms: the
// system's own words alone ("No space left on device", "Transport endpoint
// is not connected") would not say where, nor what to do.
// FUSE answers ECONNABORTED to what was under way when its driver ended,
// and ENOTCONN to everything after.
bool meansLost(int error) {
    return error == ENOTCONN || error == ECONNABORTED || error == ENODEV || error == EIO || error == ENXIO ||
           error == ESHUTDOWN;
}

bool meansFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

QString sizeText(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(std::max(0.1, double(bytes) / (1 << 20)), 0, 'f', 1);
}

PlateError lostDestination(const QString& folder) {
    return PlateError(QStringLiteral("导出位置 %1 已断开或无法读写（U盘被拔出、它的驱动已停止或它已损坏），"
                                     "迁移包没有保存。请重新接好之后再导出。")
                          .arg(folder));
}

// The folder the package goes to, and the failures of writing there.
struct Destination {
    QString folder;
    QString name;
    // About what the package takes there.
    qint64 needed = 0;

    PlateError failure(int error) const {
        if (meansLost(error))
            return lostDestination(folder);
        if (meansFull(error))
            return PlateError(
                QStringLiteral("导出位置 %1 的剩余空间不足，放不下约 %2 的迁移包，迁移包没有保存。"
                               "请换一个空间足够的位置，或先腾出空间之后再导出。")
                    .arg(folder, sizeText(needed)));
        return PlateError(QStringLiteral("无法写入导出位置：%1（%2）。")
                              .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    }

    PlateError nameRefused() const {
        return PlateError(QStringLiteral("导出位置 %1 的文件系统（例如 FAT 格式的U盘）存不下文件名“%2”，"
                                         "迁移包没有保存。请改用较短的、只含英文字母和数字的文件名"
                                         "（例如 zarvo-data.zarvo）之后再导出。")
                              .arg(folder, name));
    }

    // A failure whose errno is gone (a tool's, one thrown as text): the
    // destination, reached through the folder `descriptor` holds, is asked
    // again whether it is still there.
    PlateError failureAt(int descriptor, PlateError otherwise) const {
        struct stat info;
        struct statvfs system;
        if ((::fstat(descriptor, &info) != 0 || ::fstatvfs(descriptor, &system) != 0) && meansLost(errno))
            return lostDestination(folder);
        return otherwise;
    }
    // The same, reached by the path `at`.
    PlateError failureAt(const QString& at, PlateError otherwise) const {
        struct stat info;
        struct statvfs system;
        const QByteArray path = QFile::encodeName(at);
        if ((::stat(path.constData(), &info) != 0 || ::statvfs(path.constData(), &system) != 0) &&
            meansLost(errno))
            return lostDestination(folder);
        return otherwise;
    }
};

// What a package of these members takes: their bytes, and per member its
// two headers, its name twice, its line in the manifest and the tool's extra
// fields; then the manifest's and the folders' own entries, the end of the
// archive, and the last allocation unit of a stick (exFAT formats large
// sticks with units of up to 128 KiB).
qint64 packageEstimate(const std::map<QString, QString>& livePaths) {
    qint64 total = 256 << 10;
    for (const auto& [member, path] : livePaths)
        total += QFileInfo(path).size() + 3 * member.toUtf8().size() + 512;
    return total;
}

// Gathers the members `livePaths` into the work folder `gather`, checks and
// packs them into the new file `name` in the work folder `work`, which lies
// in the destination folder, and renames the package there. With `durable`
// its bytes are on the disk before the rename, and the name after it.
void pack(const std::map<QString, QString>& livePaths, const WorkFolder& gather, const WorkFolder& work,
          const Destination& destination, bool durable, const std::function<void(ExportStep)>& reached);

// Runs zip or unzip inside a work folder; any failure is the package's.
void runInside(const QString& tool, const QStringList& arguments, const WorkFolder& folder) {
    const QProcessEnvironment environment = toolEnvironment();
    try {
        Archive::run(tool, arguments, folder, &environment);
    } catch (const PlateError&) {
        throw PlateError(toolFailed);
    }
}

void checkDigest(const Manifest& manifest, const QString& member, const WorkFolder& work,
                 const QString& file) {
    const auto listed = manifest.files.find(member);
    QString digest;
    try {
        digest = FileHelpers::sha256OfFile(work, file);
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, QStringLiteral("无法校验解压出的迁移包文件 %1").arg(member));
    }
    if (listed == manifest.files.end() || listed->second != digest)
        throw PlateError(QStringLiteral("迁移包校验失败：") + member);
}

} // namespace

Manifest Manifest::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return Manifest{in.required<QString>(QStringLiteral("format")),
                    in.required<int>(QStringLiteral("version")),
                    in.required<std::map<QString, QString>>(QStringLiteral("files"))};
}

QJsonValue Manifest::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("format"), format)
        .put(QStringLiteral("version"), version)
        .put(QStringLiteral("files"), files);
}

const QStringList& optional() {
    static const QStringList names{QStringLiteral("products.json"), QStringLiteral("queue.json"),
                                   QStringLiteral("history.json")};
    return names;
}

namespace {

// Member path -> its file's path relative to a folder laid out like the live
// data, whose files `read` reads and `exists` looks for; the library index
// is checked on the way.
std::map<QString, QString> memberFiles(const std::function<QByteArray(const QString&)>& read,
                                       const std::function<bool(const QString&)>& exists) {
    const SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(read(indexPath));
    std::map<QString, QString> map{{catalogMember, indexPath}};

    QSet<QUuid> categories;
    for (const SliceCategory& category : catalog.categories) {
        if (categories.contains(category.id))
            throw PlateError(QStringLiteral("迁移包包含重复分类。"));
        categories.insert(category.id);
    }
    QSet<QUuid> entries;
    for (const SavedSlice& entry : catalog.entries) {
        // The file name becomes a path below the entry's folder: it must stay
        // one plain name.
        if (entries.contains(entry.id) || !SavedSlice::isPortableFilename(entry.filename) ||
            (entry.categoryID && !categories.contains(*entry.categoryID)))
            throw PlateError(QStringLiteral("迁移包切片索引无效。"));
        entries.insert(entry.id);
        map[sliceMember(entry.id)] = slicePath(entry);
    }

    for (const QString& name : optional()) {
        // A link that leads nowhere fails the copy, as it fails its store's
        // read, rather than leaving the member out.
        if (exists(name))
            map[name] = name;
    }
    if (map.count(QStringLiteral("products.json"))) {
        const ProductionBook book =
            Json::decodeDocument<ProductionBook>(read(QStringLiteral("products.json")));
        for (const BatchRecord& batch : book.batches.value_or(std::vector<BatchRecord>())) {
            if (batch.archived.value_or(false))
                map[outputMember(batch.id)] = outputMember(batch.id);
        }
    }
    return map;
}

} // namespace

std::map<QString, QString> members(const QString& folder) {
    const auto inFolder = [&folder](const QString& relative) { return folder + QLatin1Char('/') + relative; };
    std::map<QString, QString> map =
        memberFiles([&](const QString& relative) { return FileHelpers::readAll(inFolder(relative)); },
                    [&](const QString& relative) { return FileHelpers::entryExists(inFolder(relative)); });
    for (auto& [member, path] : map)
        path = inFolder(path);
    return map;
}

WorkFolder temporary(const QString& in) {
    FileHelpers::makeFolders(in, 0700);
    return WorkFolder::make(in, Json::uuidText(QUuid::createUuid()));
}

std::optional<qint64> capOf(const QString& member) {
    if (member == manifestMember)
        return manifestCap;
    if (member == catalogMember)
        return catalogCap;
    if (optional().contains(member))
        return documentCap;
    if (member.startsWith(QLatin1String("slices/")) || member.startsWith(QLatin1String("outputs/")))
        return fileCap;
    return std::nullopt;
}

qint64 freeSpace(const QString& folder) {
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        throw SystemError::reasonOnly(errno);
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

void run(const QString& tool, const QStringList& arguments, const QString& workingFolder,
         const std::optional<QString>& output, qint64 limit) {
    run(tool, arguments, workingFolder, output, limit, overCapacity);
}

void run(const QString& tool, const QStringList& arguments, const QString& workingFolder,
         const std::optional<QString>& output, qint64 limit, const QString& overLimit) {
    std::function<int()> open;
    if (output) {
        open = [&output] {
            return ::open(QFile::encodeName(*output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          0666);
        };
    }
    runTool(tool, arguments, workingFolder, nullptr, open, limit, overLimit);
}

namespace {

// A package that its own restore would refuse is never written: every
// member must fit the cap the restore applies to it.
void checkCaps(const std::map<QString, QString>& livePaths) {
    for (const auto& [member, path] : livePaths) {
        const std::optional<qint64> cap = capOf(member);
        if (cap && QFileInfo(path).size() > *cap)
            throw PlateError(overCapacity);
    }
}

// Makes the work folder in the destination folder, marked as unfinished.
// The system's own words alone would not say where a failure happened: it
// names the destination folder.
WorkFolder makeBeside(const Destination& destination, const QString& name) {
    try {
        WorkFolder made = WorkFolder::make(destination.folder, name);
        WorkFolder::Removal removal(&made, marker);
        made.write(marker, QByteArray());
        removal.keep();
        return made;
    } catch (const PlateError& error) {
        throw destination.failureAt(
            destination.folder,
            PlateError(
                QStringLiteral("无法写入导出位置：%1（%2）。").arg(destination.folder, error.message())));
    }
}

} // namespace

void exportFolder(const QString& folder, const QString& destination, const AccountFiles* account,
                  const std::function<void(ExportStep)>& reached) {
    exportFolder(folder, destination, account, reached, freeSpace);
}

void exportFolder(const QString& folder, const QString& destination, const AccountFiles* account,
                  const std::function<void(ExportStep)>& reached,
                  const std::function<qint64(const QString& folder)>& available) {
    const QString source = standardised(folder);
    const QString target = standardised(destination);
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalParent = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    if (target.startsWith(source + QLatin1Char('/')) ||
        (!canonicalSource.isEmpty() && !canonicalParent.isEmpty() &&
         (canonicalParent == canonicalSource ||
          canonicalParent.startsWith(canonicalSource + QLatin1Char('/')))))
        throw PlateError(QStringLiteral("请选择数据目录以外的导出位置。"));

    // Only an existing folder may receive the package; none is made for it.
    Destination chosen{QFileInfo(target).path(), QFileInfo(target).fileName()};
    struct stat info;
    if (::stat(QFile::encodeName(chosen.folder).constData(), &info) != 0 && meansLost(errno))
        throw lostDestination(chosen.folder);
    if (!QFileInfo(chosen.folder).isDir())
        throw PlateError(QStringLiteral("无法保存迁移包。"));

    const std::map<QString, QString> livePaths = members(source);
    checkCaps(livePaths);
    // The stick needs room for the package alone, and a stick too small is
    // refused before anything is written to it.
    chosen.needed = packageEstimate(livePaths);
    qint64 free = 0;
    try {
        free = available(chosen.folder);
    } catch (const PlateError& error) {
        throw chosen.failureAt(
            chosen.folder,
            PlateError(QStringLiteral("无法写入导出位置：%1（%2）。").arg(chosen.folder, error.message())));
    }
    if (chosen.needed > free)
        throw PlateError(
            QStringLiteral("导出位置 %1 的剩余空间不足：迁移包约需 %2，那里只剩 %3，迁移包没有保存。"
                           "请换一个空间足够的位置，或先腾出空间之后再导出。")
                .arg(chosen.folder, sizeText(chosen.needed), sizeText(free)));

    // Only the package is written beside the destination: its work folder
    // there receives the archive alone, which is then published by a rename
    // on that one file system; it is never readable by others, not even
    // while it grows. Others may write that folder: the work folder is
    // reached only through itself as it was made, whatever its name leads
    // to meanwhile.
    const QString name = Json::uuidText(QUuid::createUuid());
    // The note goes last, once the work folder is gone.
    std::optional<WorkFolder> note;
    if (account)
        note = account->noteWorkElsewhere(chosen.folder + QLatin1Char('/') + name);
    WorkFolder::Removal noteRemoval(note ? &*note : nullptr, marker);
    WorkFolder work = makeBeside(chosen, name);
    // Whatever of it stays is still noted for the next opening.
    const WorkFolder::Removal workRemoval(&work, marker, [&noteRemoval](bool removed) {
        if (!removed)
            noteRemoval.keep();
    });

    // The members are gathered on the computer's own disk, beside the folder
    // exported (the account folder, for the live data and its set-aside
    // copies): marked, it is tidied by the account's next opening should
    // the process end first.
    WorkFolder gather = temporary(QFileInfo(source).path());
    const WorkFolder::Removal gatherRemoval(&gather, marker);
    gather.write(marker, QByteArray());
    pack(livePaths, gather, work, chosen, true, reached);
}

void exportFolder(const QString& folder, const WorkFolder& into, const QString& name,
                  const std::function<void(ExportStep)>& reached) {
    const QString source = standardised(folder);
    const std::map<QString, QString> livePaths = members(source);
    checkCaps(livePaths);
    const Destination chosen{into.path(), name, packageEstimate(livePaths)};
    const auto made = [&into] {
        WorkFolder folder = WorkFolder::make(into, Json::uuidText(QUuid::createUuid()));
        WorkFolder::Removal removal(&folder, marker);
        folder.write(marker, QByteArray());
        removal.keep();
        return folder;
    };
    WorkFolder work = made();
    const WorkFolder::Removal workRemoval(&work, marker);
    WorkFolder gather = made();
    const WorkFolder::Removal gatherRemoval(&gather, marker);
    // A package that is read once and removed: it need not outlast a power
    // cut.
    pack(livePaths, gather, work, chosen, false, reached);
}

namespace {

// The new file `name` in the work folder, for the package: a name the
// destination's file system cannot store shows here, before anything was
// written. FAT through FUSE refuses names beyond ASCII with EPERM, others
// with EINVAL or EILSEQ: only when a plain name is taken is the name the
// cause.
int openPackage(const WorkFolder& work, const Destination& destination) {
    const int file = work.openFile(destination.name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file >= 0)
        return file;
    const int error = errno;
    if (error == ENAMETOOLONG)
        throw destination.nameRefused();
    if (error == EINVAL || error == EILSEQ || error == EPERM) {
        const QString plain = QStringLiteral("package.zip");
        const int probe = work.openFile(plain, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (probe >= 0) {
            ::close(probe);
            ::unlinkat(work.descriptor(), QFile::encodeName(plain).constData(), 0);
            throw destination.nameRefused();
        }
    }
    throw destination.failure(error);
}

void pack(const std::map<QString, QString>& livePaths, const WorkFolder& gather, const WorkFolder& work,
          const Destination& destination, bool durable, const std::function<void(ExportStep)>& reached) {
    const auto step = [&reached](ExportStep done) {
        if (reached)
            reached(done);
    };
    struct Output {
        int fd = -1;
        ~Output() {
            if (fd >= 0)
                ::close(fd);
        }
    } output{openPackage(work, destination)};

    const QString tree = QStringLiteral("tree/");
    gather.makeFolder(tree + QStringLiteral("slices"));
    const std::optional<WorkFolder> treeFolder = gather.inside(QStringLiteral("tree"));
    if (!treeFolder)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));

    Manifest manifest{QString::fromLatin1(formatName), formatVersion, {}};
    for (const auto& [member, live] : livePaths) {
        // The message names the file whose read or write failed: on a full
        // disk that is the gathered copy, not the live file.
        QString failed;
        try {
            FileHelpers::copyFile(live, gather, tree + member, &failed);
        } catch (const PlateError& error) {
            throw PlateError(QStringLiteral("%1：%2").arg(failed.isEmpty() ? live : failed, error.message()));
        }
        manifest.files[member] = FileHelpers::sha256OfFile(gather, tree + member);
    }

    const auto copied = [&gather, &tree](const QString& member, qint64 cap) {
        return FileHelpers::readAll(gather, tree + member, cap);
    };
    const SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(copied(catalogMember, catalogCap));
    for (const SavedSlice& entry : catalog.entries) {
        const auto recorded = manifest.files.find(sliceMember(entry.id));
        if (recorded == manifest.files.end() || recorded->second != entry.fingerprint)
            throw PlateError(QStringLiteral("切片文件与原有记录不一致：") + entry.name());
    }
    // A saved queue that the restore would refuse makes the whole package
    // useless: it is not packed, and the operator is told which file to mend.
    const QString queueMember = QStringLiteral("queue.json");
    if (manifest.files.count(queueMember)) {
        try {
            QueueDraft::validate(copied(queueMember, documentCap), catalog);
        } catch (const std::exception& error) {
            throw PlateError(
                errorText(error) +
                QStringLiteral("\nqueue.json 无法读取，迁移包未保存；把它修好或移走之后再导出。"));
        }
    }
    const QByteArray manifestBytes = Json::encodeDocument(manifest, QJsonDocument::Compact);
    if (manifestBytes.size() > manifestCap)
        throw PlateError(overCapacity);
    gather.write(tree + manifestMember, manifestBytes);
    step(ExportStep::Copied);

    // The tool works inside the gathered tree as it was made; the archive
    // streams into the package file beside the destination. zip writes it
    // once from start to end and never seeks back into it: some drivers of
    // USB sticks lose such writes.
    runTool(
        QStringLiteral("/usr/bin/zip"),
        {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-"),
         QStringLiteral(".")},
        QString(), &*treeFolder, [&output] { return std::exchange(output.fd, -1); },
        std::numeric_limits<qint64>::max(), overCapacity,
        [&destination](int error) { return destination.failure(error); }, durable);
    // On a USB stick or share whose mount decides modes the package has the
    // mount's.
    const RegularFile packed = work.openRegular(destination.name);
    if (!packed.isRegular())
        throw destination.failure(packed.error() ? packed.error() : EIO);
    if (!WorkFolder::setMode(packed.descriptor(), 0600))
        throw destination.failureAt(work.descriptor(), PlateError(QStringLiteral("无法设置迁移包的权限。")));
    try {
        runInside(
            QStringLiteral("/usr/bin/unzip"),
            {QStringLiteral("-tqq"), Archive::literalArchivePath(QStringLiteral("./") + destination.name)},
            work);
    } catch (const PlateError& error) {
        throw destination.failureAt(work.descriptor(), error);
    }
    step(ExportStep::Packed);

    const QByteArray name = QFile::encodeName(destination.name);
    if (::renameat(work.descriptor(), name.constData(), work.parentDescriptor(), name.constData()) != 0) {
        const int error = errno;
        if (error == EINVAL || error == EILSEQ || error == ENAMETOOLONG)
            throw destination.nameRefused();
        if (meansLost(error) || meansFull(error))
            throw destination.failure(error);
        throw PlateError(QStringLiteral("无法保存迁移包。"));
    }
    // Success is told only once the name has reached the disk too. A name
    // that may not have is taken back: a package that can be lost with the
    // next pulled stick is not reported saved.
    if (durable && !Durable::syncFolder(work.parentDescriptor())) {
        const int error = errno;
        struct stat named;
        if (::fstatat(work.parentDescriptor(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == packed.info().st_dev && named.st_ino == packed.info().st_ino)
            ::unlinkat(work.parentDescriptor(), name.constData(), 0);
        throw destination.failure(error);
    }
}

} // namespace

namespace {

// The live data must be a folder of the account folder itself for a restore
// to set it aside whole. A data folder moved to another disk and reached
// through a link would be exchanged as the link alone: the earlier data
// would then lie outside every "恢复前-" copy, reachable only through a link
// that nothing offers or tidies. One mounted at "Current" cannot be
// exchanged at all. Either is refused before anything is made, and the data
// on the other disk is never touched.
void checkLiveFolder(const AccountFiles& account) {
    struct stat live, home;
    if (::lstat(QFile::encodeName(account.current()).constData(), &live) != 0 ||
        ::stat(QFile::encodeName(account.home()).constData(), &home) != 0)
        return;
    if (S_ISLNK(live.st_mode) || (S_ISDIR(live.st_mode) && live.st_dev != home.st_dev))
        throw PlateError(
            QStringLiteral("当前资料 %1 是链接或另一磁盘的挂载点，之前的资料无法留作「恢复前」副本，"
                           "迁移包没有恢复。请先把资料移回账号目录，再恢复迁移包。")
                .arg(account.current()));
}

// The restore exchanges its work folder with "Current" in one step. A file
// system that cannot (exFAT, FAT, also through FUSE) would only refuse that
// once everything was unpacked: it is asked first, in the work folder, which
// lies beside "Current".
void checkExchange(const WorkFolder& work, const QString& home) {
    if (work.exchangesFolders())
        return;
    if (WorkFolder::cannotExchange(errno))
        throw PlateError(
            QStringLiteral("账号资料所在的磁盘（%1）不能一步替换整个资料文件夹（exFAT、FAT 等格式的U盘、"
                           "移动硬盘或网络位置都是这样），迁移包没有恢复，当前资料没有改动。"
                           "请把工作台的资料目录放在本机磁盘（ext4、Btrfs、XFS 等格式）上，再恢复迁移包。")
                .arg(home));
    throw SystemError::failure(QStringLiteral("无法确认账号目录 %1 能否一步替换整个资料文件夹").arg(home),
                               errno);
}

// The restored data could not be made sure on the disk; "Current" is as it
// was.
PlateError notWritten(const QString& home, int error) {
    return PlateError(QStringLiteral("恢复的资料无法写入磁盘（%1：%2），迁移包没有恢复，当前资料没有改动。")
                          .arg(home, SystemError::reason(error)))
        .causedBy(error);
}

// The restore of `package`: everything unpacked and checked in a work folder
// made in the account folder, which is then exchanged with "Current".
void restoreFrom(const Package& package, const AccountFiles& account,
                 const std::function<qint64(const QString& folder)>& available,
                 const std::function<void(RestoreStep)>& reached) {
    const auto step = [&reached](RestoreStep done) {
        if (reached)
            reached(done);
    };
    checkLiveFolder(account);
    const QString home = account.home();
    // The work folder's own name says nothing to the operator: its failures
    // name the account folder, and a file read back the package's member.
    const QString preparing = QStringLiteral("无法在账号目录 %1 中准备恢复").arg(home);
    // Reached only through itself from here on, as it was made: what is
    // unpacked, read, checked, exchanged and removed is the folder's own,
    // whatever its name leads to meanwhile.
    WorkFolder work;
    try {
        work = temporary(home);
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, preparing);
    }
    WorkFolder::Removal removal(&work, marker);
    // Should the process end before the exchange, the next opening of the
    // account knows the folder for an unfinished one.
    try {
        work.write(marker, QByteArray());
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, preparing);
    }
    checkExchange(work, home);
    qint64 room = 0;
    try {
        room = available(home);
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, QStringLiteral("无法查看账号目录 %1 所在磁盘的剩余空间").arg(home));
    }
    const Declared declared = checkDirectory(package, room);
    // `member` as unpacked to `relative`, read back.
    const auto readBack = [&work](const QString& member, const QString& relative, qint64 cap) {
        try {
            return FileHelpers::readAll(work, relative, cap);
        } catch (const PlateError& error) {
            throw SystemError::inStep(error, QStringLiteral("无法读取解压出的迁移包文件 %1").arg(member));
        }
    };

    unpack(package, manifestMember, work, manifestMember, manifestCap, declared, home);
    step(RestoreStep::Unpacking);
    const Manifest manifest =
        Json::decodeDocument<Manifest>(readBack(manifestMember, manifestMember, manifestCap));
    if (manifest.format != QLatin1String(formatName) || manifest.version != formatVersion)
        throw PlateError(QStringLiteral("工作台不支持这个迁移包版本。"));
    if (::unlinkat(work.descriptor(), QFile::encodeName(manifestMember).constData(), 0) != 0)
        throw SystemError::failure(QStringLiteral("无法删除临时清单（在账号目录 %1 中）").arg(home), errno);

    unpack(package, catalogMember, work, indexPath, catalogCap, declared, home);
    checkDigest(manifest, catalogMember, work, indexPath);
    for (const QString& name : optional()) {
        if (!manifest.files.count(name))
            continue;
        unpack(package, name, work, name, documentCap, declared, home);
        checkDigest(manifest, name, work, name);
    }

    const std::map<QString, QString> map = memberFiles(
        [&readBack](const QString& relative) {
            return readBack(relative == indexPath ? catalogMember : relative, relative,
                            FileHelpers::readLimit);
        },
        [&work](const QString& relative) { return work.contains(relative); });
    std::set<QString> expected, listed;
    for (const auto& [member, path] : map)
        expected.insert(member);
    for (const auto& [member, digest] : manifest.files)
        listed.insert(member);
    if (expected != listed)
        throw PlateError(QStringLiteral("迁移包文件清单不完整。"));

    const SliceCatalog catalog =
        Json::decodeDocument<SliceCatalog>(readBack(catalogMember, indexPath, catalogCap));
    for (const SavedSlice& entry : catalog.entries) {
        const QString member = sliceMember(entry.id);
        if (manifest.files.at(member) != entry.fingerprint)
            throw PlateError(QStringLiteral("切片与索引不一致。"));
        unpack(package, member, work, slicePath(entry), fileCap, declared, home);
        checkDigest(manifest, member, work, slicePath(entry));
    }
    for (const auto& [member, path] : map) {
        if (!member.startsWith(QLatin1String("outputs/")))
            continue;
        unpack(package, member, work, path, fileCap, declared, home);
        checkDigest(manifest, member, work, path);
    }

    if (manifest.files.count(QStringLiteral("products.json"))) {
        const ProductionBook book = Json::decodeDocument<ProductionBook>(
            readBack(QStringLiteral("products.json"), QStringLiteral("products.json"), documentCap));
        for (const Product& product : book.products) {
            product.validate();
            for (const ProductSlice& slice : product.slices) {
                if (!catalog.entry(slice.id))
                    throw PlateError(QStringLiteral("产品关联的切片不完整。"));
            }
        }
        QSet<QUuid> products, plans;
        for (const Product& product : book.products)
            products.insert(product.id);
        for (const ProductionPlan& plan : book.plans)
            plans.insert(plan.id);
        if (products.size() != qsizetype(book.products.size()) ||
            plans.size() != qsizetype(book.plans.size()))
            throw PlateError(QStringLiteral("产品或计划编号重复。"));
        ProductionBook check = book;
        for (const ProductionPlan& plan : book.plans)
            check.put(plan);
    }
    if (manifest.files.count(QStringLiteral("history.json")))
        Json::decodeDocument<std::vector<ExportReceipt>>(
            readBack(QStringLiteral("history.json"), QStringLiteral("history.json"), documentCap));
    if (manifest.files.count(QStringLiteral("queue.json")))
        QueueDraft::validate(
            readBack(QStringLiteral("queue.json"), QStringLiteral("queue.json"), documentCap), catalog);

    // Everything unpacked is on the disk before "Current" names it: after a
    // power cut "Current" holds the old data or the whole new data, never
    // empty files. One sync of the file system for the whole tree.
    if (!Durable::syncFileSystem(work.descriptor()))
        throw notWritten(home, errno);
    step(RestoreStep::Checked);
    // Exchanged only while its name still is the folder that was checked.
    std::optional<WorkFolder> previous;
    const QString workName = work.name();
    if (!work.exchangeWith(QFileInfo(account.current()).fileName(), &previous))
        throw SystemError::failure(QStringLiteral("无法原子替换当前资料（账号目录 %1）").arg(home), errno);
    // The exchange itself reaches the disk with the account folder. Where it
    // may not have, the previous data is put back and the restore fails.
    if (!work.syncParent()) {
        const int error = errno;
        previous.reset();
        if (!work.exchangeWith(workName)) {
            removal.keep();
            throw PlateError(QStringLiteral("迁移包的资料已换为当前资料，但无法确认它已写入磁盘（%1：%2）。"
                                            "请检查这块磁盘，再重新打开工作台。")
                                 .arg(home, SystemError::reason(error)));
        }
        throw notWritten(home, error);
    }
    // The work folder's name now holds the data that was live until now:
    // nothing may remove it.
    removal.keep();
    step(RestoreStep::Exchanged);
    ::unlinkat(work.descriptor(), QFile::encodeName(marker).constData(), 0);
    // Should the rename fail, or its name not reach the disk, the previous
    // data stays under the work folder's name until the account is next
    // opened, which names it so; the restore itself has succeeded.
    if (previous && previous->renameTo(QFileInfo(account.setAsidePath()).fileName()))
        previous->syncParent();
    step(RestoreStep::SetAside);
}

} // namespace

void restore(const QString& packageFile, const AccountFiles& account) {
    restore(packageFile, account, [](const QString& folder) { return freeSpace(folder); });
}

void restore(const QString& packageFile, const AccountFiles& account,
             const std::function<qint64(const QString& folder)>& available,
             const std::function<void(RestoreStep)>& reached) {
    // Absolute, so the tool can never read the path as an option, and with
    // the wildcards of its last component made literal, so unzip reads this
    // one file and never another one (or several) that the name would match.
    // unzip would say only that it failed, as for a broken package.
    const QString chosen = standardised(packageFile);
    const int readable = ::open(QFile::encodeName(chosen).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readable >= 0)
        ::close(readable);
    else if (errno == EACCES || errno == EPERM)
        throw PlateError(QStringLiteral("无法读取迁移包 %1：没有读取这个文件的权限。"
                                        "请先让当前用户可以读取它，或把它复制到本机之后再恢复。")
                             .arg(chosen));
    QString package;
    try {
        package = Archive::literalArchivePath(Archive::regularFilePath(
            chosen, QStringLiteral("找不到迁移包文件。"), QStringLiteral("所选的迁移包不是普通文件。")));
    } catch (const PlateError& error) {
        throw SystemError::inStep(error, QStringLiteral("无法读取迁移包 %1").arg(chosen));
    }
    restoreFrom(Package{nullptr, package}, account, available, reached);
}

void restore(const WorkFolder& folder, const QString& name, const AccountFiles& account,
             const std::function<qint64(const QString& folder)>& available,
             const std::function<void(RestoreStep)>& reached) {
    // Read inside its folder, by a name that can be no option.
    restoreFrom(Package{&folder, Archive::literalArchivePath(QStringLiteral("./") + name)}, account,
                available, reached);
}

} // namespace WorkPackage
