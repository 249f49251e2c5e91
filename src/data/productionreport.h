#pragma once

#include "data/product.h"
#include "data/productionplan.h"

#include <optional>
#include <vector>

// What a set of plan runs yields against a product's bill of materials, with
// the totals of plates, print time, filament and material cost. Computed on
// demand, never stored.
struct ProductionReport {
    struct Line {
        ComponentAmount component{}; // the bill-of-materials line
        qint64 required = 0;
        qint64 produced = 0; // never negative

        bool operator==(const Line&) const = default;

        qint64 shortage() const { return required > produced ? required - produced : 0; }
        qint64 surplus() const { return produced > required ? produced - required : 0; }
    };

    std::vector<Line> lines{}; // one per bill-of-materials line, in its order
    qint64 completeUnits = 0;
    qint64 unresolvedRuns = 0; // runs that could not be evaluated
    qint64 plates = 0;
    double seconds = 0;
    double grams = 0;
    // Absent when a run is unresolved or an evaluated plate has no price.
    std::optional<double> materialCost{};

    ProductionReport() = default;
    // `externalReady` counts bought parts and `stock` printed pieces at hand,
    // both by component code. Never fails.
    ProductionReport(const Product& product, qint64 target,
                     const std::vector<ProductionCandidate>& candidates,
                     const std::vector<ProductionRun>& runs, const CountMap& externalReady = {},
                     const CountMap& stock = {}, const PriceMap& prices = {});

    bool operator==(const ProductionReport&) const = default;

    // Ready to print: plates to print, every run evaluated and no printed
    // component short. Bought parts are not looked at.
    bool printable() const;
    // The runs yield the target: no unresolved run and nothing short at all.
    bool complete() const;

    // Proposes runs that cover every printed component, picking plates
    // greedily by useful pieces per print or, when `fastest`, per second.
    // Never fails and always ends.
    static std::vector<ProductionRun> suggest(const Product& product, qint64 target,
                                              const std::vector<ProductionCandidate>& candidates,
                                              bool fastest = false, const CountMap& stock = {});
};
