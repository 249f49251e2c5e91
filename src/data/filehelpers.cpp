#include "data/filehelpers.h"

#include "composer/archive.h"
#include "composer/descriptor.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace FileHelpers {

namespace {

// The errno a test's stand-in fails `call` on `path` with, or 0.
int faultAt(Call call, const QString& path) {
    return DiskFault::at(call, path);
}

// The errno of a look at `path` that `stat` makes (0 when something is
// there), a test's stand-in for a failing disk asked first.
template <typename Stat> int lookedAt(const QString& path, const Stat& stat) {
    if (const int error = faultAt(Call::Look, path))
        return error;
    return stat() == 0 ? 0 : errno;
}

// The helpers know neither the step nor what the file is to the operator:
// their callers say both.
[[noreturn]] void throwSystemError(int error) {
    throw SystemError::reasonOnly(error);
}

// The same for a look, an open or a read that failed: passing unless the
// errno tells of the entry itself.
[[noreturn]] void throwUnread(int error) {
    throw SystemError::reasonOnly(error, SystemError::Side::Reading);
}

void writeFully(int fd, const char* data, qint64 size) {
    if (!writeAll(fd, QByteArrayView(data, size)))
        throwSystemError(errno);
}

// Reads the file back from its start and compares it with what was meant:
// a file system that accepted the writes but kept fewer bytes is caught here.
void confirmContent(int fd, const QByteArray& bytes) {
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throwSystemError(errno);
    if (info.st_size != bytes.size())
        throwSystemError(EIO);
    constexpr qint64 piece = 1 << 20;
    QByteArray buffer(std::min<qint64>(piece, std::max<qint64>(bytes.size(), 1)), Qt::Uninitialized);
    qint64 offset = 0;
    while (offset < bytes.size()) {
        const ssize_t got = ::pread(
            fd, buffer.data(), size_t(std::min<qint64>(buffer.size(), bytes.size() - offset)), off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno);
        }
        if (got == 0 || std::memcmp(buffer.constData(), bytes.constData() + offset, size_t(got)) != 0)
            throwSystemError(EIO);
        offset += got;
    }
}

// A name of fixed length: the file's own may already be as long as a name
// can be.
QByteArray temporarySibling() {
    return QByteArrayLiteral(".zarvo-save-") + QUuid::createUuid().toString(QUuid::Id128).left(12).toLatin1();
}

// The folder holding the entry at `relative` in a work folder, opened
// through it, and the entry's own name.
std::pair<int, QByteArray> placeIn(const WorkFolder& folder, const QString& relative) {
    if (!WorkFolder::isPlainPath(relative)) {
        errno = EINVAL;
        return {-1, {}};
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const int parent = slash < 0 ? ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0)
                                 : folder.openFolder(relative.left(slash));
    return {parent, QFile::encodeName(relative.mid(slash + 1))};
}

// writeAtomically() of the entry `name` in the folder `folder` holds, which
// the operator knows as `shown`.
void replaceIn(int folder, const QByteArray& name, const QByteArray& bytes, const QString& shown) {
    // Only a file the system says is not there is a new one: one that could
    // not be looked at for the moment is never written over.
    struct stat existing;
    const int looked =
        lookedAt(shown, [&] { return ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW); });
    if (looked != 0 && !SystemError::isGone(looked))
        throwSystemError(looked);
    const bool replacing = looked == 0;

    QByteArray temporary;
    Descriptor file;
    for (int attempt = 0; file.fd < 0; ++attempt) {
        temporary = temporarySibling();
        file.fd =
            ::openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.fd < 0 && (errno != EEXIST || attempt >= 8))
            throwSystemError(errno);
    }
    // Until the rename, the old file is untouched; every failure removes the
    // new one and leaves the old bytes where they were.
    struct Remover {
        int folder;
        const QByteArray* name;
        ~Remover() {
            if (name)
                ::unlinkat(folder, name->constData(), 0);
        }
    } remover{folder, &temporary};

    // A replaced file keeps its mode; a new one gets the usual mode less the
    // umask, as open() gave it.
    if (replacing && ::fchmod(file.fd, existing.st_mode & 07777) != 0)
        throwSystemError(errno);
    writeFully(file.fd, bytes.constData(), bytes.size());
    // The data must be on the disk before the name points at it: a crash
    // after the rename must not leave an empty file under the old name.
    if (!Durable::syncFile(file.fd))
        throwSystemError(errno);
    confirmContent(file.fd, bytes);
    if (!file.close())
        throwSystemError(errno);
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        throwSystemError(errno);
    remover.name = nullptr;

    // The rename itself reaches the disk with the folder. The old bytes are
    // gone by now: a failed sync leaves the new file in place and is told.
    Durable::confirmRenamed(folder, shown);
}

} // namespace

void writeAtomically(const QString& requested, const QByteArray& bytes) {
    // A symbolic link keeps pointing where it did: its target is replaced.
    const QFileInfo path(linkedFile(QFileInfo(requested).absoluteFilePath(), QStringLiteral("无法保存")));
    Descriptor folder{
        ::open(QFile::encodeName(path.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        throwSystemError(errno);
    replaceIn(folder.fd, QFile::encodeName(path.fileName()), bytes, path.absoluteFilePath());
}

void writeAtomically(const WorkFolder& work, const QString& relative, const QByteArray& bytes) {
    const auto [parent, name] = placeIn(work, relative);
    Descriptor folder{parent};
    if (folder.fd < 0)
        throwSystemError(errno);
    replaceIn(folder.fd, name, bytes, relative);
}

QString linkedFile(const QString& path, const QString& verb) {
    // What could not be looked at for the moment may be a link: a write in
    // its place would replace the link, a read would read past it.
    struct stat seen;
    if (const int looked =
            lookedAt(path, [&] { return ::lstat(QFile::encodeName(path).constData(), &seen); })) {
        if (SystemError::isGone(looked))
            return path;
        throwUnread(looked);
    }
    if (!S_ISLNK(seen.st_mode))
        return path;
    // Through every link in a chain; one that leads nowhere, round in a
    // circle or to anything but a regular file stands for no data file.
    const QString refused = QStringLiteral("%1：%2 不是普通文件。").arg(verb, path);
    return Archive::regularFilePath(path, refused, refused, refused);
}

namespace {

// The whole of the regular file `opened`, at most `limit` bytes.
// `path`, when given, is what a test's stand-in sees each read as.
QByteArray readOpened(const RegularFile& opened, qint64 limit, const std::function<PlateError()>& tooLarge,
                      const QString& path = QString()) {
    if (opened.info().st_size > limit)
        throw tooLarge();
    constexpr qint64 piece = 1 << 20;
    QByteArray bytes;
    // Room for the final read that finds the end, so the bytes are never
    // moved.
    bytes.reserve(qsizetype(std::min<qint64>(opened.info().st_size + piece, limit + 1)));
    // A file that grows while it is read is still stopped at the limit.
    for (;;) {
        const qsizetype had = bytes.size();
        if (had > limit)
            throw tooLarge();
        const qint64 room = std::min<qint64>(piece, limit + 1 - had);
        bytes.resize(had + qsizetype(room));
        ssize_t got = -1;
        if (const int error = path.isEmpty() ? 0 : faultAt(Call::Read, path))
            errno = error;
        else
            got = ::read(opened.descriptor(), bytes.data() + had, size_t(room));
        if (got < 0) {
            bytes.resize(had);
            if (errno == EINTR)
                continue;
            throwUnread(errno);
        }
        bytes.resize(had + got);
        if (got == 0)
            break;
    }
    return bytes;
}

} // namespace

QByteArray readAll(const QString& path, qint64 limit) {
    const auto otherKind = [&] {
        return PlateError(QStringLiteral("无法读取：%1 不是普通文件。").arg(path));
    };
    const QString target = linkedFile(path, QStringLiteral("无法读取"));
    const QByteArray native = QFile::encodeName(target);
    struct stat seen;
    if (const int error = lookedAt(path, [&] { return ::lstat(native.constData(), &seen); }))
        throwUnread(error);
    if (!S_ISREG(seen.st_mode))
        throw otherKind();
    // Whatever took the file's place since the check can neither hold the
    // open (a FIFO without a writer) nor lead elsewhere (a link); the opened
    // file itself decides.
    const RegularFile opened = RegularFile::open(target, false);
    if (opened.isOtherKind() || opened.error() == ELOOP)
        throw otherKind();
    if (!opened.isRegular())
        throwUnread(opened.error());
    return readOpened(
        opened, limit, [&] { return PlateError(QStringLiteral("无法读取：%1 超出大小上限。").arg(path)); },
        path);
}

QByteArray readAll(const WorkFolder& folder, const QString& relative, qint64 limit) {
    // A work folder's path names nothing the operator knows: the file is
    // named by its place in the work alone.
    const RegularFile opened = folder.openRegular(relative);
    if (opened.isOtherKind() || opened.error() == ELOOP)
        throw PlateError(QStringLiteral("无法读取 %1：它不是普通文件。").arg(relative));
    if (!opened.isRegular())
        throwUnread(opened.error());
    return readOpened(opened, limit, [&] {
        return PlateError(QStringLiteral("无法读取 %1：它超出大小上限。").arg(relative));
    });
}

namespace {

// The hash of what the descriptor `fd` holds (closed here), read in pieces.
QString sha256Of(int fd) {
    Descriptor file{fd};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 piece = 1 << 20;
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.data(), size_t(piece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwUnread(errno);
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString sha256OfFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwUnread(errno);
    return sha256Of(fd);
}

QString sha256OfFile(const WorkFolder& folder, const QString& relative) {
    RegularFile opened = folder.openRegular(relative);
    if (opened.isOtherKind())
        throw PlateError(QStringLiteral("无法读取 %1：它不是普通文件。").arg(relative));
    if (!opened.isRegular())
        throwUnread(opened.error());
    return sha256Of(opened.release());
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void makeFolders(const QString& path, unsigned mode) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat info;
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw PlateError(QStringLiteral("无法创建文件夹：%1 不是文件夹。").arg(current));
            continue;
        }
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
            throwSystemError(errno);
    }
}

QStringList listFolder(const QString& path) {
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throwUnread(errno);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        // A name whose bytes are no text in the file-name encoding (left by
        // another program) decodes to one that leads nowhere: it is left out
        // rather than handed on to fail every use of it.
        if (name != QLatin1String(".") && name != QLatin1String("..") &&
            QFile::encodeName(name) == entry->d_name)
            names << name;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throwUnread(error);
    return names;
}

bool isRegularFile(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

Presence look(const QString& path) {
    struct stat info;
    if (const int error = lookedAt(path, [&] { return ::lstat(QFile::encodeName(path).constData(), &info); }))
        return {SystemError::isGone(error) ? Presence::Missing : Presence::Unknown, error};
    return {Presence::There, 0, info.st_mode};
}

bool isThere(const QString& path, const QString& what) {
    const Presence presence = look(path);
    if (presence.unknown())
        throw SystemError::failure(what, presence.error, SystemError::Side::Reading);
    return presence.there();
}

void setFault(Fault fault) {
    DiskFault::set(std::move(fault));
}

namespace {

// Copies the regular file `source` into the new file that `create` opens
// (named `destination` in messages); `discard` takes away a copy that
// failed half-way.
void copyInto(const QString& source, const QString& destination, QString* failed,
              const std::function<int()>& create, const std::function<void()>& discard) {
    const auto failing = [failed](const QString& path) {
        if (failed)
            *failed = path;
    };
    failing(source);
    const RegularFile input = RegularFile::open(source);
    if (input.isOtherKind())
        throw PlateError(QStringLiteral("无法复制：%1 不是普通文件。").arg(source));
    if (!input.isRegular())
        throwUnread(input.error());
    const struct stat& info = input.info();
    failing(destination);
    Descriptor output{create()};
    if (output.fd < 0)
        throwSystemError(errno);
    // A copy that fails half-way must not stay behind looking whole.
    struct Remover {
        const std::function<void()>* discard;
        ~Remover() {
            if (discard && *discard)
                (*discard)();
        }
    } remover{&discard};

    constexpr qint64 piece = 1 << 20;
    QByteArray buffer(piece, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const ssize_t got = ::read(input.descriptor(), buffer.data(), size_t(piece));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failing(source);
            throwUnread(errno);
        }
        if (got == 0)
            break;
        writeFully(output.fd, buffer.constData(), got);
        copied += got;
    }
    struct stat written;
    if (::fstat(output.fd, &written) != 0)
        throwSystemError(errno);
    if (copied != info.st_size)
        failing(source);
    if (written.st_size != copied || copied != info.st_size)
        throwSystemError(EIO);
    // Where the mount decides modes (a USB stick), the copy has the mount's.
    if (!WorkFolder::setMode(output.fd, info.st_mode & 0777, false))
        throwSystemError(errno);
    if (!output.close())
        throwSystemError(errno);
    remover.discard = nullptr;
    if (failed)
        failed->clear();
}

} // namespace

void copyFile(const QString& source, const QString& destination, QString* failed) {
    const QByteArray target = QFile::encodeName(destination);
    copyInto(
        source, destination, failed,
        [&target] { return ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); },
        [&target] { ::unlink(target.constData()); });
}

void copyFile(const QString& source, const WorkFolder& folder, const QString& relative, QString* failed) {
    copyInto(source, folder.path() + QLatin1Char('/') + relative, failed,
             [&] { return folder.openFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0600, true); }, {});
}

namespace {

// Copies `source` to the new entry `name` in the folder `folder` holds
// (`shown` names it in messages), a folder with all it holds; links are
// copied as links, never followed.
void copyTreeInto(const QString& source, int folder, const QByteArray& name, const QString& shown) {
    const QByteArray native = QFile::encodeName(source);
    struct stat info;
    // An entry that cannot be looked at fails the copy: none is left out.
    if (const int error = lookedAt(source, [&] { return ::lstat(native.constData(), &info); }))
        throwUnread(error);
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(info.st_size > 0 ? info.st_size + 1 : PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), link.data(), link.size());
        if (length < 0)
            throwUnread(errno);
        link.truncate(length);
        if (::symlinkat(link.constData(), folder, name.constData()) != 0)
            throwSystemError(errno);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        copyInto(
            source, shown, nullptr,
            [&] {
                return ::openat(folder, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            },
            [&] { ::unlinkat(folder, name.constData(), 0); });
        return;
    }
    if (::mkdirat(folder, name.constData(), 0700) != 0)
        throwSystemError(errno);
    Descriptor inner{::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (inner.fd < 0)
        throwSystemError(errno);
    for (const QString& entry : listFolder(source))
        copyTreeInto(source + QLatin1Char('/') + entry, inner.fd, QFile::encodeName(entry),
                     shown + QLatin1Char('/') + entry);
}

} // namespace

void copyTree(const QString& source, const QString& destination) {
    const QFileInfo target(destination);
    Descriptor folder{
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        throwSystemError(errno);
    copyTreeInto(source, folder.fd, QFile::encodeName(target.fileName()), destination);
}

void copyTree(const QString& source, const WorkFolder& work, const QString& relative) {
    const auto [parent, name] = placeIn(work, relative);
    Descriptor folder{parent};
    if (folder.fd < 0)
        throwSystemError(errno);
    copyTreeInto(source, folder.fd, name, work.path() + QLatin1Char('/') + relative);
}

} // namespace FileHelpers
