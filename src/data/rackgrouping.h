#pragma once

#include "data/product.h"
#include "data/productionplan.h"

#include <optional>
#include <vector>

// One load of the plate changer's rack.
struct PlateGroup {
    // The plates in print order; each entry's copies is how many plates of
    // that slice plate the load holds.
    std::vector<ProductionRun> runs{};
    int count = 0; // plates in the load, 1 to the capacity

    bool operator==(const PlateGroup&) const = default;
};

// One rack load printed several times in a row. Rack batches are numbered
// from 0 along a list of segments, each counting `repeats` batches.
struct BatchSegment {
    PlateGroup group{};
    qint64 repeats = 1;

    bool operator==(const BatchSegment&) const = default;
};

namespace Operations {

// Packs the runs, in their order, into rack loads of at most `capacity`
// plates and folds consecutive full racks of a single run into one segment.
// A nozzle change or a slot holding another material starts a new rack.
// Throws PlateError for a capacity outside 1–99, a run without candidate or
// with copies outside 1–100,000,000, and a plate without nozzle or filament
// uses; no partial result is returned.
std::vector<BatchSegment> groups(const std::vector<ProductionRun>& runs,
                                 const std::vector<ProductionCandidate>& candidates, int capacity);

// The load printed as rack batch `index` (from 0), or none.
std::optional<PlateGroup> batch(qint64 index, const std::vector<BatchSegment>& segments);

// The stock key of a bill-of-materials line: its trimmed stock code, else
// the product's identifier text, "/" and the line's code.
QString key(const Product& product, const ComponentAmount& part);

// Whether every output of the plate has the colour set of the product's
// first printed component with that code.
bool colorsMatch(const ProductPlate& plate, const Product& product);

} // namespace Operations
