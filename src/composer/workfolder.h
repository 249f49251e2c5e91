#pragma once

#include "composer/regularfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A folder the program makes for its own work (temporary reads, exports,
// restores), reached only as it was made. It is held open from its creation
// and every file in it is reached through that descriptor, one component at
// a time, with no symbolic link followed at any of them. A folder that lies
// in a place others may write (a shared temporary folder, a folder beside a
// chosen destination) can then be renamed aside or swapped for a link by
// someone else, and still nothing read from it or removed in it is anyone's
// but the program's: a swap makes the work fail, never read foreign bytes
// or empty a foreign folder.
//
// Closing it (destruction) leaves the folder on disk; remove() takes it away.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes the folder `name` (mode 0700) in the existing folder `parent` and
    // holds it. Throws PlateError with the reason alone
    // (SystemError::reasonOnly), also when `name` exists already; one naming
    // `parent` when the new folder's mode could not be asked for, or when
    // what stands at the new name is not a folder of this user that only it
    // may write (setMode); the folder made is then taken away again.
    static WorkFolder make(const QString& parent, const QString& name);

    // Makes a folder named `prefix` and a fresh random tail in `parent` that
    // stays locked (see tryLock) for as long as it is held, from before the
    // name appears, and that carries the mark `madeMark` from then on:
    // tidyAbandoned() then tells a folder in use from one a killed process
    // left, and either from anything else that comes to bear such a name.
    // Throws PlateError.
    static WorkFolder makeLocked(const QString& parent, const QString& prefix);
    // The empty file inside every folder makeLocked made.
    static constexpr char madeMark[] = ".zarvo-made";

    // make() inside the folder `parent` holds, reached through it.
    static WorkFolder make(const WorkFolder& parent, const QString& name);

    // makeLocked() in the temporary folder. The first call of the process
    // for a prefix (and temporary folder) first tidies what killed runs
    // left there, and so does the first one after a removal of such a
    // folder failed. Throws PlateError, whose message names the temporary
    // folder.
    static WorkFolder makeTemporary(const QString& prefix);

    // Opens an existing folder `name` in `parent` as it is now, to look at
    // or remove what an earlier run left: none when `name` is no folder (a
    // link to one included) or belongs to another user.
    static std::optional<WorkFolder> open(const QString& parent, const QString& name);

    // What tells this very folder from any other that may later stand at its
    // name, so that one let go (closed) can be found again.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    // A default identity when it is not held.
    Identity identity() const;
    // open() once more, but only when `name` still is the folder `identity`
    // tells.
    static std::optional<WorkFolder> reopen(const QString& parent, const QString& name,
                                            const Identity& identity);

    // The folder `relative` inside this one, held the same way (a tool then
    // works in it); none when it is missing, a link or no folder. Its path
    // is this folder's path joined with `relative`, for messages only.
    std::optional<WorkFolder> inside(const QString& relative) const;

    // Removes the folders `prefix`* in `parent` that makeLocked made and
    // whose process has ended, also those it ended before they were named:
    // those of this user that only this user may write (where the file
    // system keeps modes), that carry its mark and that nobody holds. A name
    // alone never tells: where others may rename folders, any folder of this
    // user can come to bear one. An empty folder of this user under such a
    // name that nobody holds goes too, by a rmdir that takes nothing else: a
    // removal or a making that failed part-way leaves one without the mark.
    // Only names as makeLocked gives them are looked at: the prefix and a
    // tail of its drawing, never another program's that merely starts so.
    static void tidyAbandoned(const QString& parent, const QString& prefix);

    // What asking for a mode (fchmod) came to, looked at again afterwards.
    struct ModeChange {
        // The owner is this user.
        bool owned = false;
        // The file system's kind, as fstatfs tells it (f_type).
        long fileSystem = 0;
        // The errno of the fchmod; 0 when it succeeded.
        int error = 0;
        // The permission bits read back afterwards.
        unsigned mode = 0;
        unsigned wanted = 0;
    };
    // Whether a folder or file just made may be used as the program's own
    // after the change. On a file system that keeps Unix owners and modes
    // it must be this user's and have the mode asked for. On one that keeps
    // none (FAT and exFAT, NTFS, FUSE, SMB shares: a USB stick, a network
    // share) the mount decides them: asking may fail as unsupported or be
    // ignored, and the work goes on as anywhere else; there the owner is
    // still this user's, except on FAT and exFAT, where every entry has the
    // owner the mount gives all.
    static bool modeHolds(const ModeChange& change);
    // Asks for `mode` on what `descriptor` holds and tells modeHolds() of the
    // outcome; with `ownerMatters` false any owner will do. Nothing is asked
    // of a folder or file of another user where owners count. Sets errno
    // when it returns false.
    static bool setMode(int descriptor, unsigned mode, bool ownerMatters = true);

    bool isValid() const { return m_folder >= 0; }
    int descriptor() const { return m_folder; }
    // The folder that held it when it was made, held since then: what the
    // work publishes by a name goes there, whatever its path leads to now.
    int parentDescriptor() const { return m_parent; }
    // Where the folder was made: for messages, never to reach it again.
    QString path() const { return m_parentPath + QLatin1Char('/') + m_name; }
    const QString& name() const { return m_name; }

    // Takes an exclusive lock on the folder without waiting; whether it got it.
    bool tryLock() const;

    // A relative path of plain components: not empty, not absolute, no
    // empty, "." or ".." component.
    static bool isPlainPath(const QString& relative);

    // Opens the file at `relative` with `flags` (O_CLOEXEC and O_NOFOLLOW are
    // added), its folders walked without following links; with `makeFolders`
    // missing ones are made with mode 0700. Returns the descriptor, for the
    // caller to close, or -1 with errno set (EINVAL for a path that is not
    // plain).
    int openFile(const QString& relative, int flags, unsigned mode = 0600, bool makeFolders = false) const;
    // Opens the folder at `relative` the same way; -1 with errno when it is
    // not one.
    int openFolder(const QString& relative, bool make = false) const;
    // Opens the file at `relative` for reading the same way, when it is a
    // regular file (see RegularFile).
    RegularFile openRegular(const QString& relative) const;

    // The whole regular file at `relative` when it has at most `limit` bytes;
    // none when it is missing, no regular file, a link, or larger.
    std::optional<QByteArray> read(const QString& relative, qint64 limit) const;
    // Writes a new file at `relative` (never an existing one), folders made
    // as needed; every write checked. Throws PlateError.
    void write(const QString& relative, const QByteArray& bytes) const;
    // Makes the folder `relative` and any missing folders above it (0700).
    // Throws PlateError.
    void makeFolder(const QString& relative) const;
    // Whether anything (a link too) is at `relative`: nothing only when the
    // system says so; a look that fails otherwise throws the reason alone
    // (SystemError::reasonOnly) for the caller to say.
    bool contains(const QString& relative) const;
    // Whether the folder holds nothing at all; false when it cannot be read.
    bool isEmpty() const;

    // Syncs the folder itself, which carries the names made or renamed in
    // it; and the folder that holds it, which carries its own name once it
    // was made, renamed or exchanged. Each returns whether the sync took
    // (Durable::syncFolder), errno set when not.
    bool sync() const;
    bool syncParent() const;

    // Whether its name in the parent still is this folder.
    bool isNamed() const;
    // Renames the folder to `name` in the same parent, when its name there
    // still is this folder. Whether it was renamed; errno is set when not.
    bool renameTo(const QString& name);
    // Exchanges the folder with the entry `name` beside it in one step, when
    // its own name still is this folder; from then on it is named `name`.
    // Whether they were exchanged; errno is set when not. With `previous`,
    // what stood at `name` comes back held from the folder's former name
    // when it is a folder of this user, and stays none otherwise.
    bool exchangeWith(const QString& name, std::optional<WorkFolder>* previous = nullptr);
    // Whether the file system it lies on exchanges two folders in one step
    // (exchangeWith): tried on two empty folders made inside it for that
    // and removed again. exFAT and FAT, also through FUSE, cannot. Sets
    // errno when not.
    // An errno of exchangeWith() or exchangesFolders() that says the file
    // system cannot exchange at all, rather than that this one failed, is
    // one SystemError::isUnsupported() tells.
    bool exchangesFolders() const;

    // Stands in for a file system that refuses some renames: sees the flags
    // of each renameat2 the work folders make and returns the errno to fail
    // it with, or 0. Empty in the program.
    using RenameFault = std::function<int(unsigned flags)>;
    static void setRenameFault(RenameFault fault);

    // Removes everything in the folder, links as links, then `last` (when
    // given; by default the mark of a folder makeLocked made) once all else
    // went, then the folder itself, when its name in
    // the parent still is this folder. What a first try leaves is tried
    // once more. Whether all of it went: on a failure part-way `last`
    // stays, so what is left still carries it, and a folder makeLocked made
    // is tidied by the next makeTemporary() in its parent. The folder is
    // released either way.
    bool remove(const QString& last = QString());

    // Removes a folder (through remove(), with `last`) on every way out of
    // the scope it lives in, unless kept; `afterwards` learns whether all
    // of it went. A null folder is left to nobody.
    class Removal {
    public:
        explicit Removal(WorkFolder* folder, QString last = QString(),
                         std::function<void(bool removed)> afterwards = {});
        ~Removal();
        Removal(const Removal&) = delete;
        Removal& operator=(const Removal&) = delete;
        // From now on the folder stays.
        void keep() { m_folder = nullptr; }

    private:
        WorkFolder* m_folder;
        QString m_last;
        std::function<void(bool removed)> m_afterwards;
    };

    // Called with the folder's path at named moments of its work ("made",
    // "ran" once a tool has run in it, "unremoved" when a removal left some
    // of it and is tried again), so tests can act as another user would
    // between two steps. Empty in the program.
    using Watcher = std::function<void(const QString& path, const char* moment)>;
    static void setWatcher(Watcher watcher);
    void notify(const char* moment) const;

private:
    WorkFolder(int parent, int folder, QString parentPath, QString name);
    // make() without the "made" moment, in the folder the descriptor
    // `parent` holds (taken over, closed on failure); its failures name the
    // folder `shown`.
    static WorkFolder create(int parent, const QString& parentPath, const QString& name,
                             const QString& shown);
    void close();

    int m_parent = -1;
    int m_folder = -1;
    QString m_parentPath;
    QString m_name;
    // The mark that goes last on a removal, for a folder makeLocked made.
    QString m_mark;
};
