#pragma once

#include "composer/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// One category of the slice library. Entries point to it by id.
struct SliceCategory {
    QUuid id;
    QString name;

    bool operator==(const SliceCategory&) const = default;

    static SliceCategory fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// One entry of the slice library: one imported 3MF file, stored in a folder
// named after the entry's id.
struct SavedSlice {
    QUuid id;
    std::optional<QUuid> categoryID; // absent: unclassified
    QString filename;                // last path component of the imported file
    bool bundled = false;            // stored copy still to be confirmed against fingerprint
    QString fingerprint;             // SHA-256, 64 lower-case hex digits
    int plateCount = 0;
    qint64 seconds = 0;
    double grams = 0;
    QString material; // distinct filament types, sorted, joined with " / "
    std::optional<QByteArray> preview;
    std::optional<QString> customName;
    // true: pinned; false: unpinned by the operator; absent: never pinned, or
    // the pin went when the entry left its category.
    std::optional<bool> pinned;

    // The name shown: customName when present (even empty), else the file
    // name without ".gcode.3mf" (any case) or without its last extension.
    QString name() const;
    bool isPinned() const { return pinned.value_or(false); }

    // Whether a stored file name can travel in a migration package: 1 to 255
    // UTF-8 bytes, no "/" or "\", no control character, ending in ".3mf" in
    // any case. The import refuses other names so that one file can never
    // make a whole account impossible to export.
    static bool isPortableFilename(const QString& filename);

    bool operator==(const SavedSlice&) const = default;

    static SavedSlice fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// The whole slice library of one account ("Library/index.json").
struct SliceCatalog {
    std::vector<SliceCategory> categories; // in creation order
    std::vector<SavedSlice> entries;       // in library order

    // Adds a category with a new id under the trimmed name; throws PlateError
    // when the name rule refuses it, leaving the catalogue unchanged.
    QUuid addCategory(const QString& name);
    // Renames a category; it may keep its name or change only its case.
    void renameCategory(const QUuid& id, const QString& name);

    // Lookups by id; the first match in list order, nullptr when none.
    const SliceCategory* category(const QUuid& id) const;
    const SavedSlice* entry(const QUuid& id) const;
    SavedSlice* entry(const QUuid& id);

    bool operator==(const SliceCatalog&) const = default;

    static SliceCatalog fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

    // The document form: compact JSON.
    QByteArray encoded() const;

private:
    void checkName(const QString& name, const std::optional<QUuid>& except) const;
};

// What one import into the library returns; never stored.
struct CatalogImport {
    SliceCatalog catalog; // as saved by the import
    int added = 0;
    int duplicates = 0;
    QStringList rejected;            // "name · reason", one per refused file or folder
    std::optional<QUuid> categoryID; // folder mode: the category of the last folder filed
    QList<QUuid> matchedIDs;         // every accepted file's entry, in processing order

    bool operator==(const CatalogImport&) const = default;
};
