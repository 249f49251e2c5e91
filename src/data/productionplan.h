#pragma once

#include "data/machinepreset.h"
#include "data/product.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Now, as seconds since 2001-01-01 UTC: the date form of the book.
double referenceNow();

// One plate of a linked slice and how often the plan prints it.
struct ProductionRun {
    SlicePlateKey id{};
    qint64 copies = 0; // 1 to ProductionPlan::maxCopies in a stored plan

    bool operator==(const ProductionRun&) const = default;

    static ProductionRun fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// How many units of one product to make, on which printer, from which plates.
// The record enforces nothing: ProductionBook::put holds every check.
struct ProductionPlan {
    static constexpr qint64 maxTarget = 10000;
    static constexpr qint64 maxCopies = 100000000;

    QUuid id = QUuid::createUuid();
    QUuid product{};
    qint64 target = 1;
    double date = referenceNow(); // when printing starts
    QString printer{};            // display name; must not be blank
    std::optional<QString> printerModel{};
    std::vector<ProductionRun> runs{};
    // Bought parts at hand, by component code.
    std::optional<CountMap> externalReady{};
    // Keys the book's machine presets.
    std::optional<QString> printerID{};
    std::optional<MachinePreset> machine{};
    // When present it stands for the product in every evaluation of the plan.
    std::optional<Product> snapshot{};
    // Stock set aside for the plan, by stock key; binds only while open.
    std::optional<CountMap> reserved{};
    std::optional<double> actualUnitCost{};
    // Present exactly when the plan is finished.
    std::optional<qint64> finishedUnits{};
    // Only on the copy handed to the print queue: the rack batch it holds.
    std::optional<int> transferBatch{};
    std::optional<CountMap> initialStock{};      // by component code
    std::optional<CountMap> componentReserved{}; // by component code
    std::optional<PriceMap> priceSnapshot{};

    bool operator==(const ProductionPlan&) const = default;

    bool isOpen() const { return !finishedUnits.has_value(); }

    // The stock of printed components that counts toward the plan.
    CountMap stockReady(const Product& product) const;

    static ProductionPlan fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
