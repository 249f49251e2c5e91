#include "data/accountfiles.h"

#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/filehelpers.h"

#include "composer/json.h"
#include "data/productionbook.h"
#include "data/serialexecutor.h"
#include "data/slicecatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

AccountFiles::AccountFiles(QString user, QString base)
    : base(std::move(base))
    , user(std::move(user)) {}

QString AccountFiles::keyFor(const QString& user) {
    // QString::toLower applies the Unicode default mapping, not the locale's.
    const QByteArray bytes = user.toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString AccountFiles::key() const {
    return keyFor(user);
}

QString AccountFiles::home() const {
    return base + QStringLiteral("/Accounts/") + key();
}

QString AccountFiles::current() const {
    return home() + QStringLiteral("/Current");
}

QString AccountFiles::library() const {
    return current() + QStringLiteral("/Library");
}

QString AccountFiles::lockFile() const {
    return home() + QStringLiteral("/.open");
}

QString AccountFiles::setAsidePath() const {
    return home() + QStringLiteral("/恢复前-") + Json::uuidText(QUuid::createUuid());
}

QString AccountFiles::defaultBase() {
    static const QString root = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Without a reported data folder fall back to the XDG default, so the
        // data never lands in the working directory.
        if (folder.isEmpty())
            folder = QDir::homePath() + QStringLiteral("/.local/share");
        return QDir::cleanPath(folder) + QStringLiteral("/Zarvo");
    }();
    return root;
}

QString AccountFiles::digest(const QString& path) {
    return FileHelpers::sha256OfFile(path);
}

namespace {

// Runs one step of carrying older data; a failure the step's helpers could
// only give the reason of is said as `what`'s: the staging folder's own
// name says nothing to the operator.
template <typename Step> auto carrying(const QString& what, const Step& step) {
    try {
        return step();
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, what);
    }
}

// The older single-user layout kept data directly under the data root.
void copyOlderData(const AccountFiles& files, const WorkFolder& staging, bool owner) {
    const QString production =
        files.base + QStringLiteral("/Production/") + files.key() + QStringLiteral(".json");
    const QString log = files.base + QStringLiteral("/Logs/") + files.key() + QStringLiteral(".json");
    const QString library = files.base + QStringLiteral("/Library");
    const QString stagedBook = QStringLiteral("products.json");
    const auto copying = [&files](const QString& kind, const QString& from) {
        return QStringLiteral("无法把旧版的%1 %2 复制到账号目录 %3").arg(kind, from, files.home());
    };
    const QString book = QStringLiteral("产品和生产计划");
    const QString slices = QStringLiteral("切片库");

    // An older file that cannot be looked at for the moment fails the
    // carry, passing: nothing is carried by halves, and the next opening
    // tries again.
    const auto olderThere = [&](const QString& kind, const QString& path) {
        return FileHelpers::isThere(path, QStringLiteral("无法读取旧版的%1 %2").arg(kind, path));
    };
    const bool carriedBook = olderThere(book, production);
    if (carriedBook)
        carrying(copying(book, production), [&] { FileHelpers::copyFile(production, staging, stagedBook); });
    if (olderThere(QStringLiteral("打印记录"), log))
        carrying(copying(QStringLiteral("打印记录"), log),
                 [&] { FileHelpers::copyFile(log, staging, QStringLiteral("history.json")); });

    if (owner && olderThere(slices, library)) {
        carrying(copying(slices, library),
                 [&] { FileHelpers::copyTree(library, staging, QStringLiteral("Library")); });
        return;
    }
    // Which slices the book links is known only from the book carried just
    // now: none carried, none linked.
    if (!carriedBook || !olderThere(slices, library + QStringLiteral("/index.json")))
        return;

    // Everyone else takes along only the slices their own products link.
    const auto linkedBook = Json::decodeDocument<ProductionBook>(
        carrying(QStringLiteral("无法读取复制来的旧版%1（%2）").arg(book, production),
                 [&] { return FileHelpers::readAll(staging, stagedBook); }));
    QSet<QUuid> linked;
    for (const Product& product : linkedBook.products) {
        for (const ProductSlice& slice : product.slices)
            linked.insert(slice.id);
    }
    const QString index = library + QStringLiteral("/index.json");
    SliceCatalog catalog =
        Json::decodeDocument<SliceCatalog>(carrying(QStringLiteral("无法读取旧版的切片库目录 %1").arg(index),
                                                    [&] { return FileHelpers::readAll(index); }));
    std::erase_if(catalog.entries, [&](const SavedSlice& entry) { return !linked.contains(entry.id); });
    QSet<QUuid> named;
    for (const SavedSlice& entry : catalog.entries) {
        if (entry.categoryID)
            named.insert(*entry.categoryID);
    }
    std::erase_if(catalog.categories,
                  [&](const SliceCategory& category) { return !named.contains(category.id); });

    const QString stagedLibrary = QStringLiteral("Library");
    const QString writing = QStringLiteral("无法在账号目录 %1 中写入带入的切片库").arg(files.home());
    carrying(writing, [&] { staging.makeFolder(stagedLibrary + QStringLiteral("/Files")); });
    for (const SavedSlice& entry : catalog.entries) {
        const QString folder = QStringLiteral("/Files/") + Json::uuidText(entry.id);
        carrying(copying(slices + QStringLiteral("中的切片"), library + folder),
                 [&] { FileHelpers::copyTree(library + folder, staging, stagedLibrary + folder); });
    }
    carrying(writing, [&] {
        // The staging folder is no data of the operator's yet: a sync that
        // fails there fails the carry, which the next opening makes again.
        try {
            FileHelpers::writeAtomically(staging, stagedLibrary + QStringLiteral("/index.json"),
                                         catalog.encoded());
        } catch (const Durable::Unconfirmed& unconfirmed) {
            throw SystemError::reasonOnly(unconfirmed.systemError());
        }
    });
}

const QString noteLink = QStringLiteral("work");

// Whether the folder bears the mark of unfinished work, looked at through
// the folder itself. Unknown while it cannot be looked at (a folder that
// may not be entered for the moment): the folder is then taken for neither
// work nor data.
FileHelpers::Presence markIn(const WorkFolder& folder) {
    struct stat info;
    if (::fstatat(folder.descriptor(), AccountFiles::unfinishedMarker, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return {FileHelpers::Presence::There, 0};
    const int error = errno;
    return {SystemError::isGone(error) ? FileHelpers::Presence::Missing : FileHelpers::Presence::Unknown,
            error};
}

bool isWorkName(const QString& name) {
    return name.size() == 36 && !QUuid::fromString(name).isNull();
}

// The work folder outside the account that a note names, opened, when it is
// still there and still only work. Only a clean absolute path is taken: the
// note was written as one. Notes are files that hold the path; earlier runs
// wrote links to it, which a next opening still finds.
std::shared_ptr<WorkFolder> notedWork(const WorkFolder& note) {
    const QByteArray link = QFile::encodeName(noteLink);
    struct stat info;
    if (::fstatat(note.descriptor(), link.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    QByteArray target;
    if (S_ISREG(info.st_mode)) {
        target = note.read(noteLink, PATH_MAX).value_or(QByteArray());
    } else if (S_ISLNK(info.st_mode)) {
        target.resize(PATH_MAX);
        const ssize_t length =
            ::readlinkat(note.descriptor(), link.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return nullptr;
        target.truncate(length);
    }
    if (target.isEmpty() || target.contains('\0'))
        return nullptr;
    const QString work = QFile::decodeName(target);
    if (!work.startsWith(QLatin1Char('/')) || QDir::cleanPath(work) != work)
        return nullptr;
    const QFileInfo path(work);
    std::optional<WorkFolder> folder = AccountFiles::openLeftover(path.path(), path.fileName());
    return folder ? std::make_shared<WorkFolder>(std::move(*folder)) : nullptr;
}

// Names the previous live data that a restore left under its work folder's
// name as the set-aside copy the restore would have made of it. A rename
// that fails leaves it where it is, for the next opening to name. Once
// renamed, the name is the copy's: a sync of the account folder that fails
// then is told, and nothing is undone, as the data is whole under either
// name. Returns that failure, to be thrown once the rest is tidied.
std::optional<Durable::Unconfirmed> nameSetAside(const AccountFiles& files, const QString& name) {
    std::optional<WorkFolder> previous = WorkFolder::open(files.home(), name);
    const QString setAside = QFileInfo(files.setAsidePath()).fileName();
    // Only a folder surely without the mark is the previous data.
    if (!previous || !markIn(*previous).missing() || !previous->renameTo(setAside) || previous->syncParent())
        return std::nullopt;
    const int error = errno;
    const PlateError unsynced = SystemError::failure(
        QStringLiteral("账号目录 %1 中恢复之前的资料已改名为「恢复前」副本 %2，但磁盘没有确认这个名字已保存")
            .arg(files.home(), setAside),
        error);
    return Durable::Unconfirmed(SystemError::said(
        unsynced.message() + QStringLiteral("没有资料丢失：它若仍在原来的名字 %1 下，下次打开账号时会再改名。"
                                            "检查这块磁盘之后再打开账号。")
                                 .arg(name),
        error));
}

// A process ended while a restore, a package or the copy of older data was
// being made (a crash, a kill) leaves its work in the account folder. Such
// a folder still carries its marker (or is empty) and goes, with the work
// folder outside that it notes; removing it is left to `later`, through the
// folders as they were looked at here. Once a restore had exchanged its work
// folder with "Current", that folder holds the previous live data without a
// marker, and takes the name the restore would have given it. The account's
// lease is held: nothing is under way.
void tidyInterrupted(const AccountFiles& files, const AccountFiles::Background& later) {
    const QString marker = QLatin1String(AccountFiles::unfinishedMarker);
    QStringList names;
    try {
        names = FileHelpers::listFolder(files.home());
    } catch (const PlateError&) {
        return;
    }
    std::optional<Durable::Unconfirmed> unconfirmed;
    for (const QString& name : names) {
        if (!isWorkName(name))
            continue;
        if (std::optional<WorkFolder> left = AccountFiles::openLeftover(files.home(), name)) {
            auto folder = std::make_shared<WorkFolder>(std::move(*left));
            std::shared_ptr<WorkFolder> elsewhere = notedWork(*folder);
            later([folder, elsewhere, marker] {
                // The note stays for as long as what it notes does.
                if (!elsewhere || elsewhere->remove(marker))
                    folder->remove(marker);
            });
            continue;
        }
        if (std::optional<Durable::Unconfirmed> unsynced = nameSetAside(files, name);
            unsynced && !unconfirmed)
            unconfirmed = std::move(unsynced);
    }
    // The marker travelled into "Current" with the data it marked.
    ::unlink(QFile::encodeName(files.current() + QLatin1Char('/') + marker).constData());
    if (unconfirmed)
        throw *unconfirmed;
}

} // namespace

std::optional<WorkFolder> AccountFiles::openLeftover(const QString& parent, const QString& name) {
    if (!isWorkName(name))
        return std::nullopt;
    std::optional<WorkFolder> folder = WorkFolder::open(parent, name);
    if (!folder)
        return std::nullopt;
    const FileHelpers::Presence mark = markIn(*folder);
    if (mark.there() || (mark.missing() && folder->isEmpty()))
        return folder;
    return std::nullopt;
}

WorkFolder AccountFiles::noteWorkElsewhere(const QString& work) const {
    FileHelpers::makeFolders(home(), 0700);
    WorkFolder note = WorkFolder::make(home(), Json::uuidText(QUuid::createUuid()));
    WorkFolder::Removal removal(&note, QLatin1String(unfinishedMarker));
    note.write(QLatin1String(unfinishedMarker), QByteArray());
    // A file, not a link: a data folder on a stick or share in exFAT or FAT
    // keeps no links, and a save from there must work all the same.
    note.write(noteLink, QFile::encodeName(QDir::cleanPath(QFileInfo(work).absoluteFilePath())));
    removal.keep();
    return note;
}

AccountFiles::Background AccountFiles::background() {
    // Made once and kept to the end of the process: a removal still running
    // then simply stops, and the next opening finds the rest, still marked.
    static SerialExecutor* const executor = new SerialExecutor();
    return [](std::function<void()> work) { executor->run(std::move(work)); };
}

std::shared_ptr<AccountLease> AccountFiles::prepare(bool owner, const Background& later) const {
    carrying(QStringLiteral("无法创建账号目录 %1").arg(home()),
             [this] { FileHelpers::makeFolders(home(), 0700); });
    auto lease = std::make_shared<AccountLease>(lockFile());
    tidyInterrupted(*this, later);
    // Older data is carried only into an account that has none: one whose
    // live data cannot be looked at for the moment is left as it is.
    if (FileHelpers::isThere(current(), QStringLiteral("无法读取账号资料 %1").arg(current())))
        return lease;

    // Built beside "Current" so that the final rename stays on one file system
    // and a half-built copy is never taken for live data.
    const QString preparing = QStringLiteral("无法在账号目录 %1 中准备带入的旧版资料").arg(home());
    WorkFolder staging =
        carrying(preparing, [this] { return WorkFolder::make(home(), Json::uuidText(QUuid::createUuid())); });
    const QString marker = QLatin1String(unfinishedMarker);
    WorkFolder::Removal removal(&staging, marker);
    carrying(preparing, [&] { staging.write(marker, QByteArray()); });
    copyOlderData(*this, staging, owner);
    // After a power cut "Current" holds the whole copy or is absent (and the
    // copy is made again): the copy reaches the disk before "Current" names
    // it, in one sync of its file system, and that name before the account
    // opens.
    const auto notOnDisk = [this](int error) {
        return SystemError::failure(QStringLiteral("无法将账号资料 %1 写入磁盘").arg(home()), error);
    };
    if (!Durable::syncFileSystem(staging.descriptor()))
        throw notOnDisk(errno);
    const QString workName = staging.name();
    if (!staging.renameTo(QFileInfo(current()).fileName()))
        throw SystemError::failure(QStringLiteral("无法把带入的旧版资料放到 %1").arg(current()), errno);
    if (!staging.syncParent()) {
        const int error = errno;
        // Back under its work name for the removal, as if never moved.
        staging.renameTo(workName);
        throw notOnDisk(error);
    }
    removal.keep();
    ::unlinkat(staging.descriptor(), QFile::encodeName(marker).constData(), 0);
    return lease;
}

AccountLease::AccountLease(const QString& lockFile) {
    const QByteArray native = QFile::encodeName(lockFile);
    // Close-on-exec: a program started later (to open an export) must never
    // inherit the descriptor and with it the lock.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PlateError(QStringLiteral("无法打开账号数据目录。"));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock held by another open of the file is another
        // workbench's; any other refusal (a failing disk, a share without
        // locks) says nothing of one.
        if (error != EWOULDBLOCK)
            throw SystemError::said(QStringLiteral("无法打开账号数据目录。"), error);
        throw PlateError(QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。"));
    }
    m_handle = fd;
}

AccountLease::~AccountLease() {
    if (m_handle >= 0)
        ::close(m_handle);
}
