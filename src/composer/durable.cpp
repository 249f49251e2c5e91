#include "composer/durable.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Durable {

namespace {

Watcher& watcher() {
    static Watcher current;
    return current;
}

Refusal& refusal() {
    static Refusal current;
    return current;
}

// Tells the watcher; whether the sync may go on (errno set when not).
bool seen(Kind kind, int descriptor) {
    if (watcher())
        watcher()(kind, descriptor);
    if (refusal()) {
        if (const int error = refusal()(kind, descriptor)) {
            errno = error;
            return false;
        }
    }
    return true;
}

// A file system that keeps no folder to sync answers these; the sync is
// then all it can be.
bool cannotSyncFolders(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EROFS;
}

} // namespace

bool syncFile(int descriptor) {
    if (!seen(Kind::File, descriptor))
        return false;
    return ::fsync(descriptor) == 0;
}

bool syncFolder(int descriptor) {
    if (!seen(Kind::Folder, descriptor))
        return false;
    if (::fsync(descriptor) == 0)
        return true;
    return cannotSyncFolders(errno);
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
    if (!seen(Kind::FileSystem, descriptor))
        return false;
    return ::syncfs(descriptor) == 0;
}

void setWatcher(Watcher watcher) {
    Durable::watcher() = std::move(watcher);
}

void setRefusal(Refusal refusal) {
    Durable::refusal() = std::move(refusal);
}

} // namespace Durable
