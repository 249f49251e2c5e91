#pragma once

#include "data/machinepreset.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct Plate;
struct SliceCatalog;

// Price key (a filament's MaterialUse::key, or "配件/" and a stock key) ->
// yuan per kilogram or per piece.
using PriceMap = std::map<QString, double>;
// Stock key or component code -> pieces.
using CountMap = std::map<QString, qint64>;

// The count under `key`, 0 when there is none.
inline qint64 countIn(const CountMap& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// One bill-of-materials line, or one output line of a product plate.
struct ComponentAmount {
    static constexpr qint64 maxQuantity = 10000;

    QString code{}; // one capital letter "A" to "Z"
    // Pieces one product unit needs, or pieces one print of a plate yields.
    qint64 quantity = 0;
    std::optional<QString> name{};
    std::optional<bool> external{}; // true: bought, never printed
    std::optional<std::vector<QString>> colorIDs{};
    std::optional<QString> stockCode{}; // shared between products

    bool operator==(const ComponentAmount&) const = default;

    // The 26 letters "A" to "Z".
    static const QStringList& codes();

    bool isExternal() const { return external.value_or(false); }
    QString label() const;
    QString displayName() const;

    // Refuses an empty list, a code outside `allowed`, a quantity outside
    // 1–10,000 and repeated codes, all with one message.
    static void validate(const std::vector<ComponentAmount>& lines, const QStringList& allowed = codes());

    static ComponentAmount fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// One plate of a linked slice and what one print of it yields.
struct ProductPlate {
    int number = 1;
    qint64 seconds = 0;
    double grams = 0;
    std::vector<ComponentAmount> output{};
    std::optional<QString> nozzle{};
    std::optional<std::vector<MaterialUse>> uses{};

    bool operator==(const ProductPlate&) const = default;

    // Built from a plate read by the composer; the caller validates the
    // output through Product::validate.
    static ProductPlate fromPlate(const Plate& plate, std::vector<ComponentAmount> output);

    int id() const { return number; }

    // Filament cost in yuan of one print, or none when it cannot be priced.
    // Never a non-finite number.
    std::optional<double> cost(const PriceMap& prices, std::optional<double> fallback) const;

    static ProductPlate fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// A link from a product to one entry of the slice library.
struct ProductSlice {
    QUuid id{}; // the library entry's identifier
    std::vector<ProductPlate> plates{};

    bool operator==(const ProductSlice&) const = default;

    static ProductSlice fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// One plate of one library slice.
struct SlicePlateKey {
    QUuid slice{};
    int plate = 0;

    bool operator==(const SlicePlateKey&) const = default;
    bool operator<(const SlicePlateKey& other) const {
        return slice != other.slice ? slice < other.slice : plate < other.plate;
    }

    // Keys a plate's entry in the planning page's print-time estimate.
    QString timingID() const;

    static SlicePlateKey fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

size_t qHash(const SlicePlateKey& key, size_t seed = 0) noexcept;

template <> struct std::hash<SlicePlateKey> {
    size_t operator()(const SlicePlateKey& key) const noexcept { return qHash(key); }
};

// A linked plate offered to planning; never stored.
struct ProductionCandidate {
    SlicePlateKey id{};
    QString name{}; // the library entry's display name
    ProductPlate plate{};

    bool operator==(const ProductionCandidate&) const = default;

    QString title() const;
};

struct Product {
    QUuid id = QUuid::createUuid();
    QString name{}; // unique in the book, letter case ignored
    QString details{};
    std::optional<QByteArray> photo{}; // JPEG
    std::optional<QString> photoCaption{};
    QString material{};
    std::optional<std::vector<QString>> colorIDs{};
    // Yuan per kilogram: the fallback price of a plate's filament.
    std::optional<double> costPerKilogram{};
    QString assemblyNotes{};
    std::vector<ComponentAmount> assembly{}; // the bill of materials
    std::vector<ProductSlice> slices{};

    bool operator==(const Product&) const = default;

    // Codes of the printed assembly lines, in assembly order.
    QStringList printedCodes() const;
    std::vector<ComponentAmount> externalParts() const;

    // Throws PlateError with the first failing rule's message.
    void validate() const;

    // One candidate per linked plate whose slice is still in the library.
    std::vector<ProductionCandidate> candidates(const SliceCatalog& library) const;

    static Product fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
