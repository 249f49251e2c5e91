#include "composer/durable.h"

#include "composer/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Durable {

namespace {

Watcher& watcher() {
    static Watcher current;
    return current;
}

Fault& fault() {
    static Fault current;
    return current;
}

// Whether the sync may be made; errno is set when a fault stands in for the
// disk's answer.
bool seen(Kind kind, int descriptor) {
    if (watcher())
        watcher()(kind, descriptor);
    if (fault()) {
        if (const int error = fault()(kind, descriptor)) {
            errno = error;
            return false;
        }
    }
    return true;
}

const QString checkAgain = QStringLiteral("先不要拔出U盘或关机，检查这块磁盘之后再保存一次。");

} // namespace

bool syncFile(int descriptor) {
    return seen(Kind::File, descriptor) && ::fsync(descriptor) == 0;
}

bool syncFolder(int descriptor) {
    if (!seen(Kind::Folder, descriptor))
        return false;
    if (::fsync(descriptor) == 0)
        return true;
    // A folder held only to reach what is in it (O_PATH) takes no sync of
    // its own: it is opened for reading, through the descriptor, to be synced.
    if (errno == EBADF) {
        const int readable = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable < 0)
            return false;
        const bool synced = ::fsync(readable) == 0 || SystemError::takesNoFolderSync(errno);
        const int error = errno;
        ::close(readable);
        errno = error;
        return synced;
    }
    return SystemError::takesNoFolderSync(errno);
}

bool syncFolder(const char* path) {
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = syncFolder(descriptor);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

bool syncFileSystem(int descriptor) {
    return seen(Kind::FileSystem, descriptor) && ::syncfs(descriptor) == 0;
}

void confirmRenamed(int descriptor, const QString& what) {
    if (syncFolder(descriptor))
        return;
    const int error = errno;
    const QString sentence =
        SystemError::failure(what + QStringLiteral(" 已换成新写入的内容，但磁盘没有确认它已保存"), error)
            .message() +
        checkAgain;
    throw Unconfirmed(SystemError::said(sentence, error));
}

bool isUnconfirmed(const std::exception_ptr& failure) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Unconfirmed&) {
        return true;
    } catch (...) {
        return false;
    }
}

void setWatcher(Watcher watcher) {
    Durable::watcher() = std::move(watcher);
}

void setFault(Fault fault) {
    Durable::fault() = std::move(fault);
}

} // namespace Durable
