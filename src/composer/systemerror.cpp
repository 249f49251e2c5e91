#include "composer/systemerror.h"

#include <cerrno>
#include <cstring>

namespace SystemError {

QString reason(int error) {
    switch (error) {
    case EIO:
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

PlateError failure(const QString& what, int error) {
    const QString sentence = what + QStringLiteral("：") + reason(error) + QStringLiteral("。");
    PlateError failure = isPassingError(error) ? PlateError::passing(sentence) : PlateError(sentence);
    return failure.causedBy(error);
}

PlateError reasonOnly(int error) {
    // Not passing: that is the caller's to tell, who knows what was read.
    return PlateError(reason(error)).causedBy(error);
}

namespace {

// The errno whose system text (strerror) `text` is, for a failure thrown by
// code that passed that text on; 0 when it is none.
int errorOfSystemText(const QString& text) {
    if (text.isEmpty())
        return 0;
    for (int error = 1; error < 134; ++error) {
        if (text == QString::fromLocal8Bit(std::strerror(error)))
            return error;
    }
    return 0;
}

} // namespace

PlateError inStep(const PlateError& thrown, const QString& what) {
    int error = thrown.systemError();
    if (error != 0 && thrown.message() != reason(error))
        return thrown;
    if (error == 0)
        error = errorOfSystemText(thrown.message());
    return error != 0 ? failure(what, error) : thrown;
}

void raiseInStep(const PlateError& thrown, const QString& what) {
    const PlateError said = inStep(thrown, what);
    if (said.message() == thrown.message() && said.systemError() == thrown.systemError())
        thrown.raise();
    throw said;
}

} // namespace SystemError
