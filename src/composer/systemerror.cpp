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

struct Judgement {
    Meaning meaning = Meaning::Refused;
    unsigned traits = 0;
};

Judgement judge(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {Meaning::Gone};
    // A failing disk, a stick pulled, its driver ended, a card taken out, a
    // share that stopped answering: the file may come back.
    case EIO:
    case ENOTCONN:
    case ECONNABORTED:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
    case ENOMEDIUM:
    case EHOSTDOWN:
    case EREMOTEIO:
    case ENETUNREACH:
    case ECONNRESET:
        return {Meaning::Passing, Disconnected};
    case EACCES:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EBUSY:
    case ETIMEDOUT:
    case ESTALE:
        return {Meaning::Passing};
    case ENOSPC:
    case EDQUOT:
        return {Meaning::Refused, Full};
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return {Meaning::Refused, Unsupported | NoFolderSync};
    case EROFS:
        return {Meaning::Refused, NoFolderSync};
    default:
        return {};
    }
}

} // namespace

Meaning meaning(int error) {
    return judge(error).meaning;
}

bool isGone(int error) {
    return meaning(error) == Meaning::Gone;
}

bool isPassing(int error) {
    return meaning(error) == Meaning::Passing;
}

bool isDisconnected(int error) {
    return judge(error).traits & Disconnected;
}

bool isFull(int error) {
    return judge(error).traits & Full;
}

bool isUnsupported(int error) {
    return judge(error).traits & Unsupported;
}

bool takesNoFolderSync(int error) {
    return judge(error).traits & NoFolderSync;
}

QString reason(int error) {
    switch (error) {
    case EIO:
    case EREMOTEIO:
        return QStringLiteral("磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）");
    case ENOSPC:
        return QStringLiteral("磁盘空间已满");
    case EDQUOT:
        return QStringLiteral("已用完这个用户在磁盘上的配额");
    case EFBIG:
        return QStringLiteral("文件超过了这个磁盘能存的最大大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("当前用户没有读写它的权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，而不是文件");
    case ELOOP:
        return QStringLiteral("路径中有符号链接");
    case EEXIST:
        return QStringLiteral("同名的文件或文件夹已存在");
    case ENOTEMPTY:
        return QStringLiteral("文件夹不是空的");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case EXDEV:
        return QStringLiteral("不在同一块磁盘上");
    case EBUSY:
        return QStringLiteral("它正被其他程序使用");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同时打开的文件过多");
    case ETIMEDOUT:
        return QStringLiteral("等待磁盘或网络位置超时");
    case ENOMEDIUM:
        return QStringLiteral("读卡器或驱动器里没有磁盘（存储卡或光盘已取出）");
    case EHOSTDOWN:
    case ENETUNREACH:
    case ECONNRESET:
        return QStringLiteral("网络位置不再应答（网络已断开，或对方已关闭）");
    case ENOTCONN:
    case ECONNABORTED:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
    case ESTALE:
        return QStringLiteral("磁盘已断开（U盘被拔出、它的驱动已停止，或网络位置不再应答）");
    case EINTR:
    case EAGAIN:
        return QStringLiteral("操作被打断");
    default:
        return QStringLiteral("系统错误 %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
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
