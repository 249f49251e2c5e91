#include "composer/archive.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "data/accountfiles.h"
#include "data/exportreceipt.h"
#include "data/filehelpers.h"
#include "data/packagedestination.h"
#include "data/productionbook.h"
#include "data/queuedraft.h"
#include "data/slicecatalogstore.h"
#include "data/workpackage.h"
#include "support/asynctest.h"
#include "support/testsupport.h"
#include "support/zippatch.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString toolFailed = QStringLiteral("迁移包读取或写入失败，请检查文件及剩余空间。");
const QString badIndex = QStringLiteral("迁移包切片索引无效。");

// Relative path -> SHA-256 of every file (folders with an empty digest),
// hidden ones included.
QMap<QString, QString> snapshot(const QString& root) {
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files[QDir(root).relativeFilePath(path)] = info.isDir() ? QString() : FileHelpers::sha256OfFile(path);
    }
    return files;
}

QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    FileHelpers::writeAtomically(path, bytes);
}

// An account with a library of two slices (one with a non-ASCII name) in a
// category, a production book with one archived and one plain batch, its
// archived output, a queue and a print log.
struct Account {
    AccountFiles files;
    SliceCatalog catalog;
    QUuid archivedBatch = QUuid::createUuid();

    Account(const QString& base, const QString& user, const QByteArray& flavour = "a")
        : files(user, base) {
        QDir().mkpath(files.current());
        write(files.home() + "/.open", {});
        const QUuid category = catalog.addCategory("架子");
        for (const QString& name : {QString("齿轮 第一版.gcode.3mf"), QString("plain.3mf")}) {
            SavedSlice entry;
            entry.id = QUuid::createUuid();
            entry.categoryID = category;
            entry.filename = name;
            const QByteArray bytes = flavour + name.toUtf8();
            write(files.library() + "/Files/" + Json::uuidText(entry.id) + "/" + name, bytes);
            entry.fingerprint = FileHelpers::sha256(bytes);
            catalog.entries.push_back(entry);
        }
        write(files.library() + "/index.json", catalog.encoded());

        ProductionBook book;
        Product product;
        product.name = "产品";
        product.assembly = {ComponentAmount{"A", 1}};
        product.slices = {
            ProductSlice{catalog.entries.front().id, {ProductPlate{1, 0, 0, {ComponentAmount{"A", 1}}}}}};
        book.products = {product};
        BatchRecord archived;
        archived.id = archivedBatch;
        archived.archived = true;
        BatchRecord plain;
        plain.archived = false;
        book.batches = std::vector<BatchRecord>{archived, plain};
        write(files.current() + "/products.json", Json::encodeDocument(book));
        write(files.current() + "/outputs/" + Json::uuidText(archivedBatch) + ".3mf", "output " + flavour);
        write(files.current() + "/queue.json",
              Json::encodeDocument(
                  QueueDraft({QueueDraft::Row(catalog.entries.back().id, 1, 2)}, SwapOptions())));
        const std::vector<ExportReceipt> history{ExportReceipt(
            archivedBatch, "/tmp/out.gcode.3mf", 1000, "电控 RZT01", 1, {{1, "plain.3mf", 1, 2}}, 2000)};
        write(files.current() + "/history.json", Json::encodeDocument(history));
    }
};

// A package of Alice's data to restore into Bob's account, with the live
// data of both as it was before.
struct Restoring {
    QTemporaryDir base, out;
    const Account from{base.path(), "Alice"};
    const Account into{base.path(), "Bob", "b"};
    const QString package = out.path() + "/p.zarvo";
    QMap<QString, QString> original, previous;

    Restoring() {
        WorkPackage::exportFolder(from.files.current(), package);
        original = snapshot(from.files.current());
        previous = snapshot(into.files.current());
    }
};

QString messageOf(const std::function<void()>& call) {
    return TestSupport::failure(call);
}

// Unpacks a package, lets `change` edit its tree, and packs it again.
void repack(const QString& package, const std::function<void(const QString& tree)>& change,
            const QStringList& options = {}) {
    QTemporaryDir tree;
    QCOMPARE(QProcess::execute("/usr/bin/unzip", {"-qq", package, "-d", tree.path()}), 0);
    change(tree.path());
    QFile::remove(package);
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    zip.start("/usr/bin/zip", QStringList{"-q", "-0", "-r"} + options + QStringList{package, "."});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
}

WorkPackage::Manifest manifestIn(const QString& tree) {
    return Json::decodeDocument<WorkPackage::Manifest>(FileHelpers::readAll(tree + "/manifest.json"));
}

void rewrite(const QString& tree, const QString& member, const QByteArray& bytes, bool updateManifest) {
    write(tree + "/" + member, bytes);
    if (updateManifest) {
        WorkPackage::Manifest manifest = manifestIn(tree);
        manifest.files[member] = FileHelpers::sha256(bytes);
        write(tree + "/manifest.json", Json::encodeDocument(manifest));
    }
}

void editCatalog(const QString& tree, const std::function<void(SliceCatalog&)>& change) {
    SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(tree + "/catalog.json"));
    change(catalog);
    rewrite(tree, "catalog.json", catalog.encoded(), true);
}

void editManifest(const QString& tree, const std::function<void(WorkPackage::Manifest&)>& change) {
    WorkPackage::Manifest manifest = manifestIn(tree);
    change(manifest);
    write(tree + "/manifest.json", Json::encodeDocument(manifest));
}

QString sliceMember(const SavedSlice& entry) {
    return "slices/" + Json::uuidText(entry.id) + ".3mf";
}

// Children of this process, running or not yet reaped.
int childProcesses() {
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

// Runs a system tool to its end, its output discarded; whether it succeeded.
bool runQuietly(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Like runQuietly(), and what the tool printed.
QString outputOf(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// A small USB stick as the operator has one: an exFAT image mounted through
// exfat-fuse from a loop device, or a FAT image through fusefat; mounted at
// path() while the object lives, and unmounted and detached whatever the
// test did. `skipped` says why the machine cannot have one.
class Stick {
public:
    // `options` go to the mount as they are, e.g. "uid=…" for exfat-fuse.
    explicit Stick(const QString& kind, const QString& options = QString()) {
        const auto tool = [this](const QString& name) {
            const QString found =
                QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
            if (found.isEmpty() && m_skipped.isEmpty())
                m_skipped = name + " is not installed";
            return found;
        };
        const bool exfat = kind == QLatin1String("exFAT");
        const QString format = tool(exfat ? "mkfs.exfat" : "mkfs.vfat");
        const QString mount = tool(exfat ? "mount.exfat-fuse" : "fusefat");
        const QString losetup = exfat ? tool("losetup") : QString();
        m_unmount = tool("umount");
        if (!m_skipped.isEmpty())
            return;
        if (::geteuid() != 0) {
            m_skipped = "only root may mount a file system image";
            return;
        }
        if (QFile fuse("/dev/fuse"); !fuse.open(QIODevice::ReadWrite)) {
            m_skipped = "/dev/fuse cannot be opened";
            return;
        }
        const QString image = m_dir.filePath("stick.img");
        m_path = m_dir.filePath("stick");
        QFile file(image);
        // FAT32 wants a larger volume than FAT16.
        const bool fat32 = kind == QLatin1String("FAT32");
        if (!file.open(QIODevice::WriteOnly) || !file.resize(fat32 ? 40 << 20 : 16 << 20) ||
            !QDir().mkpath(m_path)) {
            m_skipped = "no room for the image";
            return;
        }
        file.close();
        if (!runQuietly(format, fat32 ? QStringList{"-F", "32", image} : QStringList{image})) {
            m_skipped = format + " failed";
            return;
        }
        QString device = image;
        if (exfat) {
            // exfat-fuse wants a block device.
            m_loop = outputOf(losetup, {"-f", "--show", image});
            if (m_loop.isEmpty()) {
                m_skipped = "no loop device to be had";
                return;
            }
            m_losetup = losetup;
            device = m_loop;
        }
        QStringList arguments =
            exfat ? QStringList{device, m_path} : QStringList{"-o", "rw+", device, m_path};
        if (!options.isEmpty())
            arguments << "-o" << options;
        m_mounted = runQuietly(mount, arguments);
        const QStorageInfo mounted(m_path);
        if (!m_mounted || mounted.rootPath() != m_path || !mounted.fileSystemType().startsWith("fuse"))
            m_skipped = mount + " could not mount the image";
    }
    ~Stick() {
        if (m_mounted && !runQuietly(m_unmount, {m_path}))
            runQuietly(m_unmount, {"-l", m_path});
        if (!m_loop.isEmpty())
            runQuietly(m_losetup, {"-d", m_loop});
    }
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    const QString& skipped() const { return m_skipped; }
    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path, m_loop, m_losetup, m_unmount, m_skipped;
    bool m_mounted = false;
};

// Ends the watchers and faults a test set, whatever it did.
struct Unwatched {
    ~Unwatched() {
        Durable::setWatcher({});
        Durable::setFault({});
        WorkFolder::setRenameFault({});
        WorkPackage::setFatSeam({});
    }
};

// What an export writes to a stick that is too small, or one whose name
// rules refuse the package's name.
QString noRoom(const QString& folder) {
    return QStringLiteral("导出位置 %1 的剩余空间不足").arg(folder);
}

QString nameRefused(const QString& folder, const QString& name) {
    return QStringLiteral("导出位置 %1 的文件系统（例如 FAT 格式的U盘）存不下文件名“%2”，"
                          "迁移包没有保存。请改用较短的、只含英文字母和数字的文件名"
                          "（例如 zarvo-data.zarvo）之后再导出。")
        .arg(folder, name);
}

QString lost(const QString& folder) {
    return QStringLiteral("导出位置 %1 已断开或无法读写（U盘被拔出、它的驱动已停止或它已损坏），"
                          "迁移包没有保存。请重新接好之后再导出。")
        .arg(folder);
}

// Makes the account's archived output `bytes` large, of bytes no file
// system can store in less room.
void growOutput(const Account& account, qint64 bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i < bytes; i += 4)
        *reinterpret_cast<quint32*>(data.data() + i) = QRandomGenerator::global()->generate();
    write(account.files.current() + "/outputs/" + Json::uuidText(account.archivedBatch) + ".3mf", data);
}

// Makes the account's last slice `bytes` long, its entry saying so.
void growLastSlice(Account& account, qint64 bytes) {
    SavedSlice& slice = account.catalog.entries.back();
    const QByteArray data(bytes, 's');
    write(account.files.library() + "/Files/" + Json::uuidText(slice.id) + "/" + slice.filename, data);
    slice.fingerprint = FileHelpers::sha256(data);
    write(account.files.library() + "/index.json", account.catalog.encoded());
}

// A small tmpfs of `bytes` mounted at `path` while it lives; `mounted` says
// whether this machine let the test mount one.
struct SmallDisk {
    QString path;
    bool mounted = false;
    SmallDisk(const QString& at, qint64 bytes)
        : path(at) {
        QDir().mkpath(path);
        const QByteArray options = "mode=0700,size=" + QByteArray::number(bytes);
        mounted =
            ::mount("zarvo-test", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

// Makes a mounted tmpfs hold `slack` bytes more than it holds now.
bool leaveFree(const QString& path, qint64 slack) {
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(path).constData(), &disk) != 0)
        return false;
    const qint64 used = qint64(disk.f_blocks - disk.f_bfree) * qint64(disk.f_frsize);
    const QByteArray options = "size=" + QByteArray::number(used + slack);
    return ::mount("zarvo-test", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT,
                   options.constData()) == 0;
}

// Mode and link count of every file of the live data.
QMap<QString, QPair<unsigned, unsigned>> modesAndLinks(const QString& root) {
    QMap<QString, QPair<unsigned, unsigned>> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            files[QDir(root).relativeFilePath(path)] = {unsigned(info.st_mode), unsigned(info.st_nlink)};
    }
    return files;
}

// Adds `count` slices of `bytes` random bytes each to the account's library.
void addSlices(Account& account, int count, qint64 bytes) {
    for (int i = 0; i < count; ++i) {
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        entry.filename = QStringLiteral("plate-%1.gcode.3mf").arg(i);
        QByteArray data(bytes, Qt::Uninitialized);
        for (qint64 at = 0; at + 4 <= bytes; at += 4)
            *reinterpret_cast<quint32*>(data.data() + at) = QRandomGenerator::global()->generate();
        // Written plainly: nothing here needs to outlast a power cut.
        const QString folder = account.files.library() + "/Files/" + Json::uuidText(entry.id);
        QDir().mkpath(folder);
        QFile file(folder + "/" + entry.filename);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        entry.fingerprint = FileHelpers::sha256(data);
        account.catalog.entries.push_back(entry);
    }
    write(account.files.library() + "/index.json", account.catalog.encoded());
}

// The allocation unit of the file system holding `folder`, as the save
// takes it.
qint64 unitAt(const QString& folder) {
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return 0;
    return std::max<qint64>(qint64(disk.f_frsize), qint64(disk.f_bsize));
}

qint64 roundedUp(qint64 bytes, qint64 unit) {
    return (bytes + unit - 1) / unit * unit;
}

// The decimal megabytes a room message gives for the need and the free room.
QPair<double, double> megabytesIn(const QString& message) {
    static const QRegularExpression figures(QStringLiteral("约需 ([0-9.]+) MB，那里只剩 ([0-9.]+) MB"));
    const QRegularExpressionMatch match = figures.match(message);
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

} // namespace

class WorkPackageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripIntoAnotherAccount() {
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QMap<QString, QString> original = snapshot(from.files.current());
        const QMap<QString, QString> previous = snapshot(into.files.current());

        // Through the store, so the tools run on the store's own thread.
        SliceCatalogStore fromStore(from.files.library());
        const QString package = out.path() + "/全部资料.zarvo";
        AsyncTest::finished(fromStore.transfer(QUrl::fromLocalFile(package), from.files, false))
            .waitForFinished();
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(package).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(entriesIn(out.path()), QStringList{"全部资料.zarvo"});
        QCOMPARE(snapshot(from.files.current()), original);

        SliceLibrary intoLibrary(into.files.library());
        QCOMPARE(intoLibrary.read(), into.catalog);
        QVERIFY_THROWS_EXCEPTION(
            PlateError, intoLibrary.transfer(QUrl::fromLocalFile(package + ".missing"), into.files, true));
        QCOMPARE(messageOf([&] {
                     intoLibrary.transfer(QUrl("https://example.invalid/p.zarvo"), into.files, true);
                 }),
                 QString("请选择本机上的迁移包位置。"));
        // Whatever a restore ends with, the library is read from the disk
        // again.
        QVERIFY(!intoLibrary.catalog());
        QCOMPARE(intoLibrary.read(), into.catalog);
        intoLibrary.transfer(QUrl::fromLocalFile(package), into.files, true);
        QVERIFY(!intoLibrary.catalog());
        QCOMPARE(intoLibrary.read(), from.catalog);
        QCOMPARE(snapshot(into.files.current()), original);

        const QStringList home = entriesIn(into.files.home());
        QCOMPARE(home.size(), 3);
        QCOMPARE(home.mid(0, 2), (QStringList{".open", "Current"}));
        QVERIFY(home[2].startsWith("恢复前-"));
        QCOMPARE(snapshot(into.files.home() + "/" + home[2]), previous);

        // Back to the set-aside data: it goes through a package of its own.
        intoLibrary.transfer(QUrl::fromLocalFile(into.files.home() + "/" + home[2]), into.files, true);
        QCOMPARE(snapshot(into.files.current()), previous);
        QCOMPARE(intoLibrary.read(), into.catalog);
        QCOMPARE(entriesIn(into.files.home()).size(), 4);
    }

    // A package saved to a USB stick, whose mount decides modes and owners,
    // and restored from there into another account: the same data, and
    // nothing on the stick but the package.
    void packageOnAStick_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("exFAT") << "exFAT"
                               << "换盘工作台资料.zarvo";
        // fusefat writes long names in ASCII only.
        QTest::newRow("FAT") << "FAT"
                             << "zarvo-data.zarvo";
        // fusefat tells no size of a FAT32 volume: its room is not known
        // beforehand, and the save goes on.
        QTest::newRow("FAT32") << "FAT32"
                               << "zarvo-data.zarvo";
    }
    void packageOnAStick() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        const Stick stick(kind);
        if (!stick.skipped().isEmpty())
            QSKIP(qPrintable(stick.skipped()));
        QTemporaryDir base;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QMap<QString, QString> original = snapshot(from.files.current());
        const QString package = stick.path() + "/" + name;

        QCOMPARE(WorkPackage::onFat(stick.path()), kind != "exFAT");
        QCOMPARE(messageOf([&] { WorkPackage::exportFolder(from.files.current(), package, &from.files); }),
                 QString());
        QCOMPARE(entriesIn(stick.path()), QStringList{name});
        QCOMPARE(entriesIn(from.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(snapshot(from.files.current()), original);

        QCOMPARE(messageOf([&] { WorkPackage::restore(package, into.files); }), QString());
        QCOMPARE(snapshot(into.files.current()), original);
        QCOMPARE(entriesIn(stick.path()), QStringList{name});
    }

    // FAT holds no file of 4 GiB or more: a package that large is refused
    // there at once, saying why and what to do, and nothing is left; a
    // smaller one is saved there as anywhere else.
    void largePackageRefusedOnFat_data() {
        QTest::addColumn<QString>("stick"); // "FAT": through fusefat; "seam": a folder told as FAT
        QTest::newRow("FAT stick through fusefat") << "FAT";
        QTest::newRow("folder told as FAT") << "seam";
    }

    void largePackageRefusedOnFat() {
        QFETCH(QString, stick);
        QTemporaryDir base, out;
        std::optional<Stick> mounted;
        QString folder = out.path();
        if (stick == "FAT") {
            mounted.emplace("FAT");
            if (!mounted->skipped().isEmpty())
                QSKIP(qPrintable(mounted->skipped()));
            folder = mounted->path();
        }
        const Unwatched unwatched;
        if (stick == "seam")
            WorkPackage::setFatSeam([&](const QString& at) { return at == folder; });
        const Account account(base.path(), "Alice");
        // Sparse: it takes no room, and nothing may read it.
        QFile output(account.files.current() + "/outputs/" + Json::uuidText(account.archivedBatch) + ".3mf");
        QVERIFY(output.open(QIODevice::ReadWrite) && output.resize((4LL << 30) + (512LL << 20)));
        output.close();
        const QStringList home = entriesIn(account.files.home());
        const QString package = folder + "/zarvo-data.zarvo";

        QCOMPARE(
            messageOf([&] { WorkPackage::exportFolder(account.files.current(), package, &account.files); }),
            QString("导出位置 %1 存不下 4 GB 或更大的文件（FAT 格式的U盘就是这样），迁移包没有保存。"
                    "请改用 exFAT 或 NTFS 格式的U盘，或先保存到电脑的磁盘上。")
                .arg(folder));
        QCOMPARE(entriesIn(folder), QStringList());
        QCOMPARE(entriesIn(account.files.home()), home);

        QVERIFY(output.resize(1 << 20));
        QCOMPARE(
            messageOf([&] { WorkPackage::exportFolder(account.files.current(), package, &account.files); }),
            QString());
        QCOMPARE(entriesIn(folder), QStringList{"zarvo-data.zarvo"});
    }

    // What FAT holds is the package, zip's own bytes included: members just
    // below 4 GiB make a package above it, refused at once. The members are
    // sparse, and the room told is none, so nothing may be written whatever
    // the check says.
    void packageOverFatsLimitByZipsOwnBytes() {
        QTemporaryDir base, out;
        const Unwatched unwatched;
        WorkPackage::setFatSeam([&](const QString& at) { return at == out.path(); });
        const Account account(base.path(), "Alice");
        const QString output =
            account.files.current() + "/outputs/" + Json::uuidText(account.archivedBatch) + ".3mf";
        qint64 others = 0;
        for (const auto& [member, path] : WorkPackage::members(account.files.current())) {
            if (path != output)
                others += QFileInfo(path).size();
        }
        const qint64 members = (4LL << 30) - 2028;
        QCOMPARE(::truncate(QFile::encodeName(output).constData(), members - others), 0);
        QVERIFY(WorkPackage::packageSize(WorkPackage::members(account.files.current())) >= 4LL << 30);
        const QStringList home = entriesIn(account.files.home());
        QList<WorkPackage::ExportStep> steps;
        QCOMPARE(messageOf([&] {
                     WorkPackage::exportFolder(
                         account.files.current(), out.path() + "/zarvo-data.zarvo", &account.files,
                         [&](WorkPackage::ExportStep step) { steps << step; },
                         [](const QString&) { return qint64(0); });
                 }),
                 QString("导出位置 %1 存不下 4 GB 或更大的文件（FAT 格式的U盘就是这样），迁移包没有保存。"
                         "请改用 exFAT 或 NTFS 格式的U盘，或先保存到电脑的磁盘上。")
                     .arg(out.path()));
        QVERIFY(steps.isEmpty());
        QCOMPARE(entriesIn(out.path()), QStringList());
        QCOMPARE(entriesIn(account.files.home()), home);
    }

    // A write of the package that the destination refuses at a file size it
    // cannot hold is said as FAT's limit: EFBIG anywhere, EPERM from FAT
    // through FUSE. Elsewhere EPERM is a permission.
    void packageWriteRefusedAtTheSizeLimit_data() {
        QTest::addColumn<bool>("fat");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message"); // %1: the destination folder
        const QString fatLimit =
            "导出位置 %1 存不下 4 GB 或更大的文件（FAT 格式的U盘就是这样），迁移包没有保存。"
            "请改用 exFAT 或 NTFS 格式的U盘，或先保存到电脑的磁盘上。";
        QTest::newRow("FAT, EPERM") << true << int(EPERM) << fatLimit;
        QTest::newRow("FAT, EFBIG") << true << int(EFBIG) << fatLimit;
        QTest::newRow("elsewhere, EFBIG") << false << int(EFBIG) << fatLimit;
        QTest::newRow("elsewhere, EPERM")
            << false << int(EPERM) << "迁移包没有保存，无法写入导出位置 %1：当前用户没有读写它的权限。";
        QTest::newRow("FAT, EIO") << true << int(EIO) << lost("%1");
    }

    void packageWriteRefusedAtTheSizeLimit() {
        QFETCH(bool, fat);
        QFETCH(int, error);
        QFETCH(QString, message);
        WorkPackage::Destination destination;
        destination.folder = "/media/operator/STICK";
        destination.name = "zarvo-data.zarvo";
        destination.fat = fat;
        QCOMPARE(destination.writeFailure(error).message(), message.arg(destination.folder));
    }

    // A destination that stops a file at a size it cannot hold (EFBIG while
    // writing) is told as FAT is, and nothing is left there.
    void packageOverTheFileSizeLimit() {
        QTemporaryDir base, out;
        Account account(base.path(), "Alice");
        // Two members each below the limit, together above it.
        growLastSlice(account, 600 << 10);
        growOutput(account, 600 << 10);
        const QMap<QString, QString> home = snapshot(account.files.home());
        const QString message = TestSupport::failureWithFileSizeLimit(1 << 20, [&] {
            WorkPackage::exportFolder(account.files.current(), out.path() + "/p.zarvo", &account.files);
        });
        QCOMPARE(message,
                 QString("导出位置 %1 存不下 4 GB 或更大的文件（FAT 格式的U盘就是这样），迁移包没有保存。"
                         "请改用 exFAT 或 NTFS 格式的U盘，或先保存到电脑的磁盘上。")
                     .arg(out.path()));
        QCOMPARE(entriesIn(out.path()), QStringList());
        QCOMPARE(snapshot(account.files.home()), home);
    }

    // unzip reads the archive's last path component as a pattern; a package
    // named like one must still be the only file that is read.
    void packageNameIsNotAPattern_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("other");
        QTest::newRow("brackets") << "资料[1].zarvo"
                                  << "资料1.zarvo";
        QTest::newRow("star") << "资料*.zarvo"
                              << "资料b.zarvo";
        QTest::newRow("question mark") << "资料?.zarvo"
                                       << "资料c.zarvo";
    }

    void packageNameIsNotAPattern() {
        QFETCH(QString, chosen);
        QFETCH(QString, other);
        QTemporaryDir base, out;
        const Account alice(base.path(), "Alice");
        const Account bob(base.path(), "Bob", "b");
        const Account carol(base.path(), "Carol", "c");
        WorkPackage::exportFolder(alice.files.current(), out.path() + "/" + chosen);
        WorkPackage::exportFolder(bob.files.current(), out.path() + "/" + other);
        WorkPackage::restore(out.path() + "/" + chosen, carol.files);
        QCOMPARE(snapshot(carol.files.current()), snapshot(alice.files.current()));
    }

    // The package the operator chose is the only file a tool reads: a missing
    // one is not taken for its ".zip" sibling, and a FIFO or a folder is
    // refused before unzip could wait on it.
    void chosenPathMustBeARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing beside its zip") << "missing"
                                                << "找不到迁移包文件。";
        QTest::newRow("fifo") << "fifo"
                              << "所选的迁移包不是普通文件。";
        QTest::newRow("folder") << "folder"
                                << "所选的迁移包不是普通文件。";
    }

    void chosenPathMustBeARegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString chosen = out.path() + "/x.zarvo";
        if (kind == "missing")
            WorkPackage::exportFolder(from.files.current(), chosen + ".zip");
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(chosen));
        const QMap<QString, QString> before = snapshot(into.files.home());
        QCOMPARE(messageOf([&] { WorkPackage::restore(chosen, into.files); }), message);
        QCOMPARE(snapshot(into.files.home()), before);
        QCOMPARE(entriesIn(into.files.home()), (QStringList{".open", "Current"}));
    }

    // The directory is read before anything is unpacked: what it declares
    // decides, so no member can fill the disk before it is refused.
    void refusedDirectories_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("catalog over its cap") << "catalog over cap"
                                              << "迁移包文件超过容量限制。";
        QTest::newRow("queue over its cap") << "queue over cap"
                                            << "迁移包文件超过容量限制。";
        QTest::newRow("two members of one name") << "same name"
                                                 << "迁移包中有重复的文件条目。";
        // %1: the account folder; %2 and %3: the kilobytes needed and free.
        QTest::newRow("more than the free space")
            << "no space"
            << "账号资料所在的磁盘（%1）剩余空间不足：恢复迁移包要在那里解压约 %2 KB，那里只剩 %3 KB，"
               "迁移包没有恢复，当前资料没有改动。请先在这块磁盘上腾出空间，再恢复迁移包。";
        QTest::newRow("slice larger than declared") << "grows"
                                                    << "迁移包文件与目录记录的大小不符。";
    }

    void refusedDirectories() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        const QByteArray first = sliceMember(from.catalog.entries.front()).toUtf8();
        const QByteArray last = sliceMember(from.catalog.entries.back()).toUtf8();
        qint64 available = qint64(1) << 40;
        if (kind == "catalog over cap")
            QVERIFY(ZipPatch::setDeclaredSize(package, "catalog.json", quint32(WorkPackage::catalogCap + 1)));
        else if (kind == "queue over cap")
            QVERIFY(ZipPatch::setDeclaredSize(package, "queue.json", quint32(WorkPackage::documentCap + 1)));
        else if (kind == "same name")
            QVERIFY(ZipPatch::renameEntry(package, last, first));
        else if (kind == "no space")
            available = QFileInfo(package).size() / 2;
        else if (kind == "grows")
            QVERIFY(ZipPatch::setDeclaredSize(package, last, 3));

        qint64 needed = 0;
        for (const auto& [name, size] : Archive::declaredSizes(package)) {
            if (WorkPackage::capOf(name))
                needed += size;
        }
        const QMap<QString, QString> before = snapshot(into.files.home());
        QCOMPARE(messageOf([&] {
                     WorkPackage::restore(package, into.files,
                                          [available](const QString&) { return available; });
                 }),
                 message.replace("%1", into.files.home())
                     .replace("%2", QString::number((needed + 999) / 1000))
                     .replace("%3", QString::number(available / 1000)));
        QCOMPARE(snapshot(into.files.home()), before);
        QCOMPARE(entriesIn(into.files.home()), (QStringList{".open", "Current"}));
    }

    // An export never writes a package its restore would refuse. The member
    // over its cap is a sparse file: it takes no room on the disk.
    void exportRefusesMemberOverItsCap() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString output =
            account.files.current() + "/outputs/" + Json::uuidText(account.archivedBatch) + ".3mf";
        QVERIFY(::truncate(QFile::encodeName(output).constData(), WorkPackage::fileCap + 1) == 0);
        const QString destination = out.path() + "/p.zarvo";
        QCOMPARE(messageOf([&] { WorkPackage::exportFolder(account.files.current(), destination); }),
                 QString("迁移包文件超过容量限制。"));
        QCOMPARE(entriesIn(out.path()), QStringList());
    }

    // Exactly the space the members declare is enough.
    void freeSpaceBoundary() {
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        qint64 needed = 0;
        for (const auto& [name, size] : Archive::declaredSizes(package)) {
            if (WorkPackage::capOf(name))
                needed += size;
        }
        QVERIFY(needed > 1000 && needed < 1'000'000);
        QCOMPARE(
            messageOf([&] {
                WorkPackage::restore(package, into.files, [needed](const QString&) { return needed - 1; });
            }),
            QString("账号资料所在的磁盘（%1）剩余空间不足：恢复迁移包要在那里解压约 %2 KB，那里只剩 %3 KB，"
                    "迁移包没有恢复，当前资料没有改动。请先在这块磁盘上腾出空间，再恢复迁移包。")
                .arg(into.files.home())
                .arg((needed + 999) / 1000)
                .arg((needed - 1) / 1000));
        WorkPackage::restore(package, into.files, [needed](const QString&) { return needed; });
        QCOMPARE(snapshot(into.files.current()), snapshot(from.files.current()));
    }

    void emptyLibraryPackage() {
        QTemporaryDir base;
        const AccountFiles account("Empty", base.path());
        QDir().mkpath(account.current());
        SliceLibrary library(account.library());
        const QString package = account.home() + "/beside.zarvo";
        library.transfer(QUrl::fromLocalFile(package), account, false);
        QProcess list;
        list.start("/usr/bin/unzip", {"-Z", "-1", package});
        QVERIFY(list.waitForFinished());
        QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        names.sort();
        QCOMPARE(names, (QStringList{"catalog.json", "manifest.json", "slices/"}));
        QTemporaryDir tree;
        QCOMPARE(QProcess::execute("/usr/bin/unzip", {"-qq", package, "-d", tree.path()}), 0);
        const WorkPackage::Manifest manifest = manifestIn(tree.path());
        QCOMPARE(manifest.format, QString("Zarvo Workspace"));
        QCOMPARE(manifest.version, 1);
        QCOMPARE(manifest.files.size(), size_t(1));
        QCOMPARE(manifest.files.count("catalog.json"), size_t(1));
    }

    // A write that fails where the members are gathered (here the manifest,
    // over the file size limit) names the disk of the account's data in the
    // operator's words, never the work file that was being written.
    void fullDiskExportNamesTheAccountDisk() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString destination = out.path() + "/p.zarvo";
        const QString message = TestSupport::failureWithFileSizeLimit(
            64, [&] { WorkPackage::exportFolder(account.files.current(), destination); });
        QCOMPARE(
            message,
            QStringLiteral("无法在账号资料所在的磁盘（%1）上准备迁移包：文件超过了这个磁盘能存的最大大小。")
                .arg(account.files.home()));
        QCOMPARE(entriesIn(out.path()), QStringList());
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
    }

    // A destination folder that takes no new entry (a full stick, a
    // write-protected one) is named, and nothing is left in it.
    void unwritableDestinationIsNamed() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        if (::geteuid() != 0 || !TestSupport::pin(out.path()))
            QSKIP("making a folder take no new entry needs root here");
        const QString message =
            messageOf([&] { WorkPackage::exportFolder(account.files.current(), out.path() + "/p.zarvo"); });
        TestSupport::unpin(out.path());
        QCOMPARE(message, "迁移包没有保存，无法写入导出位置 " + out.path() + "：当前用户没有读写它的权限。");
        QCOMPARE(entriesIn(out.path()), QStringList());
    }

    // A stick that has no room left for the work folder, or for the mark
    // inside it, is said to be full, by the failure's own reason, and nothing
    // is left on it.
    void destinationWithoutRoomForTheWorkFolder_data() {
        QTest::addColumn<int>("entries"); // what the stick can hold, its own folder included
        QTest::newRow("no room for the work folder") << 1;
        QTest::newRow("no room for its mark") << 2;
    }

    void destinationWithoutRoomForTheWorkFolder() {
        QFETCH(int, entries);
        if (::geteuid() != 0)
            QSKIP("only root may mount a small disk");
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString stick = out.path() + "/stick";
        QVERIFY(QDir().mkpath(stick));
        const QByteArray options = "mode=0700,size=64m,nr_inodes=" + QByteArray::number(entries);
        if (::mount("zarvo-test", QFile::encodeName(stick).constData(), "tmpfs", 0, options.constData()) != 0)
            QSKIP("this machine does not let a test mount a file system");
        const auto unmount =
            qScopeGuard([&] { ::umount2(QFile::encodeName(stick).constData(), MNT_DETACH); });
        const QStringList home = entriesIn(account.files.home());
        const QString failure = messageOf(
            [&] { WorkPackage::exportFolder(account.files.current(), stick + "/p.zarvo", &account.files); });
        QVERIFY2(failure.startsWith(noRoom(stick) + "，放不下约 "), qPrintable(failure));
        QCOMPARE(entriesIn(stick), QStringList());
        QCOMPARE(entriesIn(account.files.home()), home);
    }

    // What a save reports saved is on the disk: the package's bytes are
    // synced before its name appears at the destination, and the folder
    // that holds the name after it, both before the save returns.
    void savedPackageIsOnTheDisk() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString package = out.path() + "/换盘工作台资料.zarvo";
        const Unwatched unwatched;
        QStringList seen;
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            const QString named = QFileInfo::exists(package) ? "named" : "unnamed";
            if (kind == Durable::Kind::File && QFileInfo(path).fileName() == QFileInfo(package).fileName())
                seen << "package bytes, " + named;
            // A stick pulled now holds what the folder holds: the package
            // alone, no work folder beside it.
            else if (kind == Durable::Kind::Folder && path == out.path())
                seen << "destination folder, " + named + ", holding " + entriesIn(out.path()).join(", ");
        });
        WorkPackage::exportFolder(account.files.current(), package, &account.files);
        Durable::setWatcher({});
        QCOMPARE(seen, (QStringList{"package bytes, unnamed",
                                    "destination folder, named, holding 换盘工作台资料.zarvo"}));
        QCOMPARE(entriesIn(out.path()), QStringList{"换盘工作台资料.zarvo"});
    }

    // Once the rename has put the new package where last week's was, the
    // older one is gone: a sync of the folder that fails after it leaves the
    // new package in place, says so, and leaves nothing else.
    void syncFailingAfterTheRenameKeepsThePackage_data() {
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("error");
        QTest::newRow("over an older package, EIO") << true << int(EIO);
        QTest::newRow("over an older package, ENOTCONN") << true << int(ENOTCONN);
        QTest::newRow("a first package, EIO") << false << int(EIO);
    }

    void syncFailingAfterTheRenameKeepsThePackage() {
        QFETCH(bool, older);
        QFETCH(int, error);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString package = out.path() + "/换盘工作台资料.zarvo";
        const QString expected = out.path() + "/expected.zarvo";
        WorkPackage::exportFolder(account.files.current(), expected);
        if (older)
            write(package, "last week's package");
        const QMap<QString, QString> home = snapshot(account.files.home());
        const Unwatched unwatched;
        Durable::setFault([&](Durable::Kind kind, int descriptor) {
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == out.path()
                       ? error
                       : 0;
        });
        const QString failure =
            messageOf([&] { WorkPackage::exportFolder(account.files.current(), package, &account.files); });
        Durable::setFault({});
        QVERIFY2(failure.startsWith("迁移包 " + package + " 已换成新写入的内容，但磁盘没有确认它已保存："),
                 qPrintable(failure));
        QVERIFY2(failure.endsWith("检查这块磁盘之后再保存一次。"), qPrintable(failure));
        QCOMPARE(entriesIn(out.path()), (QStringList{"expected.zarvo", "换盘工作台资料.zarvo"}));
        QCOMPARE(QFileInfo(package).size(), QFileInfo(expected).size());
        QCOMPARE(snapshot(account.files.home()), home);
        // The package kept is whole: it restores.
        const Account into(base.path(), "Bob");
        WorkPackage::restore(package, into.files);
        QCOMPARE(snapshot(into.files.current() + "/Library/Files"),
                 snapshot(account.files.current() + "/Library/Files"));
    }

    // Data that never had a library (no Library/index.json, as an account
    // before its first opening) has an empty one: its set-aside copy
    // restores, with an empty library.
    void setAsideCopyWithoutLibraryRestores() {
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        for (const char* gone : {"Library", "products.json", "queue.json", "outputs"})
            QVERIFY(QFileInfo(into.files.current() + "/" + gone).isDir()
                        ? QDir(into.files.current() + "/" + gone).removeRecursively()
                        : QFile::remove(into.files.current() + "/" + gone));
        const QMap<QString, QString> previous = snapshot(into.files.current());
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        WorkPackage::restore(package, into.files);
        const QStringList copies = entriesIn(into.files.home()).filter(QRegularExpression("^恢复前-"));
        QCOMPARE(copies.size(), 1);

        SliceLibrary library(into.files.library());
        QCOMPARE(messageOf([&] {
                     library.transfer(QUrl::fromLocalFile(into.files.home() + "/" + copies.front()),
                                      into.files, true);
                 }),
                 QString());
        QMap<QString, QString> restored = snapshot(into.files.current());
        QCOMPARE(restored.take("Library"), QString());
        const QString index = restored.take("Library/index.json");
        QCOMPARE(restored, previous);
        QVERIFY(library.read().entries.empty());
        QCOMPARE(index, FileHelpers::sha256(SliceCatalog().encoded()));
    }

    // A library that cannot be looked at for the moment is no missing one:
    // the save fails rather than packing an empty library.
    void unreadableLibraryIsNotPackedAsEmpty() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        // Nothing else then stands in the way of a package.
        QVERIFY(QFile::remove(account.files.current() + "/queue.json"));
        const QString library = account.files.current() + "/Library";
        QVERIFY(QFile::setPermissions(library, QFileDevice::Permissions()));
        QString failure;
        {
            const TestSupport::PermissionsHold operatorsRights;
            failure = messageOf(
                [&] { WorkPackage::exportFolder(account.files.current(), out.path() + "/p.zarvo"); });
        }
        QVERIFY(QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        QVERIFY(!failure.isEmpty());
        QCOMPARE(entriesIn(out.path()), QStringList());
    }

    // Packing a set-aside copy for its restore is the restore's work: a
    // failure there names the copy, says the live data is unchanged, and
    // speaks of no export or stick.
    void setAsideCopyThatCannotBePackedIsNamed() {
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        Account into(base.path(), "Bob", "b");
        // Two members each below the limit, together above it.
        growLastSlice(into, 600 << 10);
        growOutput(into, 600 << 10);
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        WorkPackage::restore(package, into.files);
        const QStringList copies = entriesIn(into.files.home()).filter(QRegularExpression("^恢复前-"));
        QCOMPARE(copies.size(), 1);
        const QString copy = into.files.home() + "/" + copies.front();
        const QMap<QString, QString> before = snapshot(into.files.home());

        SliceLibrary library(into.files.library());
        const QString message = TestSupport::failureWithFileSizeLimit(
            1 << 20, [&] { library.transfer(QUrl::fromLocalFile(copy), into.files, true); });
        QCOMPARE(message,
                 QString("无法把「恢复前」副本 %1 在账号目录 %2 中打包：文件超过了这个磁盘能存的最大大小。"
                         "当前资料没有改动。")
                     .arg(copy, into.files.home()));
        QCOMPARE(snapshot(into.files.home()), before);
    }

    // A restore's tree is on the disk before "Current" names it, and the
    // exchange reaches the disk with the account folder before the restore
    // returns; also when the restore returns to a set-aside copy.
    void restoredTreeIsOnTheDisk_data() {
        QTest::addColumn<bool>("setAside");
        QTest::newRow("package") << false;
        QTest::newRow("set-aside copy") << true;
    }

    void restoredTreeIsOnTheDisk() {
        QFETCH(bool, setAside);
        const Restoring r;
        const QString home = r.into.files.home();
        QMap<QString, QString> expected = r.original;
        SliceLibrary library(r.into.files.library());
        if (setAside) {
            WorkPackage::restore(r.package, r.into.files);
            expected = r.previous;
        }
        const QMap<QString, QString> before = snapshot(r.into.files.current());
        const Unwatched unwatched;
        QStringList seen;
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            // The work's mark goes once the exchange has reached the disk.
            QMap<QString, QString> now = snapshot(r.into.files.current());
            now.remove(".unfinished");
            const QString live = now == before ? "old" : now == expected ? "new" : "mixed";
            if (kind == Durable::Kind::FileSystem && QFileInfo(path).path() == home &&
                QFileInfo::exists(path + "/Library/index.json"))
                seen << "tree, Current " + live;
            else if (kind == Durable::Kind::Folder && path == home)
                seen << "account folder, Current " + live;
        });
        WorkPackage::Steps steps;
        steps.restored = [&](WorkPackage::RestoreStep step) {
            if (step == WorkPackage::RestoreStep::Exchanged)
                seen << "exchanged";
        };
        if (setAside) {
            const QStringList copies = entriesIn(home).filter(QRegularExpression("^恢复前-"));
            QCOMPARE(copies.size(), 1);
            library.transfer(QUrl::fromLocalFile(home + "/" + copies.front()), r.into.files, true, steps);
        } else {
            WorkPackage::restore(r.package, r.into.files, WorkPackage::freeSpace, steps.restored);
        }
        Durable::setWatcher({});
        QCOMPARE(snapshot(r.into.files.current()), expected);
        const QString order = seen.join(" | ");
        const qsizetype tree = seen.indexOf("tree, Current old");
        const qsizetype exchanged = seen.indexOf("exchanged");
        QVERIFY2(tree >= 0 && exchanged >= 0, qPrintable(order));
        QVERIFY2(seen.mid(tree, exchanged - tree).contains("account folder, Current new"), qPrintable(order));
        QVERIFY2(!seen.contains("tree, Current mixed") && !seen.contains("account folder, Current mixed"),
                 qPrintable(order));
    }

    // One system call of a restore fails, from a package or from a
    // "恢复前-" copy: the message says the step and the account folder (or
    // the copy) and why in words, never a work folder's path nor the
    // system's own English text, and the account stays as it was.
    void restoreFailuresSayTheStep_data() {
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error");
        // %1: the account folder; %2: the "恢复前-" copy.
        QTest::addColumn<QString>("step");
        for (const bool setAside : {false, true}) {
            const char* road = setAside ? "copy" : "package";
            QTest::addRow("%s, account folder takes no new entry", road)
                << setAside << "unwritable" << int(EACCES)
                << (setAside ? "无法把「恢复前」副本 %2 在账号目录 %1 中打包："
                             : "无法在账号目录 %1 中准备恢复：");
            QTest::addRow("%s, tree not synced", road)
                << setAside << "sync" << int(EIO) << "恢复的资料无法写入磁盘（%1：";
            QTest::addRow("%s, exchange refused", road)
                << setAside << "exchange" << int(EIO) << "无法原子替换当前资料（账号目录 %1）：";
        }
        QTest::newRow("package, unpacked files refused at a size")
            << false << "size" << int(EFBIG)
            << "无法写入迁移数据（把迁移包中的 manifest.json 解压到账号目录 %1）：";
        QTest::newRow("copy, its package refused at a size")
            << true << "size" << int(EFBIG) << "无法把「恢复前」副本 %2 在账号目录 %1 中打包";
    }
    void restoreFailuresSayTheStep() {
        QFETCH(bool, setAside);
        QFETCH(QString, fault);
        QFETCH(int, error);
        QFETCH(QString, step);
        const Restoring r;
        const QString home = r.into.files.home();
        SliceLibrary library(r.into.files.library());
        QString copy;
        if (setAside) {
            WorkPackage::restore(r.package, r.into.files);
            const QStringList copies = entriesIn(home).filter(QRegularExpression("^恢复前-"));
            QCOMPARE(copies.size(), 1);
            copy = home + "/" + copies.front();
        }
        const QMap<QString, QString> before = snapshot(home);
        const auto restore = [&] {
            if (setAside)
                library.transfer(QUrl::fromLocalFile(copy), r.into.files, true);
            else
                WorkPackage::restore(r.package, r.into.files);
        };
        const Unwatched unwatched;
        QString failure;
        if (fault == "unwritable") {
            const TestSupport::PermissionsHold asTheOperator;
            QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            failure = messageOf(restore);
            QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner));
        } else if (fault == "size") {
            failure = TestSupport::failureWithFileSizeLimit(16, restore);
        } else {
            if (fault == "sync")
                Durable::setFault([error](Durable::Kind kind, int) {
                    return kind == Durable::Kind::FileSystem ? error : 0;
                });
            // The first exchange is the check that the file system can.
            int exchanges = 0;
            if (fault == "exchange")
                WorkFolder::setRenameFault([&exchanges, error](unsigned flags) {
                    return (flags & RENAME_EXCHANGE) && ++exchanges > 1 ? error : 0;
                });
            failure = messageOf(restore);
        }
        QVERIFY2(failure.startsWith(QString(step).replace("%1", home).replace("%2", copy)),
                 qPrintable(failure));
        // What is left once the folders the operator knows, and the names
        // of the package's members, are taken out.
        QString rest = failure;
        rest.remove(copy).remove(home).remove(QRegularExpression("[\\w/]+\\.json"));
        QVERIFY2(!rest.contains(QRegularExpression("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-")), qPrintable(failure));
        QVERIFY2(!rest.contains(QRegularExpression("[A-Za-z]{3,}")), qPrintable(failure));
        if (fault != "size" || !setAside)
            QVERIFY2(failure.contains(SystemError::reason(error)), qPrintable(failure));
        QCOMPARE(snapshot(home), before);
    }

    // A sync that fails fails the save or the restore with a message that
    // says where, and leaves nothing behind: no package, no work folder,
    // "Current" as it was. A stick whose driver went away is said to be
    // gone.
    void failedSyncLeavesNothing_data() {
        QTest::addColumn<bool>("restoring");
        QTest::addColumn<Durable::Kind>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message"); // %1: the destination or account folder
        for (int error : {ENOTCONN, ECONNABORTED, ENODEV, EIO, ENXIO})
            QTest::addRow("package bytes, %s", strerrorname_np(error))
                << false << Durable::Kind::File << error << lost("%1");
        QTest::newRow("package bytes, ENOSPC") << false << Durable::Kind::File << int(ENOSPC) << noRoom("%1");
        QTest::newRow("restored tree, EIO") << true << Durable::Kind::FileSystem << int(EIO)
                                            << "恢复的资料无法写入磁盘（%1：" + SystemError::reason(EIO) +
                                                   "），迁移包没有恢复，当前资料没有改动。";
        QTest::newRow("account folder after the exchange, EIO")
            << true << Durable::Kind::Folder << int(EIO)
            << "恢复的资料无法写入磁盘（%1：" + SystemError::reason(EIO) +
                   "），迁移包没有恢复，当前资料没有改动。";
    }

    // unzip ends well even when what it wrote into the pipe was lost: a
    // member that comes short is said unread, and never judged by its
    // bytes; the account stays as it was.
    void memberThatCameShortIsUnread_data() {
        QTest::addColumn<QString>("member"); // a pattern of the shell's case
        QTest::newRow("manifest") << "manifest.json";
        QTest::newRow("catalogue") << "catalog.json";
        QTest::newRow("queue") << "queue.json";
        QTest::newRow("a slice") << "slices/*";
    }

    void memberThatCameShortIsUnread() {
        QFETCH(QString, member);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(account.files.current(), package);
        const Account into(base.path(), "Bob", "b");
        const auto before = snapshot(into.files.home());
        QString failure;
        {
            const TestSupport::FailingUnzip unzip(
                "-p", QStringLiteral("case \"$3\" in %1) exit 0;; esac").arg(member));
            failure = messageOf([&] { WorkPackage::restore(package, into.files); });
        }
        QVERIFY2(failure.startsWith("无法读取迁移包中的 " + QString(member).replace("*", "")),
                 qPrintable(failure));
        QVERIFY2(failure.contains("没有完整传回本程序（收到 0 字节"), qPrintable(failure));
        QCOMPARE(snapshot(into.files.home()), before);
        // Read whole, the same package restores.
        WorkPackage::restore(package, into.files);
        QCOMPARE(snapshot(into.files.current()), snapshot(account.files.current()));
    }

    void failedSyncLeavesNothing() {
        QFETCH(bool, restoring);
        QFETCH(Durable::Kind, kind);
        QFETCH(int, error);
        QFETCH(QString, message);
        const Restoring r;
        QTemporaryDir out;
        const QString target = restoring ? r.into.files.home() : out.path();
        const QMap<QString, QString> before = snapshot(r.into.files.home());
        const Unwatched unwatched;
        Durable::setFault([&](Durable::Kind made, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            const bool there = kind == Durable::Kind::File     ? QFileInfo(path).path().startsWith(target)
                               : kind == Durable::Kind::Folder ? path == target
                                                               : true;
            return made == kind && there ? error : 0;
        });
        const QString failure = messageOf([&] {
            if (restoring)
                WorkPackage::restore(r.package, r.into.files);
            else
                WorkPackage::exportFolder(r.into.files.current(), out.path() + "/p.zarvo", &r.into.files);
        });
        Durable::setFault({});
        QVERIFY2(failure.startsWith(message.arg(target)), qPrintable(failure));
        QCOMPARE(entriesIn(out.path()), QStringList());
        QCOMPARE(snapshot(r.into.files.home()), before);
    }

    // The package needs room for itself alone at its destination: the
    // members are gathered on the computer's own disk. A destination with
    // less room than the package takes is refused before anything is
    // written there, by a message that names it.
    void roomForThePackageAlone_data() {
        QTest::addColumn<QString>("disk"); // "seam": a free-space stand-in; "tmpfs": a small disk
        QTest::addColumn<double>("room");  // free room, in package sizes
        QTest::addColumn<bool>("saved");
        // An older package of the same name is there: it stays, and the
        // refusal says it takes its room until the new one is whole.
        QTest::addColumn<bool>("older");
        for (const char* disk : {"seam", "tmpfs"}) {
            QTest::addRow("%s, 1.4 times the package", disk) << disk << 1.4 << true << false;
            QTest::addRow("%s, 0.8 times the package", disk) << disk << 0.8 << false << false;
        }
        QTest::newRow("seam, 0.8 times the package, an older one there") << "seam" << 0.8 << false << true;
        // The free room told is more than there is: the stick fills while
        // the package is written.
        QTest::newRow("tmpfs that tells of more room than it has") << "lying tmpfs" << 0.8 << false << false;
        QTest::newRow("tmpfs that tells of more room than it has, an older one there")
            << "lying tmpfs" << 0.8 << false << true;
    }

    void roomForThePackageAlone() {
        QFETCH(QString, disk);
        QFETCH(double, room);
        QFETCH(bool, saved);
        QFETCH(bool, older);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        growOutput(account, 3 << 20);
        const QString measured = out.path() + "/measured.zarvo";
        WorkPackage::exportFolder(account.files.current(), measured);
        const qint64 size = QFileInfo(measured).size();
        QFile::remove(measured);
        const qint64 free = qint64(size * room);

        std::optional<SmallDisk> small;
        QString folder = out.path();
        if (disk != "seam") {
            if (::geteuid() != 0)
                QSKIP("only root may mount a small disk");
            small.emplace(out.path() + "/stick", free);
            if (!small->mounted)
                QSKIP("this machine does not let a test mount a file system");
            folder = small->path;
        }
        const auto available = [&](const QString& asked) -> qint64 {
            if (disk == "lying tmpfs")
                return qint64(1) << 40;
            if (disk == "tmpfs")
                return WorkPackage::freeSpace(asked);
            [&] { QCOMPARE(asked, folder); }();
            return free;
        };
        const QString package = folder + "/换盘工作台资料.zarvo";
        const QByteArray olderBytes(int(size / 4), 'o');
        if (older)
            write(package, olderBytes);
        QList<WorkPackage::ExportStep> steps;
        const QString failure = messageOf([&] {
            WorkPackage::exportFolder(
                account.files.current(), package, &account.files,
                [&](WorkPackage::ExportStep step) { steps << step; }, available);
        });
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
        if (saved) {
            QCOMPARE(failure, QString());
            QCOMPARE(entriesIn(folder), QStringList{"换盘工作台资料.zarvo"});
            const Account into(base.path(), "Bob", "b");
            WorkPackage::restore(package, into.files);
            QCOMPARE(snapshot(into.files.current()), snapshot(account.files.current()));
            return;
        }
        QVERIFY2(failure.startsWith(noRoom(folder)), qPrintable(failure));
        QVERIFY2(!failure.contains(account.files.home()), qPrintable(failure));
        QCOMPARE(failure.contains("同名迁移包“换盘工作台资料.zarvo”") &&
                     failure.contains("会一直保留到新的迁移包完整写好"),
                 older);
        QCOMPARE(entriesIn(folder), older ? QStringList{"换盘工作台资料.zarvo"} : QStringList());
        if (older)
            QCOMPARE(FileHelpers::readAll(package), olderBytes);
        // Refused before anything was gathered, unless the room was told wrong.
        QCOMPARE(steps.isEmpty(), disk != "lying tmpfs");
    }

    // The members are linked where they are gathered, so a save needs no
    // room for a second copy of the account on its disk; what cannot be
    // linked (live data on another file system) is copied when that disk
    // has room for the copies, and refused beforehand, naming the disk and
    // how much it lacks, when it has not. The live files keep their modes
    // and their single links.
    void accountOnANearlyFullDisk_data() {
        QTest::addColumn<bool>("linkable");
        QTest::addColumn<qint64>("slack"); // free room left on the account's disk
        QTest::addColumn<bool>("saved");
        QTest::newRow("linked, no room for a copy") << true << qint64(256 << 10) << true;
        QTest::newRow("no room for the manifest") << true << qint64(0) << false;
        QTest::newRow("links refused, room for the copies") << false << qint64(64 << 20) << true;
        QTest::newRow("links refused, no room for the copies") << false << qint64(256 << 10) << false;
    }
    void accountOnANearlyFullDisk() {
        QFETCH(bool, linkable);
        QFETCH(qint64, slack);
        QFETCH(bool, saved);
        if (::geteuid() != 0)
            QSKIP("only root may mount a small disk");
        QTemporaryDir base, out;
        const SmallDisk disk(base.path() + "/disk", 256 << 20);
        if (!disk.mounted)
            QSKIP("this machine does not let a test mount a file system");
        Account account(disk.path, "Alice");
        const QString current = account.files.current();
        std::optional<SmallDisk> elsewhere;
        if (!linkable) {
            // "Current" on a file system of its own: nothing links across.
            const QString moved = current + ".before";
            QVERIFY(QDir().rename(current, moved));
            elsewhere.emplace(current, 256 << 20);
            QVERIFY(elsewhere->mounted);
            QCOMPARE(QProcess::execute("/bin/cp", {"-a", moved + "/.", current}), 0);
            QVERIFY(QDir(moved).removeRecursively());
        }
        growOutput(account, 3 << 20);
        QVERIFY(QFile::setPermissions(
            account.files.library() + "/Files/" + Json::uuidText(account.catalog.entries.front().id) + "/" +
                account.catalog.entries.front().filename,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QVERIFY(leaveFree(disk.path, slack));
        const QMap<QString, QString> original = snapshot(current);
        const auto modes = modesAndLinks(current);

        const QString package = out.path() + "/换盘工作台资料.zarvo";
        QMap<QString, QPair<unsigned, unsigned>> gathered;
        const QString failure = messageOf([&] {
            WorkPackage::exportFolder(current, package, &account.files, [&](WorkPackage::ExportStep step) {
                if (step == WorkPackage::ExportStep::Copied)
                    gathered = modesAndLinks(current);
            });
        });
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(snapshot(current), original);
        QCOMPARE(modesAndLinks(current), modes);
        if (!saved) {
            QVERIFY2(failure.startsWith(
                         QStringLiteral("账号资料所在的磁盘（%1）剩余空间不足：保存迁移包时要在那里暂存约 ")
                             .arg(account.files.home())),
                     qPrintable(failure));
            QVERIFY2(!failure.contains("/tree/") && !failure.contains("No space"), qPrintable(failure));
            QCOMPARE(entriesIn(out.path()), QStringList());
            QVERIFY(gathered.isEmpty());
            return;
        }
        QCOMPARE(failure, QString());
        QCOMPARE(entriesIn(out.path()), QStringList{"换盘工作台资料.zarvo"});
        // While gathered, each live file had one more link, or none.
        QCOMPARE(gathered.keys(), modes.keys());
        for (auto file = modes.cbegin(); file != modes.cend(); ++file) {
            QCOMPARE(gathered[file.key()].first, file.value().first);
            QCOMPARE(gathered[file.key()].second, file.value().second + (linkable ? 1 : 0));
        }
        const Account into(base.path(), "Bob", "b");
        WorkPackage::restore(package, into.files);
        QCOMPARE(snapshot(into.files.current()), original);
    }

    // The room a package takes is zip's own bytes around its members, in
    // whole allocation units, and one unit for its work folder: never less
    // than the package, and no more than that.
    void estimateAgainstZip_data() {
        QTest::addColumn<int>("slices");
        QTest::addColumn<qint64>("output"); // bytes of the archived output
        QTest::newRow("two slices") << 0 << qint64(0);
        QTest::newRow("250 small slices") << 250 << qint64(0);
        QTest::newRow("a large output") << 20 << qint64(5 << 20);
    }
    void estimateAgainstZip() {
        QFETCH(int, slices);
        QFETCH(qint64, output);
        QTemporaryDir base, out;
        Account account(base.path(), "Alice");
        addSlices(account, slices, 7000);
        if (output)
            growOutput(account, output);
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(account.files.current(), package);
        const qint64 size = QFileInfo(package).size();
        const auto members = WorkPackage::members(account.files.current());
        for (const qint64 unit : {qint64(1), qint64(512), qint64(4096), qint64(128 << 10)}) {
            const qint64 room = WorkPackage::packageRoom(members, unit);
            const qint64 least = roundedUp(size, unit) + unit;
            QVERIFY2(room >= least && room <= least + 64,
                     qPrintable(QString("unit %1: %2 for a package of %3").arg(unit).arg(room).arg(size)));
        }
    }

    // A destination with a little more room than the package is taken, as a
    // copy of the package would fit there: told so by a stand-in, or an
    // exFAT stick filled up to that room.
    void roomCloseToThePackage_data() {
        QTest::addColumn<QString>("disk");
        QTest::newRow("seam") << "seam";
        QTest::newRow("exFAT stick") << "exFAT";
    }
    void roomCloseToThePackage() {
        QFETCH(QString, disk);
        QTemporaryDir base, out;
        Account account(base.path(), "Alice");
        addSlices(account, 250, 7000);
        const QString measured = out.path() + "/measured.zarvo";
        WorkPackage::exportFolder(account.files.current(), measured);
        const qint64 size = QFileInfo(measured).size();
        QVERIFY(QFile::remove(measured));
        const qint64 room = size * 105 / 100;

        std::optional<Stick> stick;
        QString folder = out.path();
        std::function<qint64(const QString&)> available = [room](const QString&) { return room; };
        if (disk != "seam") {
            stick.emplace(disk);
            if (!stick->skipped().isEmpty())
                QSKIP(qPrintable(stick->skipped()));
            folder = stick->path();
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray zeros(1 << 16, '\0');
            for (qint64 left = WorkPackage::freeSpace(folder) - room; left > 0; left -= zeros.size())
                QVERIFY(filler.write(zeros.constData(), std::min<qint64>(left, zeros.size())) > 0);
            filler.close();
            available = WorkPackage::freeSpace;
            QVERIFY(available(folder) < room + (64 << 10));
        }
        const QString package = folder + "/换盘工作台资料.zarvo";
        QCOMPARE(messageOf([&] {
                     WorkPackage::exportFolder(account.files.current(), package, nullptr, {}, available);
                 }),
                 QString());
        QCOMPARE(QFileInfo(package).size(), size);
    }

    // The room message counts in decimal megabytes, never says that a need
    // is no larger than the room, and tells of an older package of the same
    // name that keeps its room until the new one is whole.
    void roomMessage_data() {
        QTest::addColumn<qint64>("free");   // 0: a byte less than the package takes
        QTest::addColumn<QString>("shown"); // the free room as shown, when given
        QTest::addColumn<bool>("older");
        QTest::newRow("decimal megabytes") << qint64(27'760'265) << "27.7" << false;
        QTest::newRow("a byte too little") << qint64(0) << "" << false;
        QTest::newRow("older package of the same name") << qint64(0) << "" << true;
    }
    void roomMessage() {
        QFETCH(qint64, free);
        QFETCH(QString, shown);
        QFETCH(bool, older);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        growOutput(account, 28'000'000);
        const qint64 room =
            WorkPackage::packageRoom(WorkPackage::members(account.files.current()), unitAt(out.path()));
        if (free == 0)
            free = room - 1;
        const QString name = "换盘工作台资料.zarvo";
        const QByteArray olderBytes(1'500'000, 'o');
        if (older)
            write(out.path() + "/" + name, olderBytes);
        const QString failure = messageOf([&] {
            WorkPackage::exportFolder(account.files.current(), out.path() + "/" + name, nullptr, {},
                                      [free](const QString&) { return free; });
        });
        QVERIFY2(failure.startsWith(noRoom(out.path())), qPrintable(failure));
        const auto [needed, left] = megabytesIn(failure);
        QVERIFY2(needed * 1e6 >= double(room) && needed > left && left * 1e6 <= double(free),
                 qPrintable(failure));
        if (!shown.isEmpty())
            QVERIFY2(failure.contains("那里只剩 " + shown + " MB，"), qPrintable(failure));
        QCOMPARE(failure.contains(
                     QStringLiteral("那里已有的同名迁移包“%1”（1.5 MB）会一直保留到新的迁移包完整写好，"
                                    "所以两者要同时放得下。")
                         .arg(name)),
                 older);
        QCOMPARE(entriesIn(out.path()), older ? QStringList{name} : QStringList());
        if (older)
            QCOMPARE(FileHelpers::readAll(out.path() + "/" + name), olderBytes);
    }

    // A stick whose mount shows every entry as another user's cannot take
    // the program's work folder: the refusal names the stick's folder and
    // says that this user cannot write there.
    void stickOfAnotherUser() {
        const Stick stick("exFAT", "uid=12345,gid=12345");
        if (!stick.skipped().isEmpty())
            QSKIP(qPrintable(stick.skipped()));
        QTemporaryDir base;
        const Account account(base.path(), "Alice");
        const QString failure = messageOf([&] {
            WorkPackage::exportFolder(account.files.current(), stick.path() + "/p.zarvo", &account.files);
        });
        QCOMPARE(failure, QStringLiteral("导出位置 %1 不能以当前用户的身份写入：那里的文件和文件夹"
                                         "都属于另一个用户（例如挂载时没有交给当前用户的U盘），"
                                         "迁移包没有保存。请把它重新挂载给当前用户（例如拔下后重新插入），"
                                         "或换一个位置之后再导出。")
                              .arg(stick.path()));
        QCOMPARE(entriesIn(stick.path()), QStringList());
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
    }

    // A name the destination's file system cannot store is said to be the
    // cause, with what to do, before anything is written there.
    void nameTheStickCannotStore_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("longer than any file system takes") << "" << QString(300, 'x') + ".zarvo";
        QTest::newRow("FAT through FUSE") << "FAT"
                                          << "换盘工作台资料.zarvo";
    }

    void nameTheStickCannotStore() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        std::optional<Stick> stick;
        QTemporaryDir base, out;
        QString folder = out.path();
        if (!kind.isEmpty()) {
            stick.emplace(kind);
            if (!stick->skipped().isEmpty())
                QSKIP(qPrintable(stick->skipped()));
            folder = stick->path();
        }
        const Account account(base.path(), "Alice");
        QList<WorkPackage::ExportStep> steps;
        QCOMPARE(messageOf([&] {
                     WorkPackage::exportFolder(account.files.current(), folder + "/" + name, &account.files,
                                               [&](WorkPackage::ExportStep step) { steps << step; });
                 }),
                 nameRefused(folder, name));
        QVERIFY(steps.isEmpty());
        QCOMPARE(entriesIn(folder), QStringList());
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
    }

    // A package the operator may not read is said to be unreadable, not
    // broken or too large for the disk.
    void unreadablePackageIsSaidSo() {
        const Restoring r;
        QVERIFY(QFile::setPermissions(r.package, QFileDevice::WriteOwner));
        const QMap<QString, QString> before = snapshot(r.into.files.home());
        QString failure;
        bool readable = false;
        {
            const TestSupport::PermissionsHold operatorsRights;
            const int file = ::open(QFile::encodeName(r.package).constData(), O_RDONLY | O_CLOEXEC);
            readable = file >= 0;
            if (readable)
                ::close(file);
            else
                failure = messageOf([&] { WorkPackage::restore(r.package, r.into.files); });
        }
        QFile::setPermissions(r.package, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (readable)
            QSKIP("this process reads files whatever their mode");
        QCOMPARE(failure, QString("无法读取迁移包 %1：没有读取这个文件的权限。"
                                  "请先让当前用户可以读取它，或把它复制到本机之后再恢复。")
                              .arg(r.package));
        QCOMPARE(snapshot(r.into.files.home()), before);
    }

    // Data on a file system that cannot exchange two folders in one step
    // (exFAT, FAT) cannot be restored over: refused before anything is
    // unpacked, with what to do. A save from there works.
    void dataOnAFileSystemWithoutExchange_data() {
        QTest::addColumn<QString>("kind"); // empty: a stand-in for the file system's refusal
        QTest::newRow("renames refused") << "";
        QTest::newRow("exFAT") << "exFAT";
    }

    void dataOnAFileSystemWithoutExchange() {
        QFETCH(QString, kind);
        std::optional<Stick> stick;
        QTemporaryDir local, out;
        QString base = local.path();
        if (!kind.isEmpty()) {
            stick.emplace(kind);
            if (!stick->skipped().isEmpty())
                QSKIP(qPrintable(stick->skipped()));
            base = stick->path();
        }
        const Unwatched unwatched;
        if (kind.isEmpty())
            WorkFolder::setRenameFault([](unsigned flags) { return flags & RENAME_EXCHANGE ? EINVAL : 0; });
        const Account from(local.path(), "Alice");
        const Account into(base, "Bob", "b");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package, &from.files);
        const QMap<QString, QString> before = snapshot(into.files.home());

        QList<WorkPackage::RestoreStep> steps;
        QCOMPARE(messageOf([&] {
                     WorkPackage::restore(package, into.files, WorkPackage::freeSpace,
                                          [&](WorkPackage::RestoreStep step) { steps << step; });
                 }),
                 QString("账号资料所在的磁盘（%1）不能一步替换整个资料文件夹（exFAT、FAT 等格式的U盘、"
                         "移动硬盘或网络位置都是这样），迁移包没有恢复，当前资料没有改动。"
                         "请把工作台的资料目录放在本机磁盘（ext4、Btrfs、XFS 等格式）上，再恢复迁移包。")
                     .arg(into.files.home()));
        QVERIFY(steps.isEmpty());
        QCOMPARE(snapshot(into.files.home()), before);

        // The save leaves in the account folder nothing a file system
        // without links would refuse.
        const QString saved = out.path() + "/q.zarvo";
        QStringList links;
        QCOMPARE(messageOf([&] {
                     WorkPackage::exportFolder(into.files.current(), saved, &into.files, [&](auto) {
                         QDirIterator it(into.files.home(),
                                         QDir::AllEntries | QDir::System | QDir::Hidden |
                                             QDir::NoDotAndDotDot,
                                         QDirIterator::Subdirectories);
                         while (it.hasNext()) {
                             if (QFileInfo(it.next()).isSymLink())
                                 links << it.filePath();
                         }
                     });
                 }),
                 QString());
        QCOMPARE(links, QStringList());
        const Account again(local.path(), "Carol", "c");
        WorkFolder::setRenameFault({});
        WorkPackage::restore(saved, again.files);
        QCOMPARE(snapshot(again.files.current()), snapshot(into.files.current()));
        QCOMPARE(snapshot(into.files.home()), before);
    }

    // A restore that ends at any of its steps (the process killed there)
    // leaves, once the account is opened again, no work folder, and whole
    // live data: the old or the new, never a mix. Once exchanged, the old
    // data is offered as a set-aside copy.
    void interruptedRestore_data() {
        QTest::addColumn<WorkPackage::RestoreStep>("step");
        QTest::newRow("unpacking") << WorkPackage::RestoreStep::Unpacking;
        QTest::newRow("checked") << WorkPackage::RestoreStep::Checked;
        QTest::newRow("exchanged") << WorkPackage::RestoreStep::Exchanged;
        QTest::newRow("set aside") << WorkPackage::RestoreStep::SetAside;
    }

    void interruptedRestore() {
        QFETCH(WorkPackage::RestoreStep, step);
        const Restoring r;
        const Account& into = r.into;
        const QString& package = r.package;

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            try {
                WorkPackage::restore(package, into.files, WorkPackage::freeSpace,
                                     [step](WorkPackage::RestoreStep reached) {
                                         if (reached == step)
                                             ::kill(::getpid(), SIGKILL);
                                     });
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const bool exchanged = step >= WorkPackage::RestoreStep::Exchanged;
        if (step != WorkPackage::RestoreStep::SetAside)
            QCOMPARE(entriesIn(into.files.home()).size(), 3); // the work folder is still there

        // Leftovers are removed at once here, not on a thread of their own.
        const auto lease = into.files.prepare(false, [](const std::function<void()>& work) { work(); });
        QCOMPARE(snapshot(into.files.current()), exchanged ? r.original : r.previous);
        const QStringList home = entriesIn(into.files.home());
        if (!exchanged) {
            QCOMPARE(home, (QStringList{".open", "Current"}));
            return;
        }
        QCOMPARE(home.size(), 3);
        QCOMPARE(home.mid(0, 2), (QStringList{".open", "Current"}));
        QVERIFY(home[2].startsWith("恢复前-"));
        QCOMPARE(snapshot(into.files.home() + "/" + home[2]), r.previous);
    }

    // Once the exchange has made the package's data live, nothing undoes
    // it and the previous data is kept: named "恢复前-…", or, where that
    // rename is refused, under the work folder's name until the next
    // opening names it so. A sync that does not confirm the new state is
    // told, never reported as done, and the library is read again from the
    // disk either way.
    void previousDataKeptAfterTheExchange_data() {
        QTest::addColumn<QString>("fault");
        // %1: the account folder; %2: the "恢复前-" copy. Empty: restored.
        QTest::addColumn<QString>("message");
        QTest::newRow("set-aside name not confirmed")
            << "name sync"
            << "迁移包已恢复，它的资料已是当前资料；之前的资料已留作「恢复前」副本 %2，但磁盘没有确认这个名字"
               "已保存：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。之前的资料不会被删除，"
               "请检查这块磁盘。";
        QTest::newRow("set-aside rename refused") << "rename"
                                                  << "";
        QTest::newRow("exchange neither confirmed nor undone")
            << "exchange sync"
            << "迁移包的资料已换为当前资料，但无法确认它已写入磁盘（%1：磁盘读写出错（磁盘可能已损坏，"
               "或U盘、网络位置已断开））。请检查这块磁盘，再重新打开工作台。";
    }

    void previousDataKeptAfterTheExchange() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const Restoring r;
        const QString home = r.into.files.home();
        SliceLibrary library(r.into.files.library());
        QCOMPARE(library.read(), r.into.catalog);
        const auto copies = [&home] { return entriesIn(home).filter(QRegularExpression("^恢复前-")); };
        const auto workFolders = [&home] {
            return entriesIn(home).filter(QRegularExpression("^[0-9A-F-]{36}$"));
        };
        const Unwatched unwatched;
        if (fault == "name sync")
            Durable::setFault([&](Durable::Kind kind, int descriptor) {
                return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == home &&
                               !copies().isEmpty()
                           ? EIO
                           : 0;
            });
        if (fault == "exchange sync") {
            Durable::setFault([&](Durable::Kind kind, int descriptor) {
                return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == home ? EIO
                                                                                                        : 0;
            });
            // The first exchange is the check that the file system can; the
            // third would put the previous data back.
            WorkFolder::setRenameFault([exchanges = 0](unsigned flags) mutable {
                return (flags & RENAME_EXCHANGE) && ++exchanges == 3 ? EIO : 0;
            });
        }
        QString pinned;
        WorkPackage::Steps steps;
        steps.restored = [&](WorkPackage::RestoreStep step) {
            if (step != WorkPackage::RestoreStep::Exchanged || fault != "rename")
                return;
            for (const QString& name : workFolders()) {
                if (TestSupport::pin(home + "/" + name))
                    pinned = home + "/" + name;
            }
        };
        bool unconfirmed = false;
        QString failure;
        try {
            library.transfer(QUrl::fromLocalFile(r.package), r.into.files, true, steps);
        } catch (const Durable::Unconfirmed& error) {
            unconfirmed = true;
            failure = error.message();
        } catch (const PlateError& error) {
            failure = error.message();
        }
        Durable::setFault({});
        WorkFolder::setRenameFault({});
        if (!pinned.isEmpty())
            TestSupport::unpin(pinned);
        else if (fault == "rename")
            QSKIP("this file system cannot keep a folder from being renamed");

        // The work's mark may have travelled with the data until the next
        // opening.
        QMap<QString, QString> live = snapshot(r.into.files.current());
        live.remove(".unfinished");
        QCOMPARE(live, r.original);
        QVERIFY(!library.catalog());
        QCOMPARE(library.read(), r.from.catalog);
        QCOMPARE(unconfirmed, !message.isEmpty());
        QCOMPARE(failure, QString(message).replace("%1", home).replace("%2", home + "/" + copies().value(0)));
        QCOMPARE(entriesIn(home).size(), 3);
        QCOMPARE(copies().size(), fault == "name sync" ? 1 : 0);
        const QString kept = home + "/" + (copies() + workFolders()).value(0);
        QCOMPARE(snapshot(kept), r.previous);

        // The next opening names the previous data as the restore would.
        const auto lease = r.into.files.prepare(false, [](const std::function<void()>& work) { work(); });
        QCOMPARE(workFolders(), QStringList());
        QCOMPARE(copies().size(), 1);
        QCOMPARE(snapshot(home + "/" + copies().front()), r.previous);
        QCOMPARE(snapshot(r.into.files.current()), r.original);
    }

    void refusedExports() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString inside = account.files.current() + "/Library/x.zarvo";
        QCOMPARE(messageOf([&] { WorkPackage::exportFolder(account.files.current(), inside); }),
                 QString("请选择数据目录以外的导出位置。"));

        QCOMPARE(messageOf(
                     [&] { WorkPackage::exportFolder(account.files.current(), out.path() + "/no/p.zarvo"); }),
                 QString("无法保存迁移包。"));
        QVERIFY(!QFileInfo::exists(out.path() + "/no"));

        // A destination that exists stays as it was after a failed export.
        const QString destination = out.path() + "/old.zarvo";
        write(destination, "old package");
        const SavedSlice& entry = account.catalog.entries.front();
        const QString stored =
            account.files.library() + "/Files/" + Json::uuidText(entry.id) + "/" + entry.filename;
        const QByteArray bytes = FileHelpers::readAll(stored);
        write(stored, "changed");
        QCOMPARE(messageOf([&] { WorkPackage::exportFolder(account.files.current(), destination); }),
                 "切片文件与原有记录不一致：" + entry.name());
        write(stored, bytes);

        QFile::remove(account.files.current() + "/outputs/" + Json::uuidText(account.archivedBatch) + ".3mf");
        QVERIFY(
            !messageOf([&] { WorkPackage::exportFolder(account.files.current(), destination); }).isEmpty());
        QCOMPARE(entriesIn(out.path()), QStringList{"old.zarvo"});
        QCOMPARE(FileHelpers::readAll(destination), QByteArray("old package"));
    }

    // A finished package that cannot be put at the chosen name says why, and
    // what stands there stays as it was.
    void packageRenameRefused_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder of that name") << "folder"
                                               << "这是一个文件夹，而不是文件";
        QTest::newRow("an older package that may not be replaced") << "pinned file"
                                                                   << "当前用户没有读写它的权限";
    }

    void packageRenameRefused() {
        QFETCH(QString, inTheWay);
        QFETCH(QString, reason);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString destination = out.path() + "/换盘工作台资料.zarvo";
        if (inTheWay == "folder") {
            write(destination + "/keep.txt", "keep me");
        } else {
            write(destination, "last week's package");
            if (!TestSupport::pin(destination))
                QSKIP("this file system cannot keep a file from being replaced");
        }
        const QMap<QString, QString> before = snapshot(out.path());
        const QString failure = messageOf(
            [&] { WorkPackage::exportFolder(account.files.current(), destination, &account.files); });
        if (inTheWay != "folder")
            TestSupport::unpin(destination);
        QCOMPARE(failure, QStringLiteral("无法保存迁移包 %1：%2。").arg(destination, reason));
        QCOMPARE(snapshot(out.path()), before);
        QCOMPARE(entriesIn(account.files.home()), (QStringList{".open", "Current"}));
    }

    // A destination folder that cannot be looked at is not said to be
    // missing: the message says why.
    void destinationFolderThatCannotBeLookedAt() {
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        const QString locked = out.path() + "/locked";
        QVERIFY(QDir().mkpath(locked + "/stick"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        QString failure;
        {
            const TestSupport::PermissionsHold operatorsRights;
            failure = messageOf(
                [&] { WorkPackage::exportFolder(account.files.current(), locked + "/stick/p.zarvo"); });
        }
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
        QCOMPARE(failure, QString("迁移包没有保存，无法查看导出位置 %1：当前用户没有读写它的权限。")
                              .arg(locked + "/stick"));
        QCOMPARE(entriesIn(locked + "/stick"), QStringList());
    }

    // Someone who may write the destination's folder renames the export's
    // work folder aside and leaves a link to a folder of theirs in its
    // place: from then on the export still packs, publishes and removes
    // only its own work, and the folder the link leads to keeps every file.
    void swappedExportFolder_data() {
        QTest::addColumn<QString>("moment");
        QTest::newRow("as soon as it is made") << "made";
        QTest::newRow("members copied") << "copied";
        QTest::newRow("after a tool ran in it") << "ran";
    }

    void swappedExportFolder() {
        QFETCH(QString, moment);
        QTemporaryDir base, out, other;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString victim = other.path() + "/documents";
        write(victim + "/letter.txt", "keep me");
        // What a path-led packing would take for the export's own copies.
        write(victim + "/tree/catalog.json", from.catalog.encoded());
        const QMap<QString, QString> victimBefore = snapshot(victim);
        bool swapped = false;
        const auto swap = [&] {
            if (swapped)
                return;
            const QStringList entries = entriesIn(out.path());
            const QString work = out.path() + "/" + entries.value(0);
            swapped = entries.size() == 1 && QDir().rename(work, out.path() + "/aside") &&
                      QFile::link(victim, work);
        };
        WorkFolder::setWatcher([&](const QString&, const char* reached) {
            if (moment == QLatin1String(reached))
                swap();
        });
        const QString package = out.path() + "/p.zarvo";
        const QString failure = messageOf([&] {
            WorkPackage::exportFolder(from.files.current(), package, &from.files,
                                      [&](WorkPackage::ExportStep step) {
                                          if (step == WorkPackage::ExportStep::Copied && moment == "copied")
                                              swap();
                                      });
        });
        WorkFolder::setWatcher({});
        QVERIFY(swapped);
        QCOMPARE(snapshot(victim), victimBefore);
        if (!failure.isEmpty()) {
            QVERIFY(!QFileInfo::exists(package));
            return;
        }
        WorkPackage::restore(package, into.files);
        QCOMPARE(snapshot(into.files.current()), snapshot(from.files.current()));
    }

    // Someone renames the restore's work folder aside and puts a folder of
    // their files, or a link to one, in its place: the restore still
    // unpacks, checks and cleans up only its own work, and either restores
    // the package's data or fails with "Current" as it was. Nothing of the
    // files put in its place is read, exchanged into "Current" or removed.
    void swappedRestoreFolder_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("link");
        for (const char* moment : {"made", "ran", "checked"}) {
            QTest::addRow("%s, a folder in its place", moment) << moment << false;
            QTest::addRow("%s, a link in its place", moment) << moment << true;
        }
    }

    void swappedRestoreFolder() {
        QFETCH(QString, moment);
        QFETCH(bool, link);
        const Restoring r;
        QTemporaryDir other;
        const QString home = r.into.files.home();
        const QString aside = home + "/aside";

        QString victim;
        QMap<QString, QString> victimBefore;
        const auto swap = [&](const QString& work) {
            if (!victim.isEmpty() || QFileInfo(work).path() != home)
                return;
            // Files that look like a live data folder, marked as work even.
            victim = TestSupport::swapFolder(
                work, aside, link ? other.path() + "/documents" : QString(), [](const QString& theirs) {
                    write(theirs + "/letter.txt", "keep me");
                    write(theirs + "/Library/index.json", SliceCatalog().encoded());
                    write(theirs + "/.unfinished", {});
                });
            victimBefore = snapshot(victim);
        };
        WorkFolder::setWatcher([&](const QString& folder, const char* reached) {
            if (moment == QLatin1String(reached))
                swap(folder);
        });
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });
        const QString failure = messageOf([&] {
            WorkPackage::restore(r.package, r.into.files, WorkPackage::freeSpace,
                                 [&](WorkPackage::RestoreStep step) {
                                     if (step != WorkPackage::RestoreStep::Checked || moment != "checked")
                                         return;
                                     for (const QString& name : entriesIn(home)) {
                                         if (name.size() == 36)
                                             swap(home + "/" + name);
                                     }
                                 });
        });
        WorkFolder::setWatcher({});
        QVERIFY(!victim.isEmpty());
        QCOMPARE(snapshot(victim), victimBefore);
        QCOMPARE(snapshot(r.into.files.current()), failure.isEmpty() ? r.original : r.previous);
        if (!failure.isEmpty())
            QVERIFY2(failure.startsWith(QString("无法原子替换当前资料（账号目录 %1）：").arg(home)),
                     qPrintable(failure));
        // What it unpacked went with its work folder, wherever that was.
        QCOMPARE(entriesIn(aside), QStringList());
    }

    // An unpacked file the restore cannot look at for the moment (a folder
    // of its work that may not be entered now) is no file the package
    // lacks: the restore fails, passing, saying which file and why, and the
    // live data stays as it was.
    void unlookedUnpackedFileIsNoPackageFault() {
        const Restoring r;
        const QString home = r.into.files.home();
        int ran = 0;
        QString library;
        // After the catalogue was unpacked and checked, while the saved
        // documents are: its folder may no longer be entered.
        WorkFolder::setWatcher([&](const QString& folder, const char* reached) {
            if (qstrcmp(reached, "ran") != 0 || QFileInfo(folder).path() != home || ++ran != 3)
                return;
            library = folder + "/Library";
            QCOMPARE(::chmod(QFile::encodeName(library).constData(), 0600), 0);
        });
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });
        std::optional<PlateError> failure;
        {
            const TestSupport::PermissionsHold asTheOperator;
            try {
                WorkPackage::restore(r.package, r.into.files);
            } catch (const PlateError& error) {
                failure = error;
            }
        }
        WorkFolder::setWatcher({});
        QVERIFY(!library.isEmpty());
        ::chmod(QFile::encodeName(library).constData(), 0700);
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QString("无法读取解压出的迁移包文件 catalog.json：当前用户没有读写它的权限。"));
        QVERIFY(failure->isPassing());
        QCOMPARE(snapshot(r.into.files.current()), r.previous);
    }

    // A restore's work that cannot be removed whole keeps its marker: the
    // next opening takes what is left for work, never for earlier data.
    void partlyRemovedRestoreIsNotEarlierData() {
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        const QMap<QString, QString> previous = snapshot(into.files.current());
        const SavedSlice& entry = from.catalog.entries.front();
        QString pinned;
        const QString failure = messageOf([&] {
            WorkPackage::restore(
                package, into.files, WorkPackage::freeSpace, [&](WorkPackage::RestoreStep step) {
                    if (step != WorkPackage::RestoreStep::Checked)
                        return;
                    for (const QString& name : entriesIn(into.files.home())) {
                        if (name.size() != 36)
                            continue;
                        const QString stored = into.files.home() + "/" + name + "/Library/Files/" +
                                               Json::uuidText(entry.id) + "/" + entry.filename;
                        if (TestSupport::pin(stored))
                            pinned = stored;
                    }
                    throw PlateError("stopped");
                });
        });
        if (pinned.isEmpty())
            QSKIP("this file system cannot keep a file from being removed");
        TestSupport::unpin(pinned);
        QCOMPARE(failure, QString("stopped"));
        QVERIFY(FileHelpers::isRegularFile(pinned));

        const auto lease = into.files.prepare(false, [](const std::function<void()>& work) { work(); });
        QCOMPARE(entriesIn(into.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(snapshot(into.files.current()), previous);
    }

    // Live data moved to another disk, reached through a link at "Current"
    // or mounted there, cannot be set aside whole as a "恢复前-" copy: the
    // restore is refused before anything is made, and that data, the link
    // and the account folder stay exactly as they were.
    void movedLiveDataIsNotRestoredOver_data() {
        QTest::addColumn<bool>("mounted");
        QTest::newRow("link to a folder elsewhere") << false;
        QTest::newRow("mount point") << true;
    }

    void movedLiveDataIsNotRestoredOver() {
        QFETCH(bool, mounted);
        const Restoring r;
        QTemporaryDir elsewhere;
        const QString current = r.into.files.current();
        const QString moved = elsewhere.path() + "/Current";
        if (mounted) {
            QVERIFY(QDir(current).removeRecursively() && QDir().mkpath(current));
            if (::mount("zarvo-test", QFile::encodeName(current).constData(), "tmpfs", 0, "mode=0700") != 0)
                QSKIP("this machine does not let a test mount a file system");
            write(current + "/products.json", "on the other disk");
        } else {
            QVERIFY(QDir().rename(current, moved));
            QVERIFY(QFile::link(moved, current));
        }
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(current).constData(), MNT_DETACH);
        });
        const QMap<QString, QString> before = snapshot(mounted ? current : moved);

        QList<WorkPackage::RestoreStep> steps;
        const QString failure = messageOf([&] {
            WorkPackage::restore(r.package, r.into.files, WorkPackage::freeSpace,
                                 [&](WorkPackage::RestoreStep step) { steps << step; });
        });
        QCOMPARE(failure, QString("当前资料 %1 是链接或另一磁盘的挂载点，之前的资料无法留作「恢复前」副本，"
                                  "迁移包没有恢复。请先把资料移回账号目录，再恢复迁移包。")
                              .arg(current));
        QVERIFY(steps.isEmpty());
        QCOMPARE(entriesIn(r.into.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(snapshot(mounted ? current : moved), before);
        if (!mounted) {
            QCOMPARE(QFileInfo(current).symLinkTarget(), moved);
            QCOMPARE(entriesIn(elsewhere.path()), QStringList{"Current"});
        }
    }

    // Live data that cannot be looked at for the moment is not taken for a
    // folder of the account folder: the restore says so before anything is
    // made, and the account stays as it was.
    void liveDataThatCannotBeLookedAt() {
        const Restoring r;
        const QString home = r.into.files.home();
        const QMap<QString, QString> before = snapshot(home);
        QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QString failure;
        {
            const TestSupport::PermissionsHold operatorsRights;
            failure = messageOf([&] { WorkPackage::restore(r.package, r.into.files); });
        }
        QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
        QCOMPARE(failure, QString("迁移包没有恢复，无法查看当前资料 %1：当前用户没有读写它的权限。")
                              .arg(r.into.files.current()));
        QCOMPARE(snapshot(home), before);
    }

    // A saved queue its restore would refuse is never packed: the export
    // says which file to mend, and no package appears.
    void unrestorableQueueIsNotPacked_data() {
        QTest::addColumn<QByteArray>("queue");
        QTest::addColumn<QString>("reason"); // empty: the decoder's own text
        QTest::newRow("not JSON") << QByteArray("{\"rows\":") << QString();
        QTest::newRow("a slice the library lacks")
            << Json::encodeDocument(QueueDraft({QueueDraft::Row(QUuid::createUuid(), 1, 1)}, SwapOptions()))
            << QString("队列引用了无效的打印盘。");
        QTest::newRow("100 copies") << QByteArray() << QString("队列引用了无效的打印盘。");
    }

    void unrestorableQueueIsNotPacked() {
        QFETCH(QByteArray, queue);
        QFETCH(QString, reason);
        QTemporaryDir base, out;
        const Account account(base.path(), "Alice");
        if (queue.isEmpty())
            queue = Json::encodeDocument(
                QueueDraft({QueueDraft::Row(account.catalog.entries.front().id, 1, 100)}, SwapOptions()));
        write(account.files.current() + "/queue.json", queue);
        const QString destination = out.path() + "/p.zarvo";
        const QString failure =
            messageOf([&] { WorkPackage::exportFolder(account.files.current(), destination); });
        const QString note = "\nqueue.json 无法读取，迁移包未保存；把它修好或移走之后再导出。";
        QVERIFY2(failure.endsWith(note) && failure.size() > note.size(), qPrintable(failure));
        if (!reason.isEmpty())
            QCOMPARE(failure, reason + note);
        QCOMPARE(entriesIn(out.path()), QStringList());
    }

    void refusedRestores_data() {
        using Tree = const QString&;
        using Change = std::function<void(Tree)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");

        QTest::newRow("products changed") << Change([](Tree t) { rewrite(t, "products.json", "{}", false); })
                                          << "迁移包校验失败：products.json";
        QTest::newRow("version 2") << Change([](Tree t) { editManifest(t, [](auto& m) { m.version = 2; }); })
                                   << "工作台不支持这个迁移包版本。";
        QTest::newRow("other format")
            << Change([](Tree t) { editManifest(t, [](auto& m) { m.format = "Zarvo workspace"; }); })
            << "工作台不支持这个迁移包版本。";
        QTest::newRow("one slice too many") << Change([](Tree t) {
            editManifest(
                t, [](auto& m) { m.files["slices/" + Json::uuidText(QUuid::createUuid()) + ".3mf"] = ""; });
        }) << "迁移包文件清单不完整。";
        QTest::newRow("one slice too few") << Change([](Tree t) {
            editCatalog(t, [](SliceCatalog& c) {
                SavedSlice extra = c.entries.front();
                extra.id = QUuid::createUuid();
                c.entries.push_back(extra);
            });
        }) << "迁移包文件清单不完整。";
        QTest::newRow("digest differs from fingerprint") << Change([](Tree t) {
            editCatalog(t, [](SliceCatalog& c) { c.entries.front().fingerprint = QString(64, 'f'); });
        }) << "切片与索引不一致。";
        QTest::newRow("slice bytes changed") << Change([](Tree t) {
            const SliceCatalog c =
                Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(t + "/catalog.json"));
            rewrite(t, sliceMember(c.entries.back()), "changed", false);
        }) << "";
        for (const QString& name :
             {QString("a/b.3mf"), QString(""), QString(252, 'x') + ".3mf", QString("x.zip"),
              QString("a\\b.3mf"), QString("a") + QChar(0) + ".3mf", QString("a\x1b.3mf")}) {
            QTest::addRow("file name %s", qPrintable(name.toUtf8().toPercentEncoding()))
                << Change([name](Tree t) {
                       editCatalog(t, [name](SliceCatalog& c) { c.entries.front().filename = name; });
                   })
                << badIndex;
        }
        QTest::newRow("duplicate entries") << Change([](Tree t) {
            editCatalog(t, [](SliceCatalog& c) { c.entries.back().id = c.entries.front().id; });
        }) << badIndex;
        QTest::newRow("unknown category") << Change([](Tree t) {
            editCatalog(t, [](SliceCatalog& c) { c.entries.front().categoryID = QUuid::createUuid(); });
        }) << badIndex;
        QTest::newRow("duplicate categories") << Change([](Tree t) {
            editCatalog(t, [](SliceCatalog& c) { c.categories.push_back(c.categories.front()); });
        }) << "迁移包包含重复分类。";
        QTest::newRow("queue names a missing slice") << Change([](Tree t) {
            rewrite(
                t, "queue.json",
                Json::encodeDocument(QueueDraft({QueueDraft::Row(QUuid::createUuid(), 1, 1)}, SwapOptions())),
                true);
        }) << "队列引用了无效的打印盘。";
        QTest::newRow("product names a missing slice") << Change([](Tree t) {
            QString member;
            editCatalog(t, [&](SliceCatalog& c) {
                member = sliceMember(c.entries.front());
                c.entries.erase(c.entries.begin());
            });
            editManifest(t, [&](WorkPackage::Manifest& m) { m.files.erase(member); });
        }) << "产品关联的切片不完整。";
        // Without a terminal or input the tool cannot ask for the password.
        QTest::newRow("encrypted") << Change([](Tree) {}) << toolFailed;
        QTest::newRow("not a zip") << Change([](Tree t) { QDir(t).removeRecursively(); }) << toolFailed;
    }

    void refusedRestores() {
        QFETCH(std::function<void(const QString&)>, change);
        QFETCH(QString, message);
        QTemporaryDir base, out;
        const Account from(base.path(), "Alice");
        const Account into(base.path(), "Bob", "b");
        const QString package = out.path() + "/p.zarvo";
        WorkPackage::exportFolder(from.files.current(), package);
        if (QTest::currentDataTag() == QByteArray("not a zip"))
            write(package, "no archive");
        else if (QTest::currentDataTag() == QByteArray("encrypted"))
            repack(package, change, {"-P", "secret"});
        else
            repack(package, change);
        if (message.isEmpty()) {
            const SavedSlice& last = from.catalog.entries.back();
            message = "迁移包校验失败：" + sliceMember(last);
        }
        const QMap<QString, QString> before = snapshot(into.files.home());
        QCOMPARE(messageOf([&] { WorkPackage::restore(package, into.files); }), message);
        QCOMPARE(snapshot(into.files.home()), before);
        QCOMPARE(entriesIn(into.files.home()), (QStringList{".open", "Current"}));
    }

    void runnerLimitsOutput_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("message");
        QTest::newRow("exactly the limit") << qint64(3 << 20) << "";
        QTest::newRow("one byte more") << qint64((3 << 20) - 1) << "迁移包文件超过容量限制。";
    }

    void runnerLimitsOutput() {
        QFETCH(qint64, limit);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString output = dir.path() + "/out";
        QCOMPARE(messageOf([&] {
                     WorkPackage::run("/usr/bin/head", {"-c", QString::number(3 << 20), "/dev/zero"},
                                      dir.path(), output, limit);
                 }),
                 message);
        if (message.isEmpty())
            QCOMPARE(QFileInfo(output).size(), qint64(3 << 20));
        QCOMPARE(childProcesses(), 0);
    }

    void runnerStopsAnEndlessTool() {
        QTemporaryDir dir;
        QCOMPARE(messageOf(
                     [&] { WorkPackage::run("/usr/bin/yes", {}, dir.path(), dir.path() + "/out", 1 << 20); }),
                 QString("迁移包文件超过容量限制。"));
        QCOMPARE(childProcesses(), 0);
    }

    void runnerEnvironmentAndStatus() {
        QTemporaryDir dir;
        qputenv("ZIPOPT", "-P secret");
        WorkPackage::run("/usr/bin/env", {}, dir.path(), dir.path() + "/env", 1 << 20);
        QStringList lines =
            QString::fromUtf8(FileHelpers::readAll(dir.path() + "/env")).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines, (QStringList{"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"}));

        // Input is the null device, so a tool waiting for input ends at once.
        WorkPackage::run("/usr/bin/cat", {}, dir.path(), dir.path() + "/in", 10);
        QCOMPARE(QFileInfo(dir.path() + "/in").size(), qint64(0));
        QCOMPARE(messageOf([&] { WorkPackage::run("/usr/bin/false", {}, dir.path(), std::nullopt, 0); }),
                 toolFailed);
        QVERIFY(!messageOf([&] {
                     WorkPackage::run(dir.path() + "/missing", {}, dir.path(), std::nullopt, 0);
                 }).isEmpty());
        QCOMPARE(messageOf([&] {
                     WorkPackage::run("/usr/bin/true", {}, dir.path(), dir.path() + "/no/such/folder/out", 0);
                 }),
                 QString("无法写入迁移数据。"));
        QCOMPARE(childProcesses(), 0);
    }
};

QTEST_GUILESS_MAIN(WorkPackageTest)
#include "tst_workpackage.moc"
