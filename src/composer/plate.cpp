/*
 * Derives a plate's identity and names afresh from its fields on each call. Plates without a queue
 * UUID that share a file and number get the same id.
 */
#include "composer/plate.h"

#include "composer/json.h"

QString Filament::attribute(const QString& name) const
{
    // An absent name and an empty value both read as empty text.
    const auto it = attributes.find(name);
    return it == attributes.end() ? QString() : it->second;
}

Plate::Plate(std::optional<QUuid> queueID, QUrl source, int number, qint64 seconds, double grams, QString nozzle,
             std::vector<Filament> filaments, std::optional<QByteArray> preview, int copies,
             std::optional<QString> displayName)
    : queueID(queueID)
    , source(std::move(source))
    , number(number)
    , seconds(seconds)
    , grams(grams)
    , nozzle(std::move(nozzle))
    , filaments(std::move(filaments))
    , preview(std::move(preview))
    , copies(copies)
    , displayName(std::move(displayName))
{
}

QString Plate::sourceID() const
{
    return source.toLocalFile() + QLatin1Char('#') + QString::number(number);
}

QString Plate::id() const
{
    return queueID ? Json::uuidText(*queueID) : sourceID();
}

QString Plate::filename() const
{
    if (displayName)
        return *displayName;
    QString name = source.toLocalFile();
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Remove the last extension by hand: QFileInfo's base-name rules differ.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is no extension: ".3mf" stays whole, while "part.gcode.3mf" becomes
    // "part.gcode" here and "part" below.
    if (dot > 0)
        name.truncate(dot);
    if (name.endsWith(QLatin1String(".gcode")))
        name.chop(6);
    return name;
}

QString Plate::gcodeName() const
{
    // Loading looks the checksum up under this exact name plus ".md5", so both must change
    // together.
    return QStringLiteral("Metadata/plate_") + QString::number(number) + QStringLiteral(".gcode");
}
