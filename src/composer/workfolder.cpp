#include "composer/workfolder.h"

#include "composer/descriptor.h"

#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

WorkFolder::Watcher& watcher() {
    static WorkFolder::Watcher instance;
    return instance;
}

WorkFolder::RenameFault& renameFault() {
    static WorkFolder::RenameFault instance;
    return instance;
}

int renameWith(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to, unsigned flags) {
    if (const WorkFolder::RenameFault& fault = renameFault()) {
        if (const int error = fault(flags)) {
            errno = error;
            return -1;
        }
    }
    return ::renameat2(fromFolder, from.constData(), toFolder, to.constData(), flags);
}

// The folder's own calls know no step the operator would name: their
// callers say it.
[[noreturn]] void fail(int error) {
    throw SystemError::reasonOnly(error);
}

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// Whether `name` in the folder `parent` is the folder `folder` itself.
bool names(int parent, const QByteArray& name, int folder) {
    struct stat held;
    struct stat named;
    return ::fstat(folder, &held) == 0 &&
           ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int openParent(const QString& parent) {
    return ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openChildFolder(int folder, const QByteArray& name) {
    return ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Not in every kernel's headers.
constexpr long ntfsMagic = 0x5346544e;
constexpr long ntfs3Magic = 0x7366746e;

// File systems that keep no Unix modes of their own: the mount decides them.
bool keepsNoModes(long fileSystem) {
    switch (fileSystem) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case ntfsMagic:
    case ntfs3Magic:
    case FUSE_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// File systems on which every entry has the owner the mount gives all, so
// an owner tells one entry from another not at all. FUSE is not among them:
// it serves file systems with real owners too.
bool keepsNoOwners(long fileSystem) {
    return fileSystem == MSDOS_SUPER_MAGIC || fileSystem == EXFAT_SUPER_MAGIC;
}

// The folder just opened is a folder of this user's.
bool isOwnFolder(int folder) {
    struct stat info;
    return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// What makeLocked() names a folder before it bears its prefix.
const QString makingPrefix = QStringLiteral(".making-");

// The folders makeLocked() made whose removal failed even when asked twice,
// by their parent and name: they keep their mark, and the next
// makeTemporary() in that parent tidies them as it tidies what killed runs
// left, by the mark and the lock, never by the name.
struct Leftovers {
    std::mutex mutex;
    QList<std::pair<QString, QString>> folders;

    void note(const QString& parent, const QString& name) {
        const std::lock_guard lock(mutex);
        folders.append({parent, name});
    }

    // Whether any was noted in `parent` under `prefix`; forgets those.
    bool take(const QString& parent, const QString& prefix) {
        const std::lock_guard lock(mutex);
        return folders.removeIf([&](const std::pair<QString, QString>& left) {
            return left.first == parent &&
                   (left.second.startsWith(prefix) || left.second.startsWith(makingPrefix + prefix));
        }) > 0;
    }
};

Leftovers& leftovers() {
    static Leftovers instance;
    return instance;
}

// What makeLocked() took for its own when it made the folder, looked at
// again: a folder of this user that only this user may enter, or, on a file
// system whose mount decides modes (a USB stick, an SD card), one as the
// mount made it.
bool isPrivateFolder(int folder) {
    struct stat info;
    struct statfs system;
    if (!isOwnFolder(folder) || ::fstat(folder, &info) != 0 || ::fstatfs(folder, &system) != 0)
        return false;
    return WorkFolder::modeHolds({true, long(system.f_type), 0, unsigned(info.st_mode & 07777), 0700});
}

const char tailLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int tailLength = 12;

QString randomTail() {
    QString tail;
    for (int i = 0; i < tailLength; ++i)
        tail += QLatin1Char(tailLetters[QRandomGenerator::system()->bounded(int(sizeof tailLetters) - 1)]);
    return tail;
}

// Whether `name` is one makeLocked() gives under `prefix`: the prefix, or
// the name it is made with, and a tail as randomTail() draws it. Another
// program's folder that merely starts with the prefix is none of ours, even
// empty.
bool isMadeName(const QString& name, const QString& prefix) {
    QStringView tail;
    if (name.startsWith(prefix))
        tail = QStringView(name).sliced(prefix.size());
    else if (name.startsWith(makingPrefix + prefix))
        tail = QStringView(name).sliced(makingPrefix.size() + prefix.size());
    else
        return false;
    return tail.size() == tailLength && std::all_of(tail.begin(), tail.end(), [](QChar letter) {
               const char16_t c = letter.unicode();
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
           });
}

// The names in `folder`; none when the listing failed or broke off part-way.
std::optional<QStringList> entriesOf(int folder) {
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return std::nullopt;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return std::nullopt;
    }
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    }
    const bool whole = errno == 0;
    ::closedir(listing);
    if (!whole)
        return std::nullopt;
    return names;
}

// Empties `folder` through its descriptor: links and files are unlinked,
// folders emptied through descriptors of their own and then removed. Only
// what is inside is ever touched. Whether everything went.
bool removeContents(int folder, const QByteArray& keep, int depth = 0) {
    if (depth > 256)
        return false;
    const std::optional<QStringList> entries = entriesOf(folder);
    if (!entries)
        return false;
    bool all = true;
    for (const QString& entry : *entries) {
        const QByteArray name = QFile::encodeName(entry);
        if (!keep.isEmpty() && name == keep)
            continue;
        struct stat info;
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            all = SystemError::isGone(errno) && all;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(folder, name.constData(), 0) != 0 && !SystemError::isGone(errno))
                all = false;
            continue;
        }
        const int inner = openChildFolder(folder, name);
        if (inner < 0) {
            all = false;
            continue;
        }
        struct stat opened;
        const bool same =
            ::fstat(inner, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
        const bool emptied = same && removeContents(inner, QByteArray(), depth + 1);
        ::close(inner);
        if (!emptied || ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            all = false;
    }
    return all;
}

// Renames `from` to `to` in `folder`, never over an entry that stands
// there. A file system that cannot be asked not to replace (FUSE without
// the newer rename: a FAT stick through FUSE) refuses the flag as invalid;
// there the name is looked at first. Only an empty folder could meet the
// rename in between, under a name of a fresh random tail, and a rename
// onto anything else fails all the same.
bool renameFresh(int folder, const QByteArray& from, const QByteArray& to) {
    if (renameWith(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (!SystemError::isUnsupported(errno))
        return false;
    struct stat existing;
    if (::fstatat(folder, to.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (!SystemError::isGone(errno))
        return false;
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

} // namespace

WorkFolder::WorkFolder(int parent, int folder, QString parentPath, QString name)
    : m_parent(parent)
    , m_folder(folder)
    , m_parentPath(std::move(parentPath))
    , m_name(std::move(name)) {}

WorkFolder::~WorkFolder() {
    close();
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_parent(std::exchange(other.m_parent, -1))
    , m_folder(std::exchange(other.m_folder, -1))
    , m_parentPath(std::move(other.m_parentPath))
    , m_name(std::move(other.m_name))
    , m_mark(std::move(other.m_mark)) {}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        close();
        m_parent = std::exchange(other.m_parent, -1);
        m_folder = std::exchange(other.m_folder, -1);
        m_parentPath = std::move(other.m_parentPath);
        m_name = std::move(other.m_name);
        m_mark = std::move(other.m_mark);
    }
    return *this;
}

void WorkFolder::close() {
    if (m_folder >= 0)
        ::close(m_folder);
    if (m_parent >= 0)
        ::close(m_parent);
    m_folder = m_parent = -1;
}

WorkFolder WorkFolder::create(int parentFolder, const QString& parent, const QString& name,
                              const QString& shown) {
    if (parentFolder < 0)
        fail(errno);
    if (!isPlainName(name)) {
        ::close(parentFolder);
        fail(EINVAL);
    }
    const QByteArray native = QFile::encodeName(name);
    if (::mkdirat(parentFolder, native.constData(), 0700) != 0) {
        const int error = errno;
        ::close(parentFolder);
        fail(error);
    }
    const int folder = openChildFolder(parentFolder, native);
    if (folder < 0) {
        const int error = errno;
        // Unmarked, nothing could tell it for the program's later on; empty,
        // a removal takes nothing but it.
        ::unlinkat(parentFolder, native.constData(), AT_REMOVEDIR);
        ::close(parentFolder);
        fail(error);
    }
    // Between the two calls the new name could have been taken over: only a
    // private folder of this user is work of ours, or, on a file system
    // whose mount decides modes, one as the mount makes them. setMode says
    // EPERM for a folder that is not; any other errno is the disk's.
    struct stat info;
    int error = 0;
    if (::fstat(folder, &info) != 0)
        error = errno;
    else if (!S_ISDIR(info.st_mode))
        error = EPERM;
    else if (!setMode(folder, 0700))
        error = errno;
    if (error != 0) {
        // What was made goes again; a name that now stands for anything but
        // an empty folder is left alone.
        const std::optional<QStringList> inside = entriesOf(folder);
        if (inside && inside->isEmpty() && names(parentFolder, native, folder))
            ::unlinkat(parentFolder, native.constData(), AT_REMOVEDIR);
        ::close(folder);
        ::close(parentFolder);
        // The work folder's own name says nothing to the operator: the
        // folder it was made in does.
        if (error != EPERM)
            throw SystemError::failure(QStringLiteral("无法在 %1 中新建工作文件夹").arg(shown), error);
        throw PlateError(
            QStringLiteral("在 %1 中新建的工作文件夹不属于当前用户，或无法设为只有本人可以使用。")
                .arg(shown));
    }
    return WorkFolder(parentFolder, folder, parent, name);
}

WorkFolder WorkFolder::make(const QString& parent, const QString& name) {
    WorkFolder made = create(openParent(parent), parent, name, parent);
    made.notify("made");
    return made;
}

WorkFolder WorkFolder::make(const WorkFolder& parent, const QString& name) {
    WorkFolder made =
        create(::fcntl(parent.m_folder, F_DUPFD_CLOEXEC, 0), parent.path(), name, parent.m_parentPath);
    made.notify("made");
    return made;
}

WorkFolder WorkFolder::makeLocked(const QString& parent, const QString& prefix) {
    // Made and locked under a name tidyAbandoned() never looks at, then
    // renamed: a folder under the prefix is locked from its first moment.
    for (int attempt = 0;; ++attempt) {
        const QString tail = randomTail();
        WorkFolder folder;
        try {
            folder = create(openParent(parent), parent, makingPrefix + prefix + tail, parent);
        } catch (const PlateError&) {
            if (attempt < 16)
                continue;
            throw;
        }
        // A tidy of another run may take a folder still empty, unlocked and
        // unmarked from under it: made again, then.
        if (!folder.tryLock()) {
            folder.remove();
            if (attempt < 16)
                continue;
            fail(EAGAIN);
        }
        try {
            folder.write(QLatin1String(madeMark), QByteArray());
        } catch (const PlateError&) {
            const bool taken = !folder.isNamed();
            folder.remove();
            if (taken && attempt < 16)
                continue;
            throw;
        }
        folder.m_mark = QLatin1String(madeMark);
        const QString name = prefix + tail;
        if (!renameFresh(folder.m_parent, QFile::encodeName(folder.m_name), QFile::encodeName(name))) {
            const int error = errno;
            folder.remove();
            if (error == EEXIST && attempt < 16)
                continue;
            fail(error);
        }
        folder.m_name = name;
        folder.notify("made");
        return folder;
    }
}

WorkFolder WorkFolder::makeTemporary(const QString& prefix) {
    const QString parent = QDir::tempPath();
    {
        static std::mutex mutex;
        static QSet<QString> tidied;
        const std::lock_guard lock(mutex);
        const QString key = parent + QLatin1Char('/') + prefix;
        const bool left = leftovers().take(parent, prefix);
        if (!tidied.contains(key) || left) {
            tidied.insert(key);
            tidyAbandoned(parent, prefix);
        }
    }
    try {
        return makeLocked(parent, prefix);
    } catch (const PlateError& error) {
        if (error.systemError() == 0)
            throw;
        // A missing temporary folder has no canonical path: the one asked
        // for is named instead.
        QString named = parent;
        if (named.isEmpty())
            named = qEnvironmentVariable("TMPDIR");
        if (named.isEmpty())
            named = QStringLiteral("/tmp");
        throw SystemError::failure(QStringLiteral("无法在临时文件夹 %1 中新建工作文件夹").arg(named),
                                   error.systemError());
    }
}

std::optional<WorkFolder> WorkFolder::open(const QString& parent, const QString& name) {
    if (!isPlainName(name))
        return std::nullopt;
    const int parentFolder = openParent(parent);
    if (parentFolder < 0)
        return std::nullopt;
    const int folder = openChildFolder(parentFolder, QFile::encodeName(name));
    if (folder < 0 || !isOwnFolder(folder)) {
        if (folder >= 0)
            ::close(folder);
        ::close(parentFolder);
        return std::nullopt;
    }
    return WorkFolder(parentFolder, folder, parent, name);
}

WorkFolder::Identity WorkFolder::identity() const {
    struct stat info;
    if (m_folder < 0 || ::fstat(m_folder, &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

std::optional<WorkFolder> WorkFolder::reopen(const QString& parent, const QString& name,
                                             const Identity& identity) {
    std::optional<WorkFolder> folder = open(parent, name);
    if (!folder || identity == Identity() || folder->identity() != identity)
        return std::nullopt;
    return folder;
}

std::optional<WorkFolder> WorkFolder::inside(const QString& relative) const {
    const int folder = openFolder(relative);
    if (folder < 0)
        return std::nullopt;
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const int parent = slash < 0 ? ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0) : openFolder(relative.left(slash));
    if (parent < 0) {
        ::close(folder);
        return std::nullopt;
    }
    return WorkFolder(parent, folder, slash < 0 ? path() : path() + QLatin1Char('/') + relative.left(slash),
                      relative.mid(slash + 1));
}

void WorkFolder::tidyAbandoned(const QString& parent, const QString& prefix) {
    const int parentFolder = openParent(parent);
    if (parentFolder < 0)
        return;
    const QStringList names = entriesOf(parentFolder).value_or(QStringList());
    ::close(parentFolder);
    const QByteArray mark(madeMark);
    for (const QString& name : names) {
        // A run killed before its folder was named leaves it under the name
        // it was made with, marked and locked all the same.
        if (!isMadeName(name, prefix))
            continue;
        std::optional<WorkFolder> left = open(parent, name);
        if (!left)
            continue;
        // Only this user could have written the mark into a folder that only
        // this user may write. A folder in use is locked by the process that
        // holds it.
        struct stat marked;
        if (isPrivateFolder(left->m_folder) &&
            ::fstatat(left->m_folder, mark.constData(), &marked, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(marked.st_mode) && marked.st_uid == ::geteuid() && left->tryLock()) {
            left->remove(QLatin1String(madeMark));
            continue;
        }
        // A removal whose last step failed, or a making that failed before
        // the mark, leaves an empty folder without it. Empty, it holds
        // nothing of anyone's: a rmdir takes nothing else, and fails should
        // anything come into it meanwhile.
        if (left->isEmpty() && left->tryLock() && left->isNamed())
            ::unlinkat(left->m_parent, QFile::encodeName(name).constData(), AT_REMOVEDIR);
    }
}

bool WorkFolder::modeHolds(const ModeChange& change) {
    if (!change.owned && !keepsNoOwners(change.fileSystem))
        return false;
    if (change.error == 0 && (change.mode & 07777) == change.wanted)
        return true;
    // Where the file system keeps modes, one it refused or did not take
    // leaves the folder or file open to others: not the program's own.
    if (!keepsNoModes(change.fileSystem))
        return false;
    return change.error == 0 || SystemError::changesNoMode(change.error);
}

bool WorkFolder::setMode(int descriptor, unsigned mode, bool ownerMatters) {
    struct stat info;
    struct statfs system;
    if (::fstat(descriptor, &info) != 0 || ::fstatfs(descriptor, &system) != 0)
        return false;
    ModeChange change{!ownerMatters || info.st_uid == ::geteuid(), long(system.f_type), 0, 0, mode};
    if (!change.owned && !keepsNoOwners(change.fileSystem)) {
        errno = EPERM;
        return false;
    }
    if (::fchmod(descriptor, mode_t(mode)) != 0)
        change.error = errno;
    if (::fstat(descriptor, &info) != 0)
        return false;
    change.mode = unsigned(info.st_mode & 07777);
    if (modeHolds(change))
        return true;
    errno = change.error != 0 ? change.error : EPERM;
    return false;
}

bool WorkFolder::tryLock() const {
    return m_folder >= 0 && ::flock(m_folder, LOCK_EX | LOCK_NB) == 0;
}

bool WorkFolder::isPlainPath(const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)))
        return false;
    for (const QStringView component : QStringView(relative).split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

int WorkFolder::openFolder(const QString& relative, bool make) const {
    if (m_folder < 0 || !isPlainPath(relative)) {
        errno = EINVAL;
        return -1;
    }
    int current = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    for (const QString& component : relative.split(QLatin1Char('/'))) {
        const QByteArray name = QFile::encodeName(component);
        int next = openChildFolder(current, name);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(current, name.constData(), 0700) == 0 || errno == EEXIST)
                next = openChildFolder(current, name);
        }
        const int error = errno;
        ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current;
}

int WorkFolder::openFile(const QString& relative, int flags, unsigned mode, bool makeFolders) const {
    if (m_folder < 0 || !isPlainPath(relative)) {
        errno = EINVAL;
        return -1;
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const int folder =
        slash < 0 ? ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0) : openFolder(relative.left(slash), makeFolders);
    if (folder < 0)
        return -1;
    const int file = ::openat(folder, QFile::encodeName(relative.mid(slash + 1)).constData(),
                              flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    const int error = errno;
    ::close(folder);
    errno = error;
    return file;
}

RegularFile WorkFolder::openRegular(const QString& relative) const {
    return RegularFile::adopt(openFile(relative, O_RDONLY | O_NONBLOCK));
}

std::optional<QByteArray> WorkFolder::read(const QString& relative, qint64 limit) const {
    const RegularFile file = openRegular(relative);
    const qint64 size = file.info().st_size;
    if (!file.isRegular() || size > limit)
        return std::nullopt;
    // One byte more than the size, so a file still growing shows itself.
    QByteArray content(qsizetype(size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        const ssize_t got = ::read(file.descriptor(), content.data() + done, size_t(content.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (done += got) == content.size())
            break;
    }
    if (done != size)
        return std::nullopt;
    content.truncate(done);
    return content;
}

void WorkFolder::write(const QString& relative, const QByteArray& bytes) const {
    Descriptor file(openFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0600, true));
    if (!file.valid() || !writeAll(file.fd, bytes) || !file.close())
        fail(errno);
}

void WorkFolder::makeFolder(const QString& relative) const {
    const int folder = openFolder(relative, true);
    if (folder < 0)
        fail(errno);
    ::close(folder);
}

bool WorkFolder::contains(const QString& relative) const {
    if (m_folder < 0 || !isPlainPath(relative))
        return false;
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const Descriptor folder(slash < 0 ? ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0)
                                      : openFolder(relative.left(slash)));
    struct stat info;
    if (folder.valid() && ::fstatat(folder.fd, QFile::encodeName(relative.mid(slash + 1)).constData(), &info,
                                    AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (SystemError::isGone(errno))
        return false;
    fail(errno);
}

bool WorkFolder::isEmpty() const {
    if (m_folder < 0)
        return false;
    const std::optional<QStringList> names = entriesOf(m_folder);
    return names && names->isEmpty();
}

bool WorkFolder::remove(const QString& last) {
    if (m_folder < 0)
        return false;
    const QByteArray keep = QFile::encodeName(last.isEmpty() ? m_mark : last);
    // A disk may fail one call for the moment: what is left is asked to go
    // once more before the folder is left behind.
    bool all = false;
    for (int attempt = 0; attempt < 2 && !all; ++attempt) {
        if (attempt > 0)
            notify("unremoved");
        all = removeContents(m_folder, keep);
        if (all && !keep.isEmpty() && ::unlinkat(m_folder, keep.constData(), 0) != 0 &&
            !SystemError::isGone(errno))
            all = false;
        // The name in the parent may meanwhile be someone else's folder;
        // only this one, now empty, goes.
        if (all)
            all = isNamed() && ::unlinkat(m_parent, QFile::encodeName(m_name).constData(), AT_REMOVEDIR) == 0;
    }
    if (!all && !m_mark.isEmpty() && isNamed())
        leftovers().note(m_parentPath, m_name);
    close();
    return all;
}

bool WorkFolder::isNamed() const {
    return m_folder >= 0 && names(m_parent, QFile::encodeName(m_name), m_folder);
}

bool WorkFolder::sync() const {
    return m_folder >= 0 && Durable::syncFolder(m_folder);
}

bool WorkFolder::syncParent() const {
    return m_parent >= 0 && Durable::syncFolder(m_parent);
}

bool WorkFolder::renameTo(const QString& name) {
    if (!isPlainName(name) || !isNamed()) {
        errno = m_folder < 0 || !isPlainName(name) ? EINVAL : ENOENT;
        return false;
    }
    if (::renameat(m_parent, QFile::encodeName(m_name).constData(), m_parent,
                   QFile::encodeName(name).constData()) != 0)
        return false;
    m_name = name;
    return true;
}

bool WorkFolder::exchangeWith(const QString& name, std::optional<WorkFolder>* previous) {
    if (!isPlainName(name) || !isNamed()) {
        errno = m_folder < 0 || !isPlainName(name) ? EINVAL : ENOENT;
        return false;
    }
    const QByteArray other = QFile::encodeName(name);
    struct stat before;
    const bool known = ::fstatat(m_parent, other.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    const QByteArray former = QFile::encodeName(m_name);
    if (renameWith(m_parent, former, m_parent, other, RENAME_EXCHANGE) != 0)
        return false;
    const QString formerName = std::exchange(m_name, name);
    if (!previous)
        return true;
    previous->reset();
    // Only the very entry that stood at `name` is handed back.
    const int folder = known && S_ISDIR(before.st_mode) ? openChildFolder(m_parent, former) : -1;
    struct stat opened;
    const bool same = folder >= 0 && isOwnFolder(folder) && ::fstat(folder, &opened) == 0 &&
                      opened.st_dev == before.st_dev && opened.st_ino == before.st_ino;
    const int parent = same ? ::fcntl(m_parent, F_DUPFD_CLOEXEC, 0) : -1;
    if (parent < 0) {
        if (folder >= 0)
            ::close(folder);
        return true;
    }
    previous->emplace(WorkFolder(parent, folder, m_parentPath, formerName));
    return true;
}

bool WorkFolder::exchangesFolders() const {
    if (m_folder < 0) {
        errno = EINVAL;
        return false;
    }
    const QByteArray first(".exchange-a");
    const QByteArray second(".exchange-b");
    int error = 0;
    if (::mkdirat(m_folder, first.constData(), 0700) != 0 ||
        ::mkdirat(m_folder, second.constData(), 0700) != 0)
        error = errno;
    else if (renameWith(m_folder, first, m_folder, second, RENAME_EXCHANGE) != 0)
        error = errno;
    ::unlinkat(m_folder, first.constData(), AT_REMOVEDIR);
    ::unlinkat(m_folder, second.constData(), AT_REMOVEDIR);
    errno = error;
    return error == 0;
}

void WorkFolder::setRenameFault(RenameFault fault) {
    renameFault() = std::move(fault);
}

WorkFolder::Removal::Removal(WorkFolder* folder, QString last, std::function<void(bool removed)> afterwards)
    : m_folder(folder)
    , m_last(std::move(last))
    , m_afterwards(std::move(afterwards)) {}

WorkFolder::Removal::~Removal() {
    if (!m_folder)
        return;
    const bool removed = m_folder->remove(m_last);
    if (m_afterwards)
        m_afterwards(removed);
}

void WorkFolder::setWatcher(Watcher watcher) {
    ::watcher() = std::move(watcher);
}

void WorkFolder::notify(const char* moment) const {
    if (const Watcher& watch = watcher())
        watch(path(), moment);
}
