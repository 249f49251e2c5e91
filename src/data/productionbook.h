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

struct SliceCatalog;

// A stretch of time: start as seconds since 2001-01-01 UTC and a duration
// in seconds.
struct DateInterval {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }
    bool operator==(const DateInterval&) const = default;
};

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

    // Read-only questions the pages ask. They run on a copy of the book.

    // The plans by date, earliest first; plans of one date keep book order.
    std::vector<ProductionPlan> sortedPlans() const;

    // The plan's snapshot, else the catalogue product it names.
    std::optional<Product> product(const ProductionPlan& plan) const;
    // How long the plan keeps its printer busy from the plan's date: print
    // time plus the swaps between plates; none when that is no time at all.
    std::optional<DateInterval> occupied(const ProductionPlan& plan, const SliceCatalog& library) const;
    // Filament cost in yuan of exported rows of the plan, at the plan's
    // frozen prices when it has them; none when a row cannot be priced.
    std::optional<double> estimatedMaterial(const std::vector<QueueDraft::Row>& rows,
                                            const ProductionPlan& plan) const;

    // The factory desk's bookings. Each computes on copies and changes the
    // book only when the whole booking succeeds.

    // Books the good plates of an exported batch (row position -> plates)
    // into stock and into its plan's reservations, and marks it accepted.
    void accept(const QUuid& batch, const std::map<qint64, qint64>& counts);
    // Sets free stock aside for an open plan, up to what it still needs.
    void reserveArrivals(const QUuid& plan);
    // Completes a plan: takes the used components out of stock and records
    // the real unit cost.
    void finish(const QUuid& plan, qint64 units, double actualMaterialCost);

    static ProductionBook fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
