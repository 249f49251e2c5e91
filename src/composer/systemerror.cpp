#include "composer/systemerror.h"

#include <cerrno>
#include <cstring>

namespace SystemError {

namespace {

enum Trait : unsigned {
    Disconnected = 1u << 0,
    Full = 1u << 1,
    Unsupported = 1u << 2,
    NoFolderSync = 1u << 3,
};

// What an errno says, and why in words; an errno not listed is refused and
// said in the system's own text.
struct Known {
    int error;
    Meaning meaning;
    unsigned traits;
    const char* reason;
};

const char* const brokenDisk = "磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）";
const char* const gone = "磁盘已断开（U盘被拔出、它的驱动已停止，或网络位置不再应答）";
const char* const shareGone = "网络位置不再应答（网络已断开，或对方已关闭）";
const char* const interrupted = "操作被打断";
const char* const noPermission = "当前用户没有读写它的权限";
const char* const tooManyFiles = "同时打开的文件过多";
const char* const unsupported = "这个磁盘的文件系统不支持这项操作";

const Known known[] = {
    {ENOENT, Meaning::Gone, 0, "文件或文件夹不存在"},
    {ENOTDIR, Meaning::Gone, 0, "路径中有一项不是文件夹"},
    // A failing disk, a stick pulled, its driver ended (FUSE answers
    // ECONNABORTED to what was under way then, ENOTCONN to all after), a
    // card taken out, a share that stopped answering: the file may come
    // back.
    {EIO, Meaning::Passing, Disconnected, brokenDisk},
    {EREMOTEIO, Meaning::Passing, Disconnected, brokenDisk},
    {ENOTCONN, Meaning::Passing, Disconnected, gone},
    {ECONNABORTED, Meaning::Passing, Disconnected, gone},
    {ENODEV, Meaning::Passing, Disconnected, gone},
    {ENXIO, Meaning::Passing, Disconnected, gone},
    {ESHUTDOWN, Meaning::Passing, Disconnected, gone},
    {ESTALE, Meaning::Passing, Disconnected, gone},
    {ENOMEDIUM, Meaning::Passing, Disconnected, "读卡器或驱动器里没有磁盘（存储卡或光盘已取出）"},
    {EHOSTDOWN, Meaning::Passing, Disconnected, shareGone},
    {ENETUNREACH, Meaning::Passing, Disconnected, shareGone},
    {ECONNRESET, Meaning::Passing, Disconnected, shareGone},
    {ETIMEDOUT, Meaning::Passing, 0, "等待磁盘或网络位置超时"},
    {EACCES, Meaning::Passing, 0, noPermission},
    {EPERM, Meaning::Passing, 0, noPermission},
    {EINTR, Meaning::Passing, 0, interrupted},
    {EAGAIN, Meaning::Passing, 0, interrupted},
    {ENOMEM, Meaning::Passing, 0, "内存不足"},
    {EMFILE, Meaning::Passing, 0, tooManyFiles},
    {ENFILE, Meaning::Passing, 0, tooManyFiles},
    {EBUSY, Meaning::Passing, 0, "它正被其他程序使用"},
    {ENOSPC, Meaning::Refused, Full, "磁盘空间已满"},
    {EDQUOT, Meaning::Refused, Full, "已用完这个用户在磁盘上的配额"},
    {EFBIG, Meaning::Refused, 0, "文件超过了这个磁盘能存的最大大小"},
    {EROFS, Meaning::Refused, NoFolderSync, "磁盘是只读的"},
    {EISDIR, Meaning::Refused, 0, "这是一个文件夹，而不是文件"},
    {ELOOP, Meaning::Refused, 0, "路径中有符号链接"},
    {EEXIST, Meaning::Refused, 0, "同名的文件或文件夹已存在"},
    {ENOTEMPTY, Meaning::Refused, 0, "文件夹不是空的"},
    {ENAMETOOLONG, Meaning::Refused, 0, "文件名过长"},
    {EXDEV, Meaning::Refused, 0, "不在同一块磁盘上"},
    // A file system that cannot do what was asked (an exchange, a folder
    // sync): nothing is wrong with the file.
    {EINVAL, Meaning::Refused, Unsupported | NoFolderSync, nullptr},
    {ENOSYS, Meaning::Refused, Unsupported | NoFolderSync, unsupported},
    {EOPNOTSUPP, Meaning::Refused, Unsupported | NoFolderSync, unsupported},
#if ENOTSUP != EOPNOTSUPP
    {ENOTSUP, Meaning::Refused, Unsupported | NoFolderSync, unsupported},
#endif
};

const Known* find(int error) {
    for (const Known& entry : known) {
        if (entry.error == error)
            return &entry;
    }
    return nullptr;
}

unsigned traits(int error) {
    const Known* entry = find(error);
    return entry ? entry->traits : 0;
}

} // namespace

Meaning meaning(int error) {
    const Known* entry = find(error);
    return entry ? entry->meaning : Meaning::Refused;
}

bool isGone(int error) {
    return meaning(error) == Meaning::Gone;
}

bool isPassing(int error) {
    return meaning(error) == Meaning::Passing;
}

bool isDisconnected(int error) {
    return traits(error) & Disconnected;
}

bool isFull(int error) {
    return traits(error) & Full;
}

bool isUnsupported(int error) {
    return traits(error) & Unsupported;
}

bool takesNoFolderSync(int error) {
    return traits(error) & NoFolderSync;
}

QString reason(int error) {
    const Known* entry = find(error);
    if (entry && entry->reason)
        return QString::fromUtf8(entry->reason);
    return QStringLiteral("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

PlateError said(const QString& sentence, int error) {
    PlateError failure = isPassing(error) ? PlateError::passing(sentence) : PlateError(sentence);
    return failure.causedBy(error);
}

PlateError failure(const QString& what, int error) {
    return said(what + QStringLiteral("：") + reason(error) + QStringLiteral("。"), error);
}

PlateError reasonOnly(int error) {
    // Not passing: that is the caller's to tell, who knows what was read.
    return PlateError(reason(error)).causedBy(error).asReasonOnly();
}

PlateError inStep(const PlateError& thrown, const QString& what) {
    if (!thrown.isReasonOnly() || thrown.systemError() == 0)
        return thrown;
    return failure(what, thrown.systemError());
}

void raiseInStep(const PlateError& thrown, const QString& what) {
    if (!thrown.isReasonOnly() || thrown.systemError() == 0)
        thrown.raise();
    throw inStep(thrown, what);
}

} // namespace SystemError
