#pragma once

#include "composer/platerror.h"

#include <QString>

#include <functional>
#include <map>

class WorkFolder;
struct statvfs;

// Where a migration package is saved: the room it takes there and on the
// account's disk, whether the file system there can hold it (FAT), the
// package's file and work folder there, and what failures there say.
namespace WorkPackage {

// The free bytes an unprivileged process may write on the file system that
// holds `folder`; throws PlateError with the reason alone
// (SystemError::reasonOnly).
qint64 freeSpace(const QString& folder);

// The bytes of the package of the members `livePaths` (member -> its file):
// zip's bytes for every member, folder and the end of the archive, never
// fewer than zip writes and at most a few dozen more.
qint64 packageSize(const std::map<QString, QString>& livePaths);
// The room that package takes where the file system allocates `unit` bytes
// at a time: its bytes in whole units, and one unit more for the work
// folder it is written in.
qint64 packageRoom(const std::map<QString, QString>& livePaths, qint64 unit);
// Whether `folder` lies on FAT (vfat or msdos, also FAT through FUSE such
// as fusefat), which holds no file of 4 GiB or more: a package that large
// (packageSize(), the members with zip's own bytes) is refused there before
// anything is written, and a write there refused at that limit is said to
// be FAT's.
bool onFat(const QString& folder);
// Stands in for onFat() when a package is saved (tests: a FAT stick on a
// machine that mounts none). Empty in the program.
void setFatSeam(std::function<bool(const QString& folder)> seam);

// A size as disks are sold and file managers show it: in decimal units.
// A need is rounded up and a free room down, so that a need larger than the
// room never reads as no larger than it.
QString sizeText(qint64 bytes, bool roundDown = false);

// The free bytes statvfs tells of. A file system that tells no size at all
// (FAT through fusefat counts no blocks) does not say its room: nothing is
// refused beforehand there, and a full one fails the write.
qint64 freeOf(const struct statvfs& disk);
qint64 roundedUp(qint64 bytes, qint64 unit);
// The bytes a file system allocates at a time, as statvfs tells it.
qint64 unitOf(const struct statvfs& disk);
qint64 allocationUnit(const QString& folder);
// The manifest of these members: its digests all have the same length.
qint64 manifestSize(const std::map<QString, QString>& livePaths);

// FAT keeps a file's size in 32 bits: it holds no file of 4 GiB or more.
inline constexpr qint64 fatFileLimit = 4LL << 30;
// What stands in for onFat() (setFatSeam); empty in the program.
std::function<bool(const QString& folder)>& fatSeam();

PlateError lostDestination(const QString& folder);
PlateError tooLargeForFat(const QString& folder);

// The folder the package goes to, and the failures of writing there.
struct Destination {
    QString folder;
    QString name;
    // About what the package takes there.
    qint64 needed = 0;
    // The set-aside copy ("恢复前-…") whose data this package carries to be
    // restored; empty for a package the operator saves. The package is then
    // the restore's work: its failures are no export's, and its folder is no
    // stick the operator knows.
    QString restoring;
    // An older file of the package's name is there: it stays until the new
    // one is whole, and takes its room until then.
    bool replacing = false;
    // It lies on FAT (onFat(), or what stands in for it).
    bool fat = false;

    PlateError restoreFailure(const QString& why) const;
    PlateError failure(int error) const;
    // A write of the package's bytes there that failed.
    PlateError writeFailure(int error) const;
    PlateError nameRefused() const;
    // A failure whose errno is gone (a tool's, one thrown as text): the
    // destination, reached through the folder `descriptor` holds, is asked
    // again whether it is still there.
    PlateError failureAt(int descriptor, PlateError otherwise) const;
    // The same, reached by the path `at`.
    PlateError failureAt(const QString& at, PlateError otherwise) const;
};

// Makes the work folder in the destination folder, marked as unfinished.
// The system's own words alone would not say where a failure happened: it
// names the destination folder.
WorkFolder makeBeside(const Destination& destination, const QString& name);

// The new file `name` in the work folder, for the package: a name the
// destination's file system cannot store shows here, before anything was
// written.
int openPackage(const WorkFolder& work, const Destination& destination);

} // namespace WorkPackage
