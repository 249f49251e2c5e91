#include "composer/diskfault.h"

#include <atomic>
#include <mutex>

namespace DiskFault {

namespace {

std::mutex standInMutex;
Fault standIn;
// Whether one is set: the program's own calls never wait on the lock.
std::atomic<bool> standing{false};

} // namespace

void set(Fault fault) {
    const std::lock_guard lock(standInMutex);
    standIn = std::move(fault);
    standing.store(bool(standIn));
}

int at(Call call, const QString& path) {
    if (!standing.load())
        return 0;
    const std::lock_guard lock(standInMutex);
    return standIn ? standIn(call, path) : 0;
}

} // namespace DiskFault
