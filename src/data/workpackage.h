#pragma once

#include "data/accountfiles.h"
#include "data/packageparts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

// The migration package: all live data of one account in one ".zarvo" file,
// a zip archive of stored (uncompressed) members with a manifest of their
// SHA-256 digests.
//
//   manifest.json                 format, version, digest of every other member
//   catalog.json                  Library/index.json
//   slices/<ENTRY UUID>.3mf       Library/Files/<ENTRY UUID>/<filename>
//   products.json, queue.json, history.json    when present
//   outputs/<BATCH UUID>.3mf      for every archived batch record
//
// A restore unpacks and checks everything in a work folder inside the account
// folder before it exchanges that folder with "Current" in one step; the
// previous data is set aside as "恢复前-<UUID>" and never deleted.
namespace WorkPackage {

// Member path -> file inside `folder` (a folder laid out like the live
// data), checking the library index on the way. The manifest is not a member,
// nor the catalogue of a folder without a library index: that library is an
// empty one, and the package gets an empty catalogue.
std::map<QString, QString> members(const QString& folder);

// The points a package's export passes, in order: every member gathered
// (linked, or copied) into the work folder on the computer's own disk; the
// archive built beside the destination and tested.
enum class ExportStep { Copied, Packed };

// Packs `folder` into the file `destination`, with mode 0600. The members
// are gathered in a work folder beside `folder` (the account folder), as
// links to the live files where the file system allows, so that the
// account's disk needs room only for the manifest and for copies of what
// cannot be linked, which is checked before anything is written there; and
// only the archive is written beside the destination, into a work folder of
// its own there, then moved onto the destination in one step once its bytes
// are on the disk; the destination's folder is synced after. So a stick
// needs room for the package alone: one with less free room than the
// package takes (`freeSpace` of its folder; tests stand in for a stick) is
// refused before anything is written there. Both work folders are marked as
// unfinished while they exist; with `account`, the account folder notes the
// one beside the destination too, so that the account's next opening
// removes it should the process end first. `reached` is called at each step
// (tests end the process there).
void exportFolder(const QString& folder, const QString& destination, const AccountFiles* account = nullptr,
                  const std::function<void(ExportStep)>& reached = {});
void exportFolder(const QString& folder, const QString& destination, const AccountFiles* account,
                  const std::function<void(ExportStep)>& reached,
                  const std::function<qint64(const QString& folder)>& freeSpace);
// The same into the new file `name` inside the work folder `into`, reached
// through it; the package's own work folders are made in there too. The
// package is a restore's work, read once: it is not synced, and its failures
// name the folder `folder` (a set-aside copy) and say the live data is
// unchanged.
void exportFolder(const QString& folder, const WorkFolder& into, const QString& name,
                  const std::function<void(ExportStep)>& reached = {});

// Checks the package completely, then makes it the account's live data:
// the unpacked tree is on the disk before it is exchanged with "Current",
// and the account folder is synced after the exchange, and again after the
// previous data is named "恢复前-…". Where the first sync fails, the previous
// data is put back; where that cannot be, or the second sync fails, the
// package's data stays live and Durable::Unconfirmed is thrown: callers read
// the account's data again from the disk.
// Before anything is unpacked, the archive's directory is read once: a name
// listed twice, a member declared larger than its cap, or members that
// together need more than the free space of the account's file system are
// refused; a member that grows past its declared size is stopped. Live data
// that is no folder of the account folder itself ("Current" a link to data
// kept elsewhere, or a mount point) is refused before anything is made, and
// an account folder on a file system that cannot exchange two folders in
// one step before anything is unpacked.
void restore(const QString& package, const AccountFiles& account);
// The points a restore passes, in order: the manifest unpacked into the work
// folder; everything unpacked and checked; the work folder exchanged with
// "Current"; the previous data named.
enum class RestoreStep { Unpacking, Checked, Exchanged, SetAside };

// The same, with the free bytes of the file system holding a folder given
// by `freeSpace` (tests stand in for a nearly full disk), and `reached`
// called at each step (tests end the process there).
void restore(const QString& package, const AccountFiles& account,
             const std::function<qint64(const QString& folder)>& freeSpace,
             const std::function<void(RestoreStep)>& reached = {});
// The same with the package `name` inside the work folder `folder`, which
// the tools read it in.
void restore(const WorkFolder& folder, const QString& name, const AccountFiles& account,
             const std::function<qint64(const QString& folder)>& freeSpace,
             const std::function<void(RestoreStep)>& reached = {});

// Where a transfer of the account's data is, for tests that end the process
// at one of these points.
struct Steps {
    std::function<void(ExportStep)> exported;
    std::function<void(RestoreStep)> restored;
};

// Runs one tool to its end: environment exactly LANG and PATH, standard input
// and error on the null device, in a session of its own. With `output`, the
// standard output is streamed into that file and may not exceed `limit`
// bytes; without, it is discarded. A non-zero exit status fails.
void run(const QString& tool, const QStringList& arguments, const QString& workingFolder,
         const std::optional<QString>& output, qint64 limit);
// The same, failing with `overLimit` when the output passes `limit`.
void run(const QString& tool, const QStringList& arguments, const QString& workingFolder,
         const std::optional<QString>& output, qint64 limit, const QString& overLimit);

} // namespace WorkPackage
