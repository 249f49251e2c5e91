#pragma once

#include "composer/workfolder.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccountLease;

// Where one account's data lives under a data root. A plain value: building
// it or asking for a path touches nothing on disk.
//
//   <base>/Accounts/<key>            home: the account folder
//   <base>/Accounts/<key>/.open      the lock file (AccountLease)
//   <base>/Accounts/<key>/Current    current: the live data
//   .../Current/Library              library: the slice library
struct AccountFiles {
    QString base; // the data root this value was made with
    QString user; // the user name exactly as typed at sign-in

    explicit AccountFiles(QString user, QString base = defaultBase());

    // 64 lower-case hexadecimal digits: SHA-256 of the UTF-8 lower-cased user
    // name, so names differing only in letter case share one folder.
    QString key() const;
    QString home() const;
    QString current() const;
    QString library() const;
    QString lockFile() const;

    // A new path in `home` for live data set aside by a package restore:
    // "恢复前-" and a new UUID.
    QString setAsidePath() const;

    // The empty file that marks a folder as work in progress, never data (a
    // restore's work folder, the staging of the older data, a package's
    // work folder, a library entry being imported): one left behind by an
    // interrupted run is removed by the next opening.
    static constexpr char unfinishedMarker[] = ".unfinished";
    // The folder `name` in `parent`, opened, when it can only be work left
    // behind: named by a UUID, a folder of this user (not a link), and
    // marked or, surely unmarked, holding nothing at all. What a removal
    // then takes is the folder that was looked at.
    static std::optional<WorkFolder> openLeftover(const QString& parent, const QString& name);

    // Notes in `home` that the marked work folder `work`, made outside the
    // account folder (a package's work beside its destination), is in use:
    // should the process end before the work does, the next `prepare` removes
    // that folder. Returns the note, a marked folder of its own, to be
    // removed (marker last) once the work folder is gone.
    WorkFolder noteWorkElsewhere(const QString& work) const;

    // Runs a piece of work away from the caller's thread.
    using Background = std::function<void(std::function<void()> work)>;
    // One thread of its own for the whole process, one piece after the other.
    static Background background();

    // Makes the account folder ready when the account's window opens and
    // returns the held lease: creates the folder (0700), takes the lock, puts
    // right what an interrupted restore or copy left in the folder and,
    // when there is no live data yet, fills "Current" once from the older
    // single-user data under the data root. `owner` marks the account that
    // inherits the whole older slice library; the others get only the slices
    // their older production file links. On failure nothing of "Current" or
    // the staging folder remains and the lock is free again. Removing what
    // an interrupted run left, which may be large, is handed to `later`:
    // preparing does not wait for it.
    std::shared_ptr<AccountLease> prepare(bool owner, const Background& later = background()) const;

    // The platform's per-user data folder joined with "Zarvo"; computed once.
    static QString defaultBase();

    // Lower-case hexadecimal SHA-256 of a file's bytes, read in 1 MiB pieces.
    static QString digest(const QString& path);

    static QString keyFor(const QString& user);
};

// The cross-process lock of one account's data: an exclusive flock on the
// account's ".open" file, held for exactly as long as this object lives.
class AccountLease {
public:
    // Throws PlateError when the file cannot be opened or another lease (in
    // this or another process) holds the lock.
    explicit AccountLease(const QString& lockFile);
    ~AccountLease();

    AccountLease(const AccountLease&) = delete;
    AccountLease& operator=(const AccountLease&) = delete;

    int handle() const { return m_handle; }

private:
    int m_handle = -1;
};
