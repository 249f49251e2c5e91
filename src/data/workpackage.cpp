#include "data/workpackage.h"

#include "composer/archive.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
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
// `limit` bytes, or is discarded without one.
void runTool(const QString& tool, const QStringList& arguments, const QString& directory,
             const WorkFolder* folder, const std::function<int()>& open, qint64 limit,
             const QString& overLimit) {
    struct Output {
        int fd = -1;
        ~Output() {
            if (fd >= 0)
                ::close(fd);
        }
    } output;
    if (open && (output.fd = open()) < 0)
        throw PlateError(QStringLiteral("无法写入迁移数据。"));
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
                throw PlateError(QString::fromLocal8Bit(std::strerror(wrote < 0 ? errno : ENOSPC)));
            piece = piece.sliced(wrote);
        }
    };
    const QProcessEnvironment environment = toolEnvironment();
    const Archive::Outcome outcome =
        Archive::execute(tool, arguments, directory, write, false, -1, folder, &environment);
    if (output.fd >= 0 && ::close(std::exchange(output.fd, -1)) != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    if (!outcome.succeeded())
        throw PlateError(toolFailed);
}

// Unpacks one member, by a name this program built, to `target` inside the
// work folder. It may not grow past the size the directory declared for it.
// unzip works where the package lies, or else in the work folder.
void unpack(const Package& package, const QString& member, const WorkFolder& work, const QString& target,
            qint64 cap, const Declared& declared) {
    const auto listed = declared.find(member);
    const bool bounded = listed != declared.end() && listed->second < cap;
    runTool(
        QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), package.path, member}, QString(),
        package.folder ? package.folder : &work,
        [&] { return work.openFile(target, O_WRONLY | O_CREAT | O_TRUNC, 0600, true); },
        bounded ? listed->second : cap,
        bounded ? QStringLiteral("迁移包文件与目录记录的大小不符。") : overCapacity);
}

// The package's directory, read once before anything is unpacked.
Declared checkDirectory(const Package& package, qint64 available) {
    std::vector<std::pair<QString, qint64>> listing;
    try {
        listing = Archive::declaredSizes(package.path, package.folder);
    } catch (const PlateError&) {
        throw PlateError(toolFailed);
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

QString pack(const QString& source, const WorkFolder& work, const std::function<void(ExportStep)>& reached);

// Runs a first step of the work beside the destination. The system's own
// words alone ("No space left on device") would not say where: a failure
// names the folder the operator chose.
template <typename Step> auto besideDestination(const QString& folder, Step step) {
    try {
        return step();
    } catch (const PlateError& error) {
        throw PlateError(QStringLiteral("无法写入导出位置：%1（%2）。").arg(folder, error.message()));
    }
}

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
    if (listed == manifest.files.end() || listed->second != FileHelpers::sha256OfFile(work, file))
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
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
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

void exportFolder(const QString& folder, const QString& destination, const AccountFiles* account,
                  const std::function<void(ExportStep)>& reached) {
    const QString source = standardised(folder);
    const QString target = standardised(destination);
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalParent = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    if (target.startsWith(source + QLatin1Char('/')) ||
        (!canonicalSource.isEmpty() && !canonicalParent.isEmpty() &&
         (canonicalParent == canonicalSource ||
          canonicalParent.startsWith(canonicalSource + QLatin1Char('/')))))
        throw PlateError(QStringLiteral("请选择数据目录以外的导出位置。"));

    // The work folder lies beside the destination, so the finished archive
    // is published by a rename on one file system; the archive is built in
    // it too and so is never readable by others, not even while it grows.
    // Others may write that folder: the work folder is reached only through
    // itself as it was made, whatever its name leads to meanwhile.
    // Only an existing folder may receive the package; none is made for it.
    const QString parent = QFileInfo(target).path();
    if (!QFileInfo(parent).isDir())
        throw PlateError(QStringLiteral("无法保存迁移包。"));
    const QString name = Json::uuidText(QUuid::createUuid());
    // The note goes last, once the work folder is gone.
    std::optional<WorkFolder> note;
    if (account)
        note = account->noteWorkElsewhere(parent + QLatin1Char('/') + name);
    WorkFolder::Removal noteRemoval(note ? &*note : nullptr, marker);
    WorkFolder work = besideDestination(parent, [&] { return WorkFolder::make(parent, name); });
    // Whatever of it stays is still noted for the next opening.
    const WorkFolder::Removal workRemoval(&work, marker, [&noteRemoval](bool removed) {
        if (!removed)
            noteRemoval.keep();
    });
    const QString archive = pack(source, work, reached);
    if (::renameat(work.descriptor(), QFile::encodeName(archive).constData(), AT_FDCWD,
                   QFile::encodeName(target).constData()) != 0)
        throw PlateError(QStringLiteral("无法保存迁移包。"));
}

namespace {

// Copies the members of the live data folder `source` into the new work
// folder, checks them and packs them there; returns the archive's name in
// it.
QString pack(const QString& source, const WorkFolder& work, const std::function<void(ExportStep)>& reached) {
    const auto step = [&reached](ExportStep done) {
        if (reached)
            reached(done);
    };
    const QString tree = QStringLiteral("tree/");
    besideDestination(QFileInfo(work.path()).path(), [&] {
        work.write(marker, QByteArray());
        work.makeFolder(tree + QStringLiteral("slices"));
    });
    const std::optional<WorkFolder> treeFolder = work.inside(QStringLiteral("tree"));
    if (!treeFolder)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));

    Manifest manifest{QString::fromLatin1(formatName), formatVersion, {}};
    const std::map<QString, QString> livePaths = members(source);
    // A package that its own restore would refuse is never written: every
    // member must fit the cap the restore applies to it.
    for (const auto& [member, path] : livePaths) {
        const std::optional<qint64> cap = capOf(member);
        if (cap && QFileInfo(path).size() > *cap)
            throw PlateError(overCapacity);
    }
    for (const auto& [member, live] : livePaths) {
        // The message names the file whose read or write failed: on a full
        // disk that is the copy beside the destination, not the live file.
        QString failed;
        try {
            FileHelpers::copyFile(live, work, tree + member, &failed);
        } catch (const PlateError& error) {
            throw PlateError(QStringLiteral("%1：%2").arg(failed.isEmpty() ? live : failed, error.message()));
        }
        manifest.files[member] = FileHelpers::sha256OfFile(work, tree + member);
    }

    const auto copied = [&work, &tree](const QString& member, qint64 cap) {
        return FileHelpers::readAll(work, tree + member, cap);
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
    work.write(tree + manifestMember, manifestBytes);
    step(ExportStep::Copied);

    // The tools work inside the folders as they were made; the archive goes
    // beside the tree, into the work folder itself. zip streams it, so it is
    // written once from start to end and never sought back into: some
    // drivers of USB sticks lose such writes.
    const QString archive = QStringLiteral("package.zip");
    runTool(
        QStringLiteral("/usr/bin/zip"),
        {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-"),
         QStringLiteral(".")},
        QString(), &*treeFolder,
        [&work, &archive] { return work.openFile(archive, O_WRONLY | O_CREAT | O_EXCL, 0600); },
        std::numeric_limits<qint64>::max(), overCapacity);
    // On a USB stick or share whose mount decides modes the package has the
    // mount's.
    const RegularFile packed = RegularFile::open(work, archive);
    if (!packed.isRegular() || !WorkFolder::setMode(packed.descriptor(), 0600))
        throw PlateError(QStringLiteral("无法设置迁移包的权限。"));
    runInside(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-tqq"), archive}, work);
    step(ExportStep::Packed);
    return archive;
}

} // namespace

void exportFolder(const QString& folder, const WorkFolder& into, const QString& name,
                  const std::function<void(ExportStep)>& reached) {
    WorkFolder work = WorkFolder::make(into, Json::uuidText(QUuid::createUuid()));
    const WorkFolder::Removal removal(&work, marker);
    const QString archive = pack(standardised(folder), work, reached);
    if (::renameat(work.descriptor(), QFile::encodeName(archive).constData(), into.descriptor(),
                   QFile::encodeName(name).constData()) != 0)
        throw PlateError(QStringLiteral("无法保存迁移包。"));
}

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
    const Declared declared = checkDirectory(package, available(home));
    // Reached only through itself from here on, as it was made: what is
    // unpacked, read, checked, exchanged and removed is the folder's own,
    // whatever its name leads to meanwhile.
    WorkFolder work = temporary(home);
    WorkFolder::Removal removal(&work, marker);
    // Should the process end before the exchange, the next opening of the
    // account knows the folder for an unfinished one.
    work.write(marker, QByteArray());

    unpack(package, manifestMember, work, manifestMember, manifestCap, declared);
    step(RestoreStep::Unpacking);
    const Manifest manifest =
        Json::decodeDocument<Manifest>(FileHelpers::readAll(work, manifestMember, manifestCap));
    if (manifest.format != QLatin1String(formatName) || manifest.version != formatVersion)
        throw PlateError(QStringLiteral("工作台不支持这个迁移包版本。"));
    if (::unlinkat(work.descriptor(), QFile::encodeName(manifestMember).constData(), 0) != 0)
        throw PlateError(QStringLiteral("无法删除临时清单。"));

    unpack(package, catalogMember, work, indexPath, catalogCap, declared);
    checkDigest(manifest, catalogMember, work, indexPath);
    for (const QString& name : optional()) {
        if (!manifest.files.count(name))
            continue;
        unpack(package, name, work, name, documentCap, declared);
        checkDigest(manifest, name, work, name);
    }

    const std::map<QString, QString> map =
        memberFiles([&work](const QString& relative) { return FileHelpers::readAll(work, relative); },
                    [&work](const QString& relative) { return work.contains(relative); });
    std::set<QString> expected, listed;
    for (const auto& [member, path] : map)
        expected.insert(member);
    for (const auto& [member, digest] : manifest.files)
        listed.insert(member);
    if (expected != listed)
        throw PlateError(QStringLiteral("迁移包文件清单不完整。"));

    const SliceCatalog catalog =
        Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(work, indexPath, catalogCap));
    for (const SavedSlice& entry : catalog.entries) {
        const QString member = sliceMember(entry.id);
        if (manifest.files.at(member) != entry.fingerprint)
            throw PlateError(QStringLiteral("切片与索引不一致。"));
        unpack(package, member, work, slicePath(entry), fileCap, declared);
        checkDigest(manifest, member, work, slicePath(entry));
    }
    for (const auto& [member, path] : map) {
        if (!member.startsWith(QLatin1String("outputs/")))
            continue;
        unpack(package, member, work, path, fileCap, declared);
        checkDigest(manifest, member, work, path);
    }

    if (manifest.files.count(QStringLiteral("products.json"))) {
        const ProductionBook book = Json::decodeDocument<ProductionBook>(
            FileHelpers::readAll(work, QStringLiteral("products.json"), documentCap));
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
            FileHelpers::readAll(work, QStringLiteral("history.json"), documentCap));
    if (manifest.files.count(QStringLiteral("queue.json")))
        QueueDraft::validate(FileHelpers::readAll(work, QStringLiteral("queue.json"), documentCap), catalog);

    step(RestoreStep::Checked);
    // Exchanged only while its name still is the folder that was checked.
    std::optional<WorkFolder> previous;
    if (!work.exchangeWith(QFileInfo(account.current()).fileName(), &previous))
        throw PlateError(QStringLiteral("无法原子替换当前资料。"));
    // The work folder's name now holds the data that was live until now:
    // nothing may remove it.
    removal.keep();
    step(RestoreStep::Exchanged);
    ::unlinkat(work.descriptor(), QFile::encodeName(marker).constData(), 0);
    // Should the rename fail, the previous data stays under the work
    // folder's name until the account is next opened; the restore itself
    // has succeeded.
    if (previous)
        previous->renameTo(QFileInfo(account.setAsidePath()).fileName());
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
    const QString package = Archive::literalArchivePath(
        Archive::regularFilePath(standardised(packageFile), QStringLiteral("找不到迁移包文件。"),
                                 QStringLiteral("所选的迁移包不是普通文件。")));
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
