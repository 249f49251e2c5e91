#pragma once

#include "composer/platerror.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Every test works inside its own temporary folder; nothing touches the
// real user's data.
namespace TestSupport {

// A reply type for requests whose answer a test does not look at.
struct AnyReply {
    static AnyReply fromJson(const QJsonValue&) { return {}; }
};
inline QString makeTempRoot(QTemporaryDir& dir) {
    return dir.path();
}

// The message of the PlateError that `call` throws, or `onSuccess` when it
// throws nothing; tests compare it with the exact sentence the operator sees.
inline QString failure(const std::function<void()>& call, const QString& onSuccess = QString()) {
    try {
        call();
    } catch (const PlateError& error) {
        return error.message();
    }
    return onSuccess;
}

// Runs `call` in a forked child whose files may not grow past `limit` bytes
// (the kernel refuses the write with EFBIG, as a full disk refuses it with
// ENOSPC) and returns the message of the PlateError it threw there, or
// `onSuccess` when it threw nothing. The child runs only this thread: `call`
// must not wait on other threads.
QString failureWithFileSizeLimit(qint64 limit, const std::function<void()>& call,
                                 const QString& onSuccess = QStringLiteral("succeeded"));

// Makes the entry at `path` impossible to remove until unpin() (a file made
// immutable for root, whom permissions do not stop; otherwise its folder
// made read-only), as a removal meets an entry it may not take. Whether it
// could.
bool pin(const QString& path);
void unpin(const QString& path);

// What someone who may write a work folder's parent does to it: renames the
// folder `work` to `aside` and puts a folder of their files in its place, a
// link to the folder `elsewhere` when that is given, else a new folder at
// the very name; `fill` writes their files into it. Returns that folder.
QString swapFolder(const QString& work, const QString& aside, const QString& elsewhere,
                   const std::function<void(const QString& folder)>& fill);

// The path of what the open descriptor holds, as the process sees it now:
// what a sync watcher was shown.
QString descriptorPath(int descriptor);

// Marks the existing folder `folder` as work in progress, the way the
// program marks its own work folders.
void markUnfinished(const QString& folder);

// Points the temporary folder (TMPDIR) at a fresh folder of its own while it
// lives, so a test sees what work leaves there, and then points it back.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder();
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

    const QString& path() const { return m_path; }
    // A path beside the temporary folder, on the same volume, for the
    // test's other files.
    QString besides(const QString& name) const { return m_root.filePath(name); }
    // Everything in the temporary folder, hidden entries too, by name.
    QStringList entries() const;

private:
    QTemporaryDir m_root;
    QString m_path;
    std::optional<QByteArray> m_previous;
};

// While it lives, the thread that made it and the threads that thread
// starts meet file permissions as an operator does, root included: root's
// overrides of them are off (threads started before keep theirs). A folder
// or file a test makes unreadable with chmod then is unreadable there too.
class PermissionsHold {
public:
    PermissionsHold();
    ~PermissionsHold();
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    bool m_dropped = false;
};

// While it lives, archives are listed and read by a stand-in for unzip that
// runs the shell commands `script` when its first argument is `option`
// ("-Z" for a listing, "-p" for an entry's bytes) and is the system's unzip
// otherwise; "$@" holds the arguments, and "$0.once" names a folder free
// for a script to make once. With `readError`, every read that reads a
// slice through to confirm unzip's verdict fails with that errno.
class FailingUnzip {
public:
    FailingUnzip(const QString& option, const QString& script, int readError = 0);
    ~FailingUnzip();
    FailingUnzip(const FailingUnzip&) = delete;
    FailingUnzip& operator=(const FailingUnzip&) = delete;

    // How many reads the reading through made, failed or not.
    int reads() const;

private:
    QTemporaryDir m_folder;
    std::shared_ptr<std::atomic<int>> m_reads;
};

// How far this process's peak resident memory has grown since the object was
// made. Making it hands freed memory back to the system first, so that what
// a call allocates shows, however much earlier work had freed.
class PeakMemory {
public:
    PeakMemory();
    qint64 growth() const; // bytes
    static qint64 peak();  // bytes, since the last reset

private:
    qint64 m_start = 0;
};
} // namespace TestSupport
