#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// One filament of a sliced plate: every attribute of its slice metadata
// element, by name.
struct Filament {
    std::map<QString, QString> attributes;

    QString attribute(const QString& name) const;
    QString id() const { return attribute(QStringLiteral("id")); }
    QString type() const { return attribute(QStringLiteral("type")); }
    QString color() const { return attribute(QStringLiteral("color")); }
};

// One sliced plate of a 3MF file, and one row of the print queue. Plates are
// never stored: they are read again from their file whenever needed.
struct Plate {
    std::optional<QUuid> queueID;
    QUrl source; // standardised file URL with symbolic links resolved
    int number = 1;
    qint64 seconds = 0;
    double grams = 0;
    QString nozzle;
    std::vector<Filament> filaments;
    std::optional<QByteArray> preview;
    int copies = 1;
    std::optional<QString> displayName;

    Plate() = default;
    Plate(std::optional<QUuid> queueID, QUrl source, int number, qint64 seconds, double grams, QString nozzle,
          std::vector<Filament> filaments, std::optional<QByteArray> preview, int copies = 1,
          std::optional<QString> displayName = std::nullopt);

    // Path, "#" and the plate number: one plate of one file.
    QString sourceID() const;
    // The queue identity: the upper-case queue UUID, else sourceID.
    QString id() const;
    // displayName when present (even empty), else the file name without its
    // last extension and without a trailing ".gcode".
    QString filename() const;
    // The archive entry holding this plate's G-code.
    QString gcodeName() const;
};
