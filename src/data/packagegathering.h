#pragma once

#include "composer/platerror.h"
#include "data/packageparts.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

class WorkFolder;
struct statvfs;

// How the members of a migration package are gathered on the account's own
// disk before they are packed: linked to the live files where the file
// system allows, copied where not, each read once for its digest, and the
// room that takes there checked before anything is written.
namespace WorkPackage {

// Where the members are gathered: a work folder on the disk that holds the
// account's data, which messages name by the folder the operator knows.
struct Gathering {
    const WorkFolder& folder;
    QString home;

    PlateError failure(int error) const;
    PlateError copyFailure(const QString& live, int error) const;
    PlateError tooFull(qint64 needed, qint64 free) const;
    // Refused before anything is written when the disk `disk` tells of has
    // less room than `needed` makes of its allocation unit.
    void checkRoom(const struct statvfs& disk, const std::function<qint64(qint64 unit)>& needed) const;
};

// Refuses a gathering in `home`, beside the folder exported, when that
// disk has not the room it takes with every member linked.
void checkGatherRoom(const std::map<QString, QString>& livePaths, const QString& home);

// Makes the work folder where the members are gathered, in `home`, marked
// as unfinished.
WorkFolder gatherFolder(const QString& home);

// What the gathering learnt: the manifest, and the bytes of the members
// that are checked before anything is packed.
struct Gathered {
    Manifest manifest{QString::fromLatin1(formatName), formatVersion, {}};
    std::map<QString, QByteArray> documents;
};

// Gathers the members into `tree` in the work folder: linked where the file
// system allows, copied otherwise once the disk has room for the copies and
// the manifest; each read once for its digest.
Gathered gatherMembers(const std::map<QString, QString>& livePaths, const Gathering& at, const QString& tree);

// Writes a file of the package's own (the manifest, an empty catalogue)
// into the gathered tree.
void writeManifest(const Gathering& at, const QString& relative, const QByteArray& bytes);

// A package that its own restore would refuse is never written: every
// member must fit the cap the restore applies to it.
void checkCaps(const std::map<QString, QString>& livePaths);

} // namespace WorkPackage
