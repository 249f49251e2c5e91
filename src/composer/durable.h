#pragma once

#include "composer/platerror.h"

#include <exception>
#include <functional>

// What is published by a name (a saved file, a package, a restored tree)
// must be on the disk before the name points at it, and the name itself
// must reach the disk with the folder that holds it: a stick pulled right
// after "saved", or a power cut, then finds the old state or the new, never
// a name over empty or partial files. Every such sync goes through here.
namespace Durable {

enum class Kind {
    // fsync of one file's bytes.
    File,
    // fsync of a folder, which carries the names made or renamed in it.
    Folder,
    // syncfs: everything written on the file system the descriptor lies on,
    // one call for a whole batch of files.
    FileSystem,
};

// Each returns whether the sync took; errno is set when not. A folder whose
// file system cannot sync folders (EINVAL, ENOTSUP and their kin) counts as
// synced: there the names reach the disk with the data, or not at all, and
// nothing more can be asked.
bool syncFile(int descriptor);
bool syncFolder(int descriptor);
bool syncFileSystem(int descriptor);
// syncFolder() of the folder at `path`, opened for the sync alone.
bool syncFolder(const char* path);

// Once a rename has put a new file where an older one was, the older bytes
// are gone and the new ones are all there is: nothing removes them
// afterwards, whatever fails next. A sync of the folder that fails after
// the rename is told as such: the new file is there, but the disk did not
// confirm it, so the operator checks the disk and saves once more. The
// older state is put back only where it is still held whole (a restore's
// exchange, which keeps the previous data under another name until it is
// set aside; carried older data, which was copied, never moved).
//
// The failure of that sync. A store that keeps in memory what it wrote
// keeps the new state on this failure too, so that memory and disk agree.
class Unconfirmed : public PlateError {
public:
    explicit Unconfirmed(const PlateError& said)
        : PlateError(said) {}
    void raise() const override { throw *this; }
    Unconfirmed* clone() const override { return new Unconfirmed(*this); }
};

// Syncs the folder `descriptor` holds, in which a rename has just put the
// new `what` (the file as the operator knows it, e.g. "迁移包
// /media/…/换盘工作台资料.zarvo"). Throws Unconfirmed when the sync fails.
void confirmRenamed(int descriptor, const QString& what);

// Whether a task failed with Unconfirmed: what it wrote stands on the disk.
bool isUnconfirmed(const std::exception_ptr& failure);

// Sees each sync before it is made, with the descriptor it is made on, so
// tests can tell what reached the disk and in which order. Empty in the
// program.
using Watcher = std::function<void(Kind kind, int descriptor)>;
void setWatcher(Watcher watcher);

// Stands in for a disk that fails: sees each sync after the watcher and
// returns the errno to fail it with, or 0 to let it be made. Empty in the
// program.
using Fault = std::function<int(Kind kind, int descriptor)>;
void setFault(Fault fault);

} // namespace Durable
