/*
 * Reads and writes the package manifest as JSON, tells which byte cap a member falls under from
 * its name alone, and makes the private folders the package work is done in.
 */
#include "data/packageparts.h"

#include "composer/json.h"
#include "composer/workfolder.h"
#include "data/filehelpers.h"

#include <QUuid>

namespace WorkPackage {

Manifest Manifest::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return Manifest{in.required<QString>(QStringLiteral("format")),
                    in.required<int>(QStringLiteral("version")),
                    in.required<std::map<QString, QString>>(QStringLiteral("files"))};
}

QJsonValue Manifest::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("format"), format)
        .put(QStringLiteral("version"), version)
        .put(QStringLiteral("files"), files);
}

const QStringList& optional() {
    static const QStringList names{QStringLiteral("products.json"), QStringLiteral("queue.json"),
                                   QStringLiteral("history.json")};
    return names;
}

// Whole names are compared before the two folder prefixes. "queue.json" gets 512 MiB, "slices/a"
// 16 GiB, and "notes.txt" no cap at all, so a caller must handle the empty result rather than take
// it for zero.
std::optional<qint64> capOf(const QString& member) {
    if (member == manifestMember)
        return manifestCap;
    if (member == catalogMember)
        return catalogCap;
    if (optional().contains(member))
        return documentCap;
    if (member.startsWith(QLatin1String("slices/")) || member.startsWith(QLatin1String("outputs/")))
        return fileCap;
    return std::nullopt;
}

WorkFolder temporary(const QString& in) {
    FileHelpers::makeFolders(in, 0700);
    return WorkFolder::make(in, Json::uuidText(QUuid::createUuid()));
}

} // namespace WorkPackage
