#pragma once

#include "composer/diskfault.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class WorkFolder;

namespace FileHelpers {

// A failure thrown with the reason alone (SystemError::reasonOnly) is
// judged on the side of the call that failed: a look at a file, its open
// and its reads are reads, so only the system's "not there" and an answer
// about the entry itself tell of it; any other is passing.

// Data files are read and written by one rule for symbolic links: a link
// that leads (through any number of links) to a regular file stands for that
// file, so reads take its bytes and writes replace it, while the link stays;
// a link that leads nowhere or to anything else is refused by both.
//
// The file `path` stands for: `path` itself when it is no link, else the
// regular file the link leads to. Throws PlateError "<verb>：<path>
// 不是普通文件。" for a link that leads to no regular file, and the reason
// alone (SystemError::reasonOnly) when `path` could not be looked at.
QString linkedFile(const QString& path, const QString& verb);

// Writes the whole file atomically: readers see the old bytes or the new,
// never a part. The new bytes are written to a file beside it, checked on
// the disk and synced before they replace the old file in one rename; for a
// link, beside and in place of the file it leads to. Throws PlateError with
// the reason alone (SystemError::reasonOnly), for the caller to say the
// step, or "无法保存：<path> 不是普通文件。" for a link that leads to no
// regular file; the old file then stays as it was, also when it could not
// be looked at for the moment. Once the rename is made,
// the new file stays: a sync of its folder that fails then throws
// Durable::Unconfirmed.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The same for the file at `relative` in a work folder, reached through the
// folder; a link there is replaced, never followed.
void writeAtomically(const WorkFolder& folder, const QString& relative, const QByteArray& bytes);

// The largest data file read whole: far above any real one, and the cap a
// migration package puts on its documents, so whatever a package may carry
// can be read back.
inline constexpr qint64 readLimit = 512LL << 20;

// Reads a whole data file: `path` must be a regular file, or a link to one,
// of at most `limit` bytes. A FIFO, a device
// or a folder fails at once instead of blocking or reading without end.
// Throws PlateError with the reason alone (SystemError::reasonOnly), or
// naming the path for a file of another kind or size. Blocks on the disk:
// never on the main thread.
QByteArray readAll(const QString& path, qint64 limit = readLimit);
// The same of the regular file at `relative` in a work folder, no link
// followed; a file of another kind or size is named by `relative` alone, as
// the work folder's path says nothing to the operator.
QByteArray readAll(const WorkFolder& folder, const QString& relative, qint64 limit = readLimit);

// Lower-case hexadecimal SHA-256 of a file, read in pieces of 1 MiB.
QString sha256OfFile(const QString& path);
// The same of the regular file at `relative` in a work folder.
QString sha256OfFile(const WorkFolder& folder, const QString& relative);
QString sha256(const QByteArray& bytes);

// Creates `path` and any missing parents one component at a time, each new
// folder with the given mode (existing folders keep theirs).
void makeFolders(const QString& path, unsigned mode = 0700);

// The names of the entries directly inside a folder ("." and ".." left out),
// in the order the file system lists them. An entry whose name is no text in
// the file-name encoding is left out: no path made from its decoded name
// reaches it. Throws PlateError with the reason alone
// (SystemError::reasonOnly) when the folder cannot be read.
QStringList listFolder(const QString& path);

// Whether `path` itself (a symbolic link not followed) is a regular file.
bool isRegularFile(const QString& path);

// What is at `path`, looked at without following a link at its end. A
// file is missing only when the system says so (ENOENT, ENOTDIR); any other
// failure to look leaves it unknown, and nothing may be written over it or
// taken for gone while it is.
struct Presence {
    enum Answer {
        // Some entry is there (a dangling symbolic link too).
        There,
        // Nothing is there.
        Missing,
        // It could not be looked at; `error` says why.
        Unknown,
    };
    Answer answer = Unknown;
    int error = 0;
    // The entry's type and mode (st_mode) when it is there.
    unsigned mode = 0;

    bool there() const { return answer == There; }
    bool missing() const { return answer == Missing; }
    bool unknown() const { return answer == Unknown; }
};
Presence look(const QString& path);
// The same, answered as a question whose third answer is a failure: true
// when something is there, false when nothing is, and otherwise throws
// SystemError::failure(`what`, errno) as a failed read (passing unless the
// errno tells of the entry itself), where `what` says the step and names
// the file.
bool isThere(const QString& path, const QString& what);

// Stands in for a disk that fails under the looks at and whole reads of
// data files (look(), isThere(), readAll() of a path, the looks before
// writeAtomically() replaces a file, and each entry copyTree() looks at),
// and under every RegularFile::open: sees each call with the path it is
// about and returns the errno to fail it with, or 0 to let it be made.
// Empty in the program (see DiskFault).
using Call = DiskFault::Call;
using Fault = DiskFault::Fault;
void setFault(Fault fault);

// Copies one regular file to a new path, every write checked; throws
// PlateError with the reason alone (SystemError::reasonOnly), also when the
// destination exists, or for a source that is no regular file, and then
// leaves no copy behind.
// With `failed`, it is set to the file (source or destination) whose read or
// write failed.
void copyFile(const QString& source, const QString& destination, QString* failed = nullptr);
// The same into a work folder, at the new path `relative` there, its
// folders made as needed; a copy that fails is left to the folder's removal.
void copyFile(const QString& source, const WorkFolder& folder, const QString& relative,
              QString* failed = nullptr);

// Copies a file or a whole folder tree to a new path. Symbolic links are
// copied as links, never followed; an entry that listFolder leaves out stays
// where it is, uncopied. Throws PlateError with the reason alone
// (SystemError::reasonOnly), also when the source is missing.
void copyTree(const QString& source, const QString& destination);
// The same into a work folder, at the new path `relative` there, whose
// folders must exist.
void copyTree(const QString& source, const WorkFolder& folder, const QString& relative);

} // namespace FileHelpers
