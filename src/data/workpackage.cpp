#include "data/workpackage.h"

#include "composer/archive.h"
#include "composer/descriptor.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "data/exportreceipt.h"
#include "data/filehelpers.h"
#include "data/packagedestination.h"
#include "data/packagegathering.h"
#include "data/packageparts.h"
#include "data/productionbook.h"
#include "data/queuedraft.h"
#include "data/slicecatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace WorkPackage {

namespace {

const QString toolFailed = QStringLiteral("迁移包读取或写入失败，请检查文件及剩余空间。");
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
    Descriptor output;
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
        if (!writeAll(output.fd, piece))
            throw failure(errno);
    };
    const QProcessEnvironment environment = toolEnvironment();
    const Archive::Outcome outcome =
        Archive::execute(tool, arguments, directory, write, false, -1, folder, &environment);
    if (!outcome.succeeded())
        throw PlateError(toolFailed);
    if (output.fd >= 0 && sync && !Durable::syncFile(output.fd))
        throw failure(errno);
    if (output.valid() && !output.close())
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
    // A failure of the tool's runner that carries the reason alone is said
    // in this step.
    try {
        runTool(
            Archive::unzipTool(), {QStringLiteral("-p"), package.path, member}, QString(),
            package.folder ? package.folder : &work,
            [&] { return work.openFile(target, O_WRONLY | O_CREAT | O_TRUNC, 0600, true); },
            bounded ? listed->second : cap,
            bounded ? QStringLiteral("迁移包文件与目录记录的大小不符。") : overCapacity,
            [&what](int error) { return SystemError::failure(what, error); });
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, what);
    }
    // unzip ends well even when its writes into the pipe failed, and a read
    // of the pipe that fails looks like its end: a member that came short
    // was not read, whatever it holds, and is never judged by its bytes.
    if (listed == declared.end())
        return;
    const RegularFile unpacked = work.openRegular(target);
    if (!unpacked.isRegular() || unpacked.info().st_size != listed->second)
        throw PlateError::passing(
            QStringLiteral("无法读取迁移包中的 %1：它没有完整传回本程序（收到 %2 字节，迁移包的目录记录为 %3 "
                           "字节），迁移包没有恢复，当前资料没有改动。请稍后再恢复一次。")
                .arg(member)
                .arg(unpacked.isRegular() ? qint64(unpacked.info().st_size) : 0)
                .arg(listed->second));
}

// The package's directory, read once before anything is unpacked; its
// members may together take at most `available` bytes of the disk of the
// account folder `home`.
Declared checkDirectory(const Package& package, qint64 available, const QString& home) {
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
        throw PlateError(
            QStringLiteral("账号资料所在的磁盘（%1）剩余空间不足：恢复迁移包要在那里解压约 %2，那里只剩 %3，"
                           "迁移包没有恢复，当前资料没有改动。请先在这块磁盘上腾出空间，再恢复迁移包。")
                .arg(home, sizeText(total), sizeText(available, true)));
    return declared;
}

// Gathers the members `livePaths` into the work folder `gather`, on the disk
// of the folder `home` names, checks and packs them into the new file `name`
// in the work folder `work`, which lies in the destination folder, and
// renames the package there; `published` is then called (it removes the
// work folder). With `durable` its bytes are on the disk before the rename,
// and the name after it.
void pack(const std::map<QString, QString>& livePaths, const WorkFolder& gather, const QString& home,
          const WorkFolder& work, const Destination& destination, bool durable,
          const std::function<void(ExportStep)>& reached, const std::function<void()>& published = {});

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
        SystemError::raiseInStep(error, QStringLiteral("无法校验解压出的迁移包文件 %1").arg(member));
    }
    if (listed == manifest.files.end() || listed->second != digest)
        throw PlateError(QStringLiteral("迁移包校验失败：") + member);
}

} // namespace

namespace {

// Member path -> its file's path relative to a folder laid out like the live
// data, whose files `read` reads and `exists` looks for; the library index
// is checked on the way. Data that never had a library (no index at all) has
// an empty one, as an account has at its first opening: the catalogue is
// then no member of the folder's, and the package gets an empty one.
std::map<QString, QString> memberFiles(const std::function<QByteArray(const QString&)>& read,
                                       const std::function<bool(const QString&)>& exists) {
    const bool listed = exists(indexPath);
    const SliceCatalog catalog =
        listed ? Json::decodeDocument<SliceCatalog>(read(indexPath)) : SliceCatalog();
    std::map<QString, QString> map;
    if (listed)
        map[catalogMember] = indexPath;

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
    // Only what is surely not there is missing: a file that cannot be
    // looked at for the moment (a folder not readable, a failing disk) is
    // read, and its read fails, rather than being packed as absent.
    const auto present = [&](const QString& relative) {
        return !FileHelpers::look(inFolder(relative)).missing();
    };
    std::map<QString, QString> map = memberFiles(
        [&](const QString& relative) { return FileHelpers::readAll(inFolder(relative)); }, present);
    for (auto& [member, path] : map)
        path = inFolder(path);
    return map;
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
    Destination chosen{QFileInfo(target).path(), QFileInfo(target).fileName(), 0, QString()};
    struct stat info;
    if (::stat(QFile::encodeName(chosen.folder).constData(), &info) != 0) {
        const int error = errno;
        if (SystemError::isDisconnected(error))
            throw lostDestination(chosen.folder);
        // A folder that could not be looked at is not said to be missing.
        if (!SystemError::isGone(error))
            throw SystemError::failure(
                QStringLiteral("迁移包没有保存，无法查看导出位置 %1").arg(chosen.folder), error);
        throw PlateError(QStringLiteral("无法保存迁移包。"));
    }
    if (!S_ISDIR(info.st_mode))
        throw PlateError(QStringLiteral("无法保存迁移包。"));

    const std::map<QString, QString> livePaths = members(source);
    checkCaps(livePaths);
    // A package FAT cannot hold is refused before anything is written: it
    // would fail only once 4 GiB had been written. zip's own bytes count:
    // members just below the limit make a package above it.
    chosen.fat = fatSeam() ? fatSeam()(chosen.folder) : onFat(chosen.folder);
    if (chosen.fat && packageSize(livePaths) >= fatFileLimit)
        throw tooLargeForFat(chosen.folder);
    // The stick needs room for the package alone, and a stick too small is
    // refused before anything is written to it.
    chosen.needed = packageRoom(livePaths, allocationUnit(chosen.folder));
    qint64 free = 0;
    try {
        free = available(chosen.folder);
    } catch (const PlateError& error) {
        throw chosen.failureAt(chosen.folder, error);
    }
    // An older package of the same name is replaced only by the rename, once
    // the new one is whole: until then both take their room, and the older
    // one's is not free.
    struct stat older;
    chosen.replacing = ::stat(QFile::encodeName(target).constData(), &older) == 0 && S_ISREG(older.st_mode);
    const bool replacing = chosen.replacing;
    if (chosen.needed > free) {
        throw PlateError(
            QStringLiteral("导出位置 %1 的剩余空间不足：迁移包约需 %2，那里只剩 %3，迁移包没有保存。")
                .arg(chosen.folder, sizeText(chosen.needed), sizeText(free, true)) +
            (replacing ? QStringLiteral("那里已有的同名迁移包“%1”（%2）会一直保留到新的迁移包完整写好，"
                                        "所以两者要同时放得下。请换一个空间足够的位置，"
                                        "或先把旧的迁移包移走、腾出空间之后再导出。")
                             .arg(chosen.name, sizeText(qint64(older.st_size)))
                       : QStringLiteral("请换一个空间足够的位置，或先腾出空间之后再导出。")));
    }
    // So does the account's own disk, for the gathering, before anything is
    // written there either.
    const QString home = QFileInfo(source).path();
    checkGatherRoom(livePaths, home);

    // Only the package is written beside the destination: its work folder
    // there receives the archive alone, which is then published by a rename
    // on that one file system; it is never readable by others, not even
    // while it grows. Others may write that folder: the work folder is
    // reached only through itself as it was made, whatever its name leads
    // to meanwhile.
    const QString name = Json::uuidText(QUuid::createUuid());
    // The note goes last, once the work folder is gone.
    std::optional<WorkFolder> note;
    if (account) {
        try {
            note = account->noteWorkElsewhere(chosen.folder + QLatin1Char('/') + name);
        } catch (const PlateError& error) {
            SystemError::raiseInStep(
                error, QStringLiteral("无法在账号目录 %1 中准备保存迁移包").arg(account->home()));
        }
    }
    WorkFolder::Removal noteRemoval(note ? &*note : nullptr, marker);
    WorkFolder work = makeBeside(chosen, name);
    // Whatever of it stays is still noted for the next opening.
    std::optional<WorkFolder::Removal> workRemoval;
    workRemoval.emplace(&work, marker, [&noteRemoval](bool removed) {
        if (!removed)
            noteRemoval.keep();
    });

    // The members are gathered on the computer's own disk, beside the folder
    // exported (the account folder, for the live data and its set-aside
    // copies): marked, it is tidied by the account's next opening should
    // the process end first.
    WorkFolder gather = gatherFolder(home);
    const WorkFolder::Removal gatherRemoval(&gather, marker);
    pack(livePaths, gather, home, work, chosen, true, reached, [&workRemoval] { workRemoval.reset(); });
}

void exportFolder(const QString& folder, const WorkFolder& into, const QString& name,
                  const std::function<void(ExportStep)>& reached) {
    const QString source = standardised(folder);
    const std::map<QString, QString> livePaths = members(source);
    checkCaps(livePaths);
    struct statvfs disk;
    const qint64 unit = ::fstatvfs(into.descriptor(), &disk) == 0 ? unitOf(disk) : qint64(128) << 10;
    const Destination chosen{into.path(), name, packageRoom(livePaths, unit), source};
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
    pack(livePaths, gather, QFileInfo(source).path(), work, chosen, false, reached);
}

namespace {

void pack(const std::map<QString, QString>& livePaths, const WorkFolder& gather, const QString& home,
          const WorkFolder& work, const Destination& destination, bool durable,
          const std::function<void(ExportStep)>& reached, const std::function<void()>& published) {
    const auto step = [&reached](ExportStep done) {
        if (reached)
            reached(done);
    };
    Descriptor output(openPackage(work, destination));

    const QString tree = QStringLiteral("tree/");
    const Gathering at{gather, home};
    if (const Descriptor slices{gather.openFolder(tree + QStringLiteral("slices"), true)}; slices.fd < 0)
        throw at.failure(errno);
    const std::optional<WorkFolder> treeFolder = gather.inside(QStringLiteral("tree"));
    if (!treeFolder)
        throw at.failure(errno);

    Gathered gathered = gatherMembers(livePaths, at, tree);
    Manifest& manifest = gathered.manifest;
    // A library that never was is an empty one.
    if (!manifest.files.count(catalogMember)) {
        const QByteArray empty = SliceCatalog().encoded();
        writeManifest(at, tree + catalogMember, empty);
        manifest.files[catalogMember] =
            QString::fromLatin1(QCryptographicHash::hash(empty, QCryptographicHash::Sha256).toHex());
        gathered.documents[catalogMember] = empty;
    }
    const SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(gathered.documents[catalogMember]);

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
            QueueDraft::validate(gathered.documents[queueMember], catalog);
        } catch (const std::exception& error) {
            throw PlateError(
                errorText(error) +
                QStringLiteral("\nqueue.json 无法读取，迁移包未保存；把它修好或移走之后再导出。"));
        }
    }
    const QByteArray manifestBytes = Json::encodeDocument(manifest, QJsonDocument::Compact);
    if (manifestBytes.size() > manifestCap)
        throw PlateError(overCapacity);
    writeManifest(at, tree + manifestMember, manifestBytes);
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
        [&destination](int error) { return destination.writeFailure(error); }, durable);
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
    // The destination folder, held past the work folder, which goes before
    // its last sync.
    const Descriptor folder(::fcntl(work.parentDescriptor(), F_DUPFD_CLOEXEC, 0));
    if (folder.fd < 0)
        throw destination.failure(errno);
    if (::renameat(work.descriptor(), name.constData(), folder.fd, name.constData()) != 0) {
        const int error = errno;
        if (SystemError::refusesName(error))
            throw destination.nameRefused();
        if (SystemError::isDisconnected(error) || SystemError::isFull(error) ||
            !destination.restoring.isEmpty())
            throw destination.failure(error);
        throw SystemError::failure(
            QStringLiteral("无法保存迁移包 %1/%2").arg(destination.folder, destination.name), error);
    }
    // A stick pulled once the save is told holds the package alone: the
    // work folder goes before the sync that brings the names to the disk.
    if (published)
        published();
    // An older package of that name is gone with the rename: the new one
    // stays, whatever the sync says.
    if (durable)
        Durable::confirmRenamed(folder.fd, QStringLiteral("迁移包 ") + destination.folder + QLatin1Char('/') +
                                               destination.name);
}

// The live data must be a folder of the account folder itself for a restore
// to set it aside whole. A data folder moved to another disk and reached
// through a link would be exchanged as the link alone: the earlier data
// would then lie outside every "恢复前-" copy, reachable only through a link
// that nothing offers or tidies. One mounted at "Current" cannot be
// exchanged at all. Either is refused before anything is made, and the data
// on the other disk is never touched.
void checkLiveFolder(const AccountFiles& account) {
    struct stat live, home;
    // Live data that is not there is exchanged with nothing, which the
    // exchange refuses; live data that cannot be looked at now is not taken
    // for a folder of the account folder.
    if (::lstat(QFile::encodeName(account.current()).constData(), &live) != 0) {
        if (SystemError::isGone(errno))
            return;
        throw SystemError::failure(
            QStringLiteral("迁移包没有恢复，无法查看当前资料 %1").arg(account.current()), errno);
    }
    if (::stat(QFile::encodeName(account.home()).constData(), &home) != 0)
        throw SystemError::failure(QStringLiteral("迁移包没有恢复，无法查看账号目录 %1").arg(account.home()),
                                   errno);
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
    if (SystemError::isUnsupported(errno))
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

// The previous data was named `copy` after the exchange, but the account
// folder's sync that carries that name failed. Nothing is undone: the
// restored data is live, and the previous data is kept, under that name or,
// should the name be lost, under the work folder's, which the next opening
// names so.
Durable::Unconfirmed setAsideUnconfirmed(const QString& copy, int error) {
    const QString sentence =
        SystemError::failure(
            QStringLiteral("迁移包已恢复，它的资料已是当前资料；之前的资料已留作「恢复前」副本 %1，"
                           "但磁盘没有确认这个名字已保存")
                .arg(copy),
            error)
            .message() +
        QStringLiteral("之前的资料不会被删除，请检查这块磁盘。");
    return Durable::Unconfirmed(SystemError::said(sentence, error));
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
        SystemError::raiseInStep(error, preparing);
    }
    WorkFolder::Removal removal(&work, marker);
    // Should the process end before the exchange, the next opening of the
    // account knows the folder for an unfinished one.
    try {
        work.write(marker, QByteArray());
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, preparing);
    }
    checkExchange(work, home);
    qint64 room = 0;
    try {
        room = available(home);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法查看账号目录 %1 所在磁盘的剩余空间").arg(home));
    }
    const Declared declared = checkDirectory(package, room, home);
    // `member` as unpacked to `relative`, read back.
    const auto readBack = [&work](const QString& member, const QString& relative, qint64 cap) {
        try {
            return FileHelpers::readAll(work, relative, cap);
        } catch (const PlateError& error) {
            SystemError::raiseInStep(error, QStringLiteral("无法读取解压出的迁移包文件 %1").arg(member));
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
        [&work](const QString& relative) {
            try {
                return work.contains(relative);
            } catch (const PlateError& error) {
                SystemError::raiseInStep(error, QStringLiteral("无法读取解压出的迁移包文件 %1")
                                                    .arg(relative == indexPath ? catalogMember : relative));
            }
        });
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
            // The restored data is live: callers take it in all the same.
            throw Durable::Unconfirmed(SystemError::said(
                QStringLiteral("迁移包的资料已换为当前资料，但无法确认它已写入磁盘（%1：%2）。"
                               "请检查这块磁盘，再重新打开工作台。")
                    .arg(home, SystemError::reason(error)),
                error));
        }
        throw notWritten(home, error);
    }
    // The work folder's name now holds the data that was live until now:
    // nothing may remove it.
    removal.keep();
    step(RestoreStep::Exchanged);
    ::unlinkat(work.descriptor(), QFile::encodeName(marker).constData(), 0);
    // Should the rename fail, the previous data stays under the work
    // folder's name until the account is next opened, which names it so;
    // the restore itself has succeeded. Once renamed, the previous data is
    // kept under its new name whatever the sync says, and a sync that fails
    // is told: the restored data is live, and the disk did not confirm where
    // the previous data lies.
    const QString setAside = QFileInfo(account.setAsidePath()).fileName();
    if (previous && previous->renameTo(setAside) && !previous->syncParent())
        throw setAsideUnconfirmed(home + QLatin1Char('/') + setAside, errno);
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
    const int error = errno;
    if (readable >= 0)
        ::close(readable);
    else if (SystemError::isDenied(error))
        throw PlateError(QStringLiteral("无法读取迁移包 %1：没有读取这个文件的权限。"
                                        "请先让当前用户可以读取它，或把它复制到本机之后再恢复。")
                             .arg(chosen));
    QString package;
    try {
        package = Archive::literalArchivePath(Archive::regularFilePath(
            chosen, QStringLiteral("找不到迁移包文件。"), QStringLiteral("所选的迁移包不是普通文件。")));
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法读取迁移包 %1").arg(chosen));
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
