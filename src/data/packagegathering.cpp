#include "data/packagegathering.h"

#include "composer/descriptor.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "data/packagedestination.h"
#include "data/packageparts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace WorkPackage {

PlateError Gathering::failure(int error) const {
    return SystemError::failure(QStringLiteral("无法在账号资料所在的磁盘（%1）上准备迁移包").arg(home),
                                error);
}

PlateError Gathering::copyFailure(const QString& live, int error) const {
    return SystemError::failure(
        QStringLiteral("无法在账号资料所在的磁盘（%1）上暂存 %2 的副本").arg(home, live), error);
}

PlateError Gathering::tooFull(qint64 needed, qint64 free) const {
    return PlateError(QStringLiteral("账号资料所在的磁盘（%1）剩余空间不足：保存迁移包时要在那里暂存约 %2，"
                                     "那里只剩 %3，迁移包没有保存。请先在这块磁盘上腾出空间，再保存迁移包。")
                          .arg(home, sizeText(needed), sizeText(free, true)));
}

void Gathering::checkRoom(const struct statvfs& disk,
                          const std::function<qint64(qint64 unit)>& needed) const {
    const qint64 wanted = needed(unitOf(disk));
    const qint64 free = freeOf(disk);
    if (wanted > free)
        throw tooFull(wanted, free);
}

namespace {

PlateError readFailure(const QString& live, int error) {
    return SystemError::failure(QStringLiteral("无法读取 %1").arg(live), error, SystemError::Side::Reading);
}

// The room that gathering these members takes on the account's disk when
// every one of them is linked: the folders, their entries and the manifest.
qint64 linkedRoom(const std::map<QString, QString>& livePaths, qint64 unit) {
    std::set<QString> folders{QStringLiteral("slices")};
    qint64 entries = 0;
    for (const auto& [member, path] : livePaths) {
        entries += 12 + member.toUtf8().size();
        if (const qsizetype slash = member.indexOf(QLatin1Char('/')); slash > 0)
            folders.insert(member.left(slash));
    }
    // The work folder, its tree and the tree's folders.
    const qint64 made = qint64(2 + folders.size()) * unit;
    return made + roundedUp(entries, unit) + roundedUp(manifestSize(livePaths), unit);
}

} // namespace

void checkGatherRoom(const std::map<QString, QString>& livePaths, const QString& home) {
    const WorkFolder none;
    const Gathering at{none, home};
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(home).constData(), &disk) != 0)
        throw at.failure(errno);
    at.checkRoom(disk, [&livePaths](qint64 unit) { return linkedRoom(livePaths, unit); });
}

WorkFolder gatherFolder(const QString& home) {
    const WorkFolder none;
    const Gathering at{none, home};
    try {
        WorkFolder gather = temporary(home);
        WorkFolder::Removal removal(&gather, marker);
        gather.write(marker, QByteArray());
        removal.keep();
        return gather;
    } catch (const PlateError& error) {
        // The work folder's failures carry their errno; one without (a
        // folder that is not this user's) is one this user may not use.
        throw at.failure(error.systemError() != 0 ? error.systemError() : EACCES);
    }
}

namespace {

// Links the live file into the gathered tree at `relative`: its bytes are
// not copied, and no link is followed. The live files are replaced by a
// rename, never written in place, so the link holds the bytes as they were
// when it was made, whatever the live data becomes meanwhile; nothing is
// asked of the linked file, whose mode is the live file's. Whether it was
// linked: a file system without links, another disk, a file with too many
// links or one that protected links refuse leaves the copy to the caller,
// as does a live file that is no regular file.
bool linkMember(const QString& live, const Gathering& at, const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const Descriptor folder{at.folder.openFolder(relative.left(slash), true)};
    if (folder.fd < 0)
        throw at.failure(errno);
    const QByteArray name = QFile::encodeName(relative.mid(slash + 1));
    if (::linkat(AT_FDCWD, QFile::encodeName(live).constData(), folder.fd, name.constData(), 0) != 0) {
        if (SystemError::isFull(errno))
            throw at.failure(errno);
        return false;
    }
    // zip would follow a symbolic link when it reads the tree.
    struct stat info;
    if (::fstatat(folder.fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        return true;
    ::unlinkat(folder.fd, name.constData(), 0);
    return false;
}

// Reads `input` to its end for its digest, writing it into `output` too when
// that is open, and keeping its bytes in `kept` when given (at most `cap`).
QString passThrough(int input, int output, QByteArray* kept, qint64 cap,
                    const std::function<PlateError(int)>& readFailed,
                    const std::function<PlateError(int)>& writeFailed) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw readFailed(errno);
        if (got == 0)
            break;
        QByteArrayView piece(buffer.constData(), got);
        hash.addData(piece);
        if (kept) {
            if (kept->size() + got > cap)
                throw PlateError(overCapacity);
            kept->append(piece);
        }
        if (output >= 0 && !writeAll(output, piece))
            throw writeFailed(errno);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Copies the live file to `relative` in the gathered tree, for a member that
// could not be linked; its digest.
QString copyMember(const QString& live, const Gathering& at, const QString& relative, QByteArray* kept,
                   qint64 cap) {
    const RegularFile input = RegularFile::open(live);
    if (input.isOtherKind())
        throw PlateError(QStringLiteral("无法读取 %1：它不是普通文件。").arg(live));
    if (!input.isRegular())
        throw readFailure(live, input.error());
    Descriptor output{at.folder.openFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0600, true)};
    if (output.fd < 0)
        throw at.copyFailure(live, errno);
    const auto readFailed = [&live](int error) { return readFailure(live, error); };
    const auto writeFailed = [&at, &live](int error) { return at.copyFailure(live, error); };
    const QString digest = passThrough(input.descriptor(), output.fd, kept, cap, readFailed, writeFailed);
    struct stat written;
    if (::fstat(output.fd, &written) != 0)
        throw writeFailed(errno);
    if (written.st_size != input.info().st_size)
        throw readFailed(EIO);
    if (::fchmod(output.fd, input.info().st_mode & 0777) != 0 || !output.close())
        throw writeFailed(errno);
    return digest;
}

} // namespace

Gathered gatherMembers(const std::map<QString, QString>& livePaths, const Gathering& at,
                       const QString& tree) {
    std::set<QString> linked;
    for (const auto& [member, live] : livePaths) {
        if (linkMember(live, at, tree + member))
            linked.insert(member);
    }
    struct statvfs disk;
    if (::fstatvfs(at.folder.descriptor(), &disk) != 0)
        throw at.failure(errno);
    at.checkRoom(disk, [&](qint64 unit) {
        qint64 needed = roundedUp(manifestSize(livePaths), unit);
        for (const auto& [member, live] : livePaths) {
            if (!linked.count(member))
                needed += roundedUp(QFileInfo(live).size(), unit);
        }
        return needed;
    });

    Gathered gathered;
    const std::set<QString> checked{catalogMember, QStringLiteral("queue.json")};
    for (const auto& [member, live] : livePaths) {
        const std::optional<qint64> cap = capOf(member);
        QByteArray* kept = checked.count(member) ? &gathered.documents[member] : nullptr;
        const QString relative = tree + member;
        if (!linked.count(member)) {
            gathered.manifest.files[member] = copyMember(live, at, relative, kept, cap.value_or(fileCap));
            continue;
        }
        const RegularFile input = at.folder.openRegular(relative);
        if (!input.isRegular())
            throw readFailure(live, input.error() ? input.error() : EIO);
        gathered.manifest.files[member] =
            passThrough(input.descriptor(), -1, kept, cap.value_or(fileCap),
                        [&live](int error) { return readFailure(live, error); }, {});
    }
    return gathered;
}

void writeManifest(const Gathering& at, const QString& relative, const QByteArray& bytes) {
    Descriptor file(at.folder.openFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!file.valid() || !writeAll(file.fd, bytes) || !file.close())
        throw at.failure(errno);
}

void checkCaps(const std::map<QString, QString>& livePaths) {
    for (const auto& [member, path] : livePaths) {
        const std::optional<qint64> cap = capOf(member);
        if (cap && QFileInfo(path).size() > *cap)
            throw PlateError(overCapacity);
    }
}

} // namespace WorkPackage
