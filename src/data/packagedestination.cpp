#include "data/packagedestination.h"

#include "composer/json.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "data/packageparts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace WorkPackage {

QString sizeText(qint64 bytes, bool roundDown) {
    const auto shown = [&](qint64 step, int decimals, const char* unit) {
        qint64 steps = std::max<qint64>(bytes, 0) / step;
        if (!roundDown && bytes % step > 0)
            ++steps;
        qint64 scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        const QString whole = QString::number(steps / scale);
        if (decimals == 0)
            return QStringLiteral("%1 %2").arg(whole, QLatin1String(unit));
        return QStringLiteral("%1.%2 %3")
            .arg(whole, QStringLiteral("%1").arg(steps % scale, decimals, 10, QLatin1Char('0')),
                 QLatin1String(unit));
    };
    if (bytes < 1'000'000)
        return shown(1'000, 0, "KB");
    if (bytes < 1'000'000'000)
        return shown(100'000, 1, "MB");
    return shown(10'000'000, 2, "GB");
}

// What went wrong at the destination, said in the operator's terms: the
// system's own words alone ("No space left on device", "Transport endpoint
// is not connected") would not say where, nor what to do.
// FUSE answers ECONNABORTED to what was under way when its driver ended,
// and ENOTCONN to everything after.

PlateError lostDestination(const QString& folder) {
    return PlateError(QStringLiteral("导出位置 %1 已断开或无法读写（U盘被拔出、它的驱动已停止或它已损坏），"
                                     "迁移包没有保存。请重新接好之后再导出。")
                          .arg(folder));
}

PlateError tooLargeForFat(const QString& folder) {
    return PlateError(
        QStringLiteral("导出位置 %1 存不下 4 GB 或更大的文件（FAT 格式的U盘就是这样），"
                       "迁移包没有保存。请改用 exFAT 或 NTFS 格式的U盘，或先保存到电脑的磁盘上。")
            .arg(folder));
}

PlateError Destination::restoreFailure(const QString& why) const {
    return PlateError(
        QStringLiteral("恢复「恢复前」副本 %1 时无法整理它的资料：%2当前资料没有改动。").arg(restoring, why));
}

PlateError Destination::failure(int error) const {
    if (!restoring.isEmpty()) {
        const QString what = QStringLiteral("恢复「恢复前」副本 %1 时无法整理它的资料").arg(restoring);
        return SystemError::said(
            SystemError::failure(what, error).message() + QStringLiteral("当前资料没有改动。"), error);
    }
    if (SystemError::isDisconnected(error))
        return lostDestination(folder);
    if (error == EFBIG)
        return tooLargeForFat(folder);
    if (SystemError::isFull(error))
        return PlateError(QStringLiteral("导出位置 %1 的剩余空间不足，放不下约 %2 的迁移包，迁移包没有保存。")
                              .arg(folder, sizeText(needed)) +
                          (replacing
                               ? QStringLiteral("那里已有的同名迁移包“%1”会一直保留到新的迁移包完整写好，"
                                                "所以两者要同时放得下。请换一个空间足够的位置，"
                                                "或先把旧的迁移包移走、腾出空间之后再导出。")
                                     .arg(name)
                               : QStringLiteral("请换一个空间足够的位置，或先腾出空间之后再导出。")));
    return SystemError::failure(QStringLiteral("迁移包没有保存，无法写入导出位置 %1").arg(folder), error);
}

PlateError Destination::writeFailure(int error) const {
    // FAT through FUSE refuses the write that would take a file past its
    // limit as not permitted.
    if (fat && error == EPERM)
        return tooLargeForFat(folder);
    return failure(error);
}

PlateError Destination::nameRefused() const {
    if (!restoring.isEmpty())
        return failure(EINVAL);
    return PlateError(QStringLiteral("导出位置 %1 的文件系统（例如 FAT 格式的U盘）存不下文件名“%2”，"
                                     "迁移包没有保存。请改用较短的、只含英文字母和数字的文件名"
                                     "（例如 zarvo-data.zarvo）之后再导出。")
                          .arg(folder, name));
}

// A failure whose errno is gone (a tool's, one thrown as text): the
// destination, reached through the folder `descriptor` holds, is asked
// again whether it is still there.
PlateError Destination::failureAt(int descriptor, PlateError otherwise) const {
    struct stat info;
    struct statvfs system;
    if ((::fstat(descriptor, &info) != 0 || ::fstatvfs(descriptor, &system) != 0) &&
        SystemError::isDisconnected(errno))
        return restoring.isEmpty() ? lostDestination(folder) : failure(errno);
    return restoring.isEmpty() ? otherwise : restoreFailure(otherwise.message());
}
// The same, reached by the path `at`.
PlateError Destination::failureAt(const QString& at, PlateError otherwise) const {
    struct stat info;
    struct statvfs system;
    const QByteArray path = QFile::encodeName(at);
    if ((::stat(path.constData(), &info) != 0 || ::statvfs(path.constData(), &system) != 0) &&
        SystemError::isDisconnected(errno))
        return restoring.isEmpty() ? lostDestination(folder) : failure(errno);
    return restoring.isEmpty() ? otherwise : restoreFailure(otherwise.message());
}

qint64 freeOf(const struct statvfs& disk) {
    if (disk.f_blocks == 0)
        return std::numeric_limits<qint64>::max();
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

qint64 roundedUp(qint64 bytes, qint64 unit) {
    return (bytes + unit - 1) / unit * unit;
}

qint64 unitOf(const struct statvfs& disk) {
    return std::max<qint64>({qint64(disk.f_frsize), qint64(disk.f_bsize), 1});
}

qint64 allocationUnit(const QString& folder) {
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return 128 << 10;
    return unitOf(disk);
}

qint64 manifestSize(const std::map<QString, QString>& livePaths) {
    Manifest manifest{QString::fromLatin1(formatName), formatVersion, {}};
    for (const auto& [member, path] : livePaths)
        manifest.files[member] = QString(64, QLatin1Char('0'));
    return Json::encodeDocument(manifest, QJsonDocument::Compact).size();
}

qint64 freeSpace(const QString& folder) {
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        throw SystemError::failure(QStringLiteral("无法查看 %1 的剩余空间").arg(folder), errno);
    return freeOf(info);
}

qint64 packageSize(const std::map<QString, QString>& livePaths) {
    struct Entry {
        qint64 name = 0;
        // None for a folder.
        std::optional<qint64> size;
    };
    std::vector<Entry> entries;
    std::set<QString> folders{QStringLiteral("slices")};
    for (const auto& [member, path] : livePaths) {
        entries.push_back({member.toUtf8().size(), QFileInfo(path).size()});
        if (const qsizetype slash = member.indexOf(QLatin1Char('/')); slash > 0)
            folders.insert(member.left(slash));
    }
    entries.push_back({manifestMember.toUtf8().size(), manifestSize(livePaths)});
    for (const QString& folder : folders)
        entries.push_back({folder.toUtf8().size() + 1, std::nullopt});

    // zip -0 stores each member as it is. Writing to a pipe, it puts before
    // each a local header of 30 bytes with the name and two extra fields
    // (times, 13 bytes; owner, 15), after a file's bytes a data descriptor
    // of 16, and in the central directory an entry of 46 bytes with the name
    // and the extra fields again (9 and 15); the archive ends with 22 bytes.
    constexpr qint64 local = 30 + 13 + 15, descriptor = 16, central = 46 + 9 + 15, end = 22;
    // Past 4 GiB zip writes zip64 records: a large member gets a field of 20
    // bytes in either header and a descriptor 8 bytes longer, one that
    // starts past 4 GiB a field of 12 in its central entry, and the archive
    // two end records of 56 and 20. Which member starts where depends on the
    // order zip finds them in, so from 2 GiB on they are all counted.
    constexpr qint64 large = qint64(1) << 31;
    qint64 content = 0;
    for (const Entry& entry : entries)
        content += local + central + 2 * entry.name + (entry.size ? *entry.size + descriptor : 0);
    qint64 total = content + end;
    for (const Entry& entry : entries) {
        if (entry.size && *entry.size >= large)
            total += 20 + 8 + 20;
        if (content >= large)
            total += 12;
    }
    if (content >= large || entries.size() >= 0xffff)
        total += 56 + 20;
    return total;
}

qint64 packageRoom(const std::map<QString, QString>& livePaths, qint64 unit) {
    unit = std::max<qint64>(unit, 1);
    return roundedUp(packageSize(livePaths), unit) + unit;
}

std::function<bool(const QString& folder)>& fatSeam() {
    static std::function<bool(const QString& folder)> seam;
    return seam;
}

namespace {

// The file system type the mount table gives the mount of the device
// `device`: FUSE tells only itself through statfs, the table its driver.
QString mountedType(dev_t device) {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // Read whole: the table tells no size, so no end before it is read.
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "<id> <parent> <major:minor> <root> <mount point> <options>
        // [<optional fields>] - <type> <source> <super options>"
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields.at(2) != wanted)
            continue;
        const qsizetype separator = fields.indexOf("-");
        if (separator >= 0 && separator + 1 < fields.size())
            return QString::fromUtf8(fields.at(separator + 1));
    }
    return QString();
}

} // namespace

bool onFat(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct statfs system;
    if (::statfs(path.constData(), &system) != 0)
        return false;
    if (system.f_type == MSDOS_SUPER_MAGIC)
        return true;
    if (system.f_type != FUSE_SUPER_MAGIC)
        return false;
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return false;
    // FAT through FUSE (fusefat, and drivers named after the kernel's);
    // never exFAT, which holds large files.
    static const QStringList fatDrivers{QStringLiteral("fuse.fusefat"), QStringLiteral("fuse.vfat"),
                                        QStringLiteral("fuse.fat"), QStringLiteral("fuse.msdos")};
    return fatDrivers.contains(mountedType(info.st_dev));
}

void setFatSeam(std::function<bool(const QString& folder)> seam) {
    fatSeam() = std::move(seam);
}

WorkFolder makeBeside(const Destination& destination, const QString& name) {
    try {
        WorkFolder made = WorkFolder::make(destination.folder, name);
        WorkFolder::Removal removal(&made, marker);
        made.write(marker, QByteArray());
        removal.keep();
        return made;
    } catch (const PlateError& error) {
        // The failure's own errno: the removal of what was made has called
        // the system since, and errno tells of that.
        const int cause = error.systemError();
        // Where every entry shows as another user's (a FAT or exFAT stick
        // mounted without giving it to this user), the folder made there is
        // not this user's either, and is refused as such.
        struct stat folder;
        if (::stat(QFile::encodeName(destination.folder).constData(), &folder) == 0 &&
            folder.st_uid != ::geteuid())
            throw PlateError(QStringLiteral("导出位置 %1 不能以当前用户的身份写入：那里的文件和文件夹"
                                            "都属于另一个用户（例如挂载时没有交给当前用户的U盘），"
                                            "迁移包没有保存。请把它重新挂载给当前用户（例如拔下后重新插入），"
                                            "或换一个位置之后再导出。")
                                 .arg(destination.folder));
        // The work folder's own message would name it: the destination's
        // says where, in the operator's terms.
        throw destination.failureAt(
            destination.folder,
            cause != 0
                ? destination.failure(cause)
                : PlateError(
                      QStringLiteral("迁移包没有保存，无法写入导出位置 %1。").arg(destination.folder)));
    }
}

// FAT through FUSE refuses names beyond ASCII with EPERM, others
// with EINVAL or EILSEQ: only when a plain name is taken is the name the
// cause.
int openPackage(const WorkFolder& work, const Destination& destination) {
    const int file = work.openFile(destination.name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file >= 0)
        return file;
    const int error = errno;
    if (error == ENAMETOOLONG)
        throw destination.nameRefused();
    if (SystemError::mayRefuseName(error)) {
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

} // namespace WorkPackage
