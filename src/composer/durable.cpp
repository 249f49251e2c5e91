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

void seen(Kind kind, int descriptor) {
    if (watcher())
        watcher()(kind, descriptor);
}

// A file system that keeps no folder to sync answers these; the sync is
// then all it can be.
bool cannotSyncFolders(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EROFS;
}

} // namespace

bool syncFile(int descriptor) {
    seen(Kind::File, descriptor);
    return ::fsync(descriptor) == 0;
}

bool syncFolder(int descriptor) {
    seen(Kind::Folder, descriptor);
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
    seen(Kind::FileSystem, descriptor);
    return ::syncfs(descriptor) == 0;
}

void setWatcher(Watcher watcher) {
    Durable::watcher() = std::move(watcher);
}

} // namespace Durable
