#pragma once

#include "data/accountfiles.h"

#include <QString>

// What the units of the migration package (workpackage, packagedestination,
// packagegathering) share: the names of the package's own members, the mark
// of its work folders, and the words of a member over its cap.
namespace WorkPackage {

inline const QString manifestMember = QStringLiteral("manifest.json");
inline const QString catalogMember = QStringLiteral("catalog.json");
inline const QString marker = QLatin1String(AccountFiles::unfinishedMarker);
inline const QString overCapacity = QStringLiteral("迁移包文件超过容量限制。");

} // namespace WorkPackage
