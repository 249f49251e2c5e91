#pragma once

#include "data/batchrecord.h"
#include "data/filamentpalette.h"
#include "data/machinepreset.h"
#include "data/printerappearance.h"
#include "data/product.h"
#include "data/productionplan.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The whole production data of one account, stored as "products.json". A
// plain value: a change is made on a copy and the copy is stored whole.
//
// The storing operations throw PlateError with a finished sentence and leave
// the book untouched when they do: everything is checked before anything
// changes.
struct ProductionBook {
    // Keyed by the monitored printer's device identifier, else "name:" and
    // its name.
    std::optional<std::map<QString, PrinterAppearance>> printerPreferences{};
    std::vector<Product> products{};
    std::vector<ProductionPlan> plans{};
    // Absent means the built-in palette alone.
    std::optional<FilamentPalette> filamentPalette{};
    // Plate-changer set-up by machine identifier (a plan's printerID).
    std::optional<std::map<QString, MachinePreset>> machines{};
    std::optional<CountMap> stock{}; // pieces at hand by stock key
    // Yuan per kilogram of a filament under its price key, and per piece of
    // a bought part under "配件/" and its stock key.
    std::optional<PriceMap> prices{};
    std::optional<std::vector<BatchRecord>> batches{};

    bool operator==(const ProductionBook&) const = default;

    void put(const Product& product);
    void removeProduct(const QUuid& id);
    void put(const ProductionPlan& plan);

    // The stock under `key` still free for a plan: stock minus what every
    // other open plan reserved, never below 0.
    qint64 available(const QString& key, const std::optional<QUuid>& excluding = std::nullopt) const;

    static ProductionBook fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
