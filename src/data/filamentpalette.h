#pragma once

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// One colour of the palette.
struct FilamentSwatch {
    // A lower-case English name for built-ins, "personal-" and an upper-case
    // UUID text for colours the operator added.
    QString id{};
    QString family{};
    QString name{};
    QString hex{}; // six upper-case hexadecimal digits, no "#"

    bool operator==(const FilamentSwatch&) const = default;

    static FilamentSwatch fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// The account's colours: the built-in swatches (part of the program, never
// stored), the operator's titles for any swatch, and the colours added.
struct FilamentPalette {
    std::map<QString, QString> names{}; // swatch id -> the account's title
    std::vector<FilamentSwatch> custom{};

    bool operator==(const FilamentPalette&) const = default;

    static const std::vector<FilamentSwatch>& defaults();

    // Built-ins in display order, then the added colours.
    std::vector<FilamentSwatch> swatches() const;
    // A built-in wins over an added colour with the same identifier.
    std::optional<FilamentSwatch> swatch(const QString& id) const;
    QString title(const FilamentSwatch& swatch) const;

    // Both throw PlateError and leave the palette unchanged when they do.
    void rename(const QString& id, const QString& title);
    QString add(const QString& title, const QString& hex);

    static FilamentPalette fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

private:
    QString checkedName(const QString& title, const std::optional<QString>& except) const;
};
