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
    // An answer about the entry itself: a folder or a link where a file
    // must be. Refused on a read too.
    AboutTheEntry = 1u << 4,
    TooLarge = 1u << 5,
    Denied = 1u << 6,
    NoModes = 1u << 7,
    NameRefused = 1u << 8,
    NameMaybeRefused = 1u << 9,
};

// What an errno says when a write fails, its traits, and why in words; an
// errno not listed is refused on a write and said in the system's own text.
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
    {EACCES, Meaning::Passing, Denied, noPermission},
    // FAT through FUSE answers EPERM to a name beyond ASCII, and to a
    // change of mode, which it keeps none of.
    {EPERM, Meaning::Passing, Denied | NameMaybeRefused | NoModes, noPermission},
    {EINTR, Meaning::Passing, 0, interrupted},
    {EAGAIN, Meaning::Passing, 0, interrupted},
    {ENOMEM, Meaning::Passing, 0, "内存不足"},
    {EMFILE, Meaning::Passing, 0, tooManyFiles},
    {ENFILE, Meaning::Passing, 0, tooManyFiles},
    {EBUSY, Meaning::Passing, 0, "它正被其他程序使用"},
    {ENOSPC, Meaning::Refused, Full, "磁盘空间已满"},
    {EDQUOT, Meaning::Refused, Full, "已用完这个用户在磁盘上的配额"},
    {EFBIG, Meaning::Refused, TooLarge, "文件超过了这个磁盘能存的最大大小"},
    {EROFS, Meaning::Refused, NoFolderSync, "磁盘是只读的"},
    {EISDIR, Meaning::Refused, AboutTheEntry, "这是一个文件夹，而不是文件"},
    // A link where a file must be, for an open that follows none.
    {ELOOP, Meaning::Refused, AboutTheEntry, "路径中有符号链接"},
    {EEXIST, Meaning::Refused, 0, "同名的文件或文件夹已存在"},
    {ENOTEMPTY, Meaning::Refused, 0, "文件夹不是空的"},
    {ENAMETOOLONG, Meaning::Refused, NameRefused, "文件名过长"},
    // A file system that cannot store a name's characters: FAT answers
    // EINVAL, others EILSEQ.
    {EILSEQ, Meaning::Refused, NameRefused, nullptr},
    {EXDEV, Meaning::Refused, 0, "不在同一块磁盘上"},
    // A file system that cannot do what was asked (an exchange, a folder
    // sync, a change of mode, a name it cannot store): nothing is wrong
    // with the file.
    {EINVAL, Meaning::Refused, Unsupported | NoFolderSync | NameRefused, nullptr},
    {ENOSYS, Meaning::Refused, Unsupported | NoFolderSync | NoModes, unsupported},
    {EOPNOTSUPP, Meaning::Refused, Unsupported | NoFolderSync | NoModes, unsupported},
#if ENOTSUP != EOPNOTSUPP
    {ENOTSUP, Meaning::Refused, Unsupported | NoFolderSync | NoModes, unsupported},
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

Meaning meaning(int error, Side side) {
    const Known* entry = find(error);
    if (side == Side::Writing)
        return entry ? entry->meaning : Meaning::Refused;
    if (entry && entry->meaning == Meaning::Gone)
        return Meaning::Gone;
    if (entry && (entry->traits & AboutTheEntry))
        return Meaning::Refused;
    return Meaning::Passing;
}

bool isGone(int error) {
    return meaning(error, Side::Writing) == Meaning::Gone;
}

bool isPassing(int error, Side side) {
    return meaning(error, side) == Meaning::Passing;
}

bool isDisconnected(int error) {
    return traits(error) & Disconnected;
}

bool isFull(int error) {
    return traits(error) & Full;
}

bool refusesMoreBytes(int error) {
    return traits(error) & (Full | TooLarge);
}

bool isDenied(int error) {
    return traits(error) & Denied;
}

bool isUnsupported(int error) {
    return traits(error) & Unsupported;
}

bool takesNoFolderSync(int error) {
    return traits(error) & NoFolderSync;
}

bool changesNoMode(int error) {
    return traits(error) & NoModes;
}

bool refusesName(int error) {
    return traits(error) & NameRefused;
}

bool mayRefuseName(int error) {
    return traits(error) & (NameRefused | NameMaybeRefused);
}

QString reason(int error) {
    const Known* entry = find(error);
    if (entry && entry->reason)
        return QString::fromUtf8(entry->reason);
    return QStringLiteral("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

PlateError said(const QString& sentence, int error, Side side) {
    PlateError failure = isPassing(error, side) ? PlateError::passing(sentence) : PlateError(sentence);
    return failure.causedBy(error);
}

PlateError failure(const QString& what, int error, Side side) {
    return said(what + QStringLiteral("：") + reason(error) + QStringLiteral("。"), error, side);
}

PlateError reasonOnly(int error, Side side) {
    return said(reason(error), error, side).asReasonOnly();
}

PlateError inStep(const PlateError& thrown, const QString& what) {
    if (!thrown.isReasonOnly() || thrown.systemError() == 0)
        return thrown;
    // Passing or not as the helper judged it: it knew which side its call
    // was on.
    const QString sentence = what + QStringLiteral("：") + thrown.message() + QStringLiteral("。");
    PlateError said = thrown.isPassing() ? PlateError::passing(sentence) : PlateError(sentence);
    return said.causedBy(thrown.systemError());
}

void raiseInStep(const PlateError& thrown, const QString& what) {
    if (!thrown.isReasonOnly() || thrown.systemError() == 0)
        thrown.raise();
    throw inStep(thrown, what);
}

} // namespace SystemError
