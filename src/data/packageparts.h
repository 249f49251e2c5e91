#pragma once

#include "data/accountfiles.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// What the units of the migration package (workpackage, packagedestination,
// packagegathering) share: the package's format and manifest, the names of
// its own members and the caps a restore puts on them, the mark of its work
// folders, and the words of a member over its cap.
namespace WorkPackage {

inline constexpr char formatName[] = "Zarvo Workspace";
inline constexpr int formatVersion = 1;

// Byte caps per member when unpacking.
inline constexpr qint64 manifestCap = 16LL << 20;
inline constexpr qint64 catalogCap = 256LL << 20;
inline constexpr qint64 documentCap = 512LL << 20;
inline constexpr qint64 fileCap = 16LL << 30;

struct Manifest {
    QString format;
    int version = 0;
    std::map<QString, QString> files; // member path -> SHA-256 of its bytes

    bool operator==(const Manifest&) const = default;

    static Manifest fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

inline const QString manifestMember = QStringLiteral("manifest.json");
inline const QString catalogMember = QStringLiteral("catalog.json");
inline const QString marker = QLatin1String(AccountFiles::unfinishedMarker);
inline const QString overCapacity = QStringLiteral("迁移包文件超过容量限制。");

// The optional members, in the order a restore checks them.
const QStringList& optional();

// The cap of a member that a restore unpacks; none for any other name.
std::optional<qint64> capOf(const QString& member);

// Makes (and `in` too, when missing) a new empty folder named by a new UUID,
// with mode 0700, and holds it: it will hold account data, linked or copied.
WorkFolder temporary(const QString& in);

} // namespace WorkPackage
