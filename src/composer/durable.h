#pragma once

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

// Sees each sync before it is made, with the descriptor it is made on, so
// tests can tell what reached the disk and in which order. Empty in the
// program.
using Watcher = std::function<void(Kind kind, int descriptor)>;
void setWatcher(Watcher watcher);

// Fails the syncs a test chooses, as a failing disk would: asked before
// each sync (after the watcher), it returns the errno that sync then fails
// with, or 0 to let it be made. Empty in the program.
using Refusal = std::function<int(Kind kind, int descriptor)>;
void setRefusal(Refusal refusal);

} // namespace Durable
