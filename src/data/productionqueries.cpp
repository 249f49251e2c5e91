/*
 * Answers questions about single plans, and lists all plans by date, without changing the book.
 * The time and cost estimates both begin by resolving the plan's product, where a snapshot takes
 * precedence over the book's own product, and give no value when there is none. The time estimate
 * then builds a report and groups the runs into rack batches, while the cost estimate prices queue
 * rows plate by plate.
 */
#include "data/productionbook.h"

#include "data/productionreport.h"
#include "data/rackgrouping.h"
#include "data/slicecatalog.h"

#include <algorithm>
#include <cmath>

std::optional<Product> ProductionBook::product(const ProductionPlan& plan) const {
    // The snapshot is returned without a lookup, so the plan still resolves after its product has
    // changed in the book or left it.
    if (plan.snapshot)
        return plan.snapshot;
    const auto found = std::find_if(products.begin(), products.end(),
                                    [&](const Product& product) { return product.id == plan.product; });
    if (found == products.end())
        return std::nullopt;
    return *found;
}

std::optional<DateInterval> ProductionBook::occupied(const ProductionPlan& plan,
                                                     const SliceCatalog& library) const {
    const std::optional<Product> planned = product(plan);
    if (!planned)
        return std::nullopt;
    const std::vector<ProductionCandidate> candidates = planned->candidates(library);
    const ProductionReport report(*planned, plan.target, candidates, plan.runs);
    // Without a machine the rack size has no effect on the result, because the gap below is then
    // 0.
    const int capacity = plan.machine ? plan.machine->capacity : 1;
    qint64 rackBatches = 0;
    try {
        for (const BatchSegment& segment : Operations::groups(plan.runs, candidates, capacity))
            rackBatches += segment.repeats;
    } catch (const PlateError&) {
        // An estimate only: a plan that cannot be grouped counts as one rack.
        rackBatches = 1;
    }
    const bool swapAfterLast = plan.machine && plan.machine->finalSwap;
    // Each rack batch saves one swap unless the machine also swaps after the last plate. With 7
    // plates in 2 batches that is 5 swaps, or 7 with finalSwap; at a gap of 90 s, 5 swaps add 450
    // s to the print time.
    const qint64 swaps = std::max<qint64>(report.plates - (swapAfterLast ? 0 : rackBatches), 0);
    const double gap = plan.machine ? double(plan.machine->changeSeconds) + double(plan.machine->wait) : 0.0;
    const double duration = gap * double(swaps) + report.seconds;
    // Written as a negation so that NaN is turned away too. A plan with no evaluated runs has
    // duration 0 and occupies no interval.
    if (!(duration > 0) || !std::isfinite(duration))
        return std::nullopt;
    return DateInterval{plan.date, duration};
}

std::optional<double> ProductionBook::estimatedMaterial(const std::vector<QueueDraft::Row>& rows,
                                                        const ProductionPlan& plan) const {
    const std::optional<Product> planned = product(plan);
    if (!planned)
        return std::nullopt;
    const PriceMap noPrices;
    // The plan's own prices come first, then the book's, then none. The empty map is a named local
    // so that the reference has something to bind to without copying a map.
    const PriceMap& priceMap = plan.priceSnapshot ? *plan.priceSnapshot : prices ? *prices : noPrices;
    double total = 0;
    for (const QueueDraft::Row& row : rows) {
        const auto slice = std::find_if(planned->slices.begin(), planned->slices.end(),
                                        [&](const ProductSlice& link) { return link.id == row.slice; });
        if (slice == planned->slices.end())
            return std::nullopt;
        const auto plate = std::find_if(slice->plates.begin(), slice->plates.end(),
                                        [&](const ProductPlate& plate) { return plate.number == row.plate; });
        if (plate == slice->plates.end())
            return std::nullopt;
        const std::optional<double> cost = plate->cost(priceMap, planned->costPerKilogram);
        // One row without a price voids the whole estimate, since a partial sum would pass for a
        // full one. Rows of 3 copies at 1.5 and 2 copies at 2.0 give 8.5; an empty list gives 0.
        if (!cost)
            return std::nullopt;
        total += double(row.copies) * *cost;
    }
    // The estimate is stored in a batch record: a sum that left the finite
    // range must not make the book unwritable.
    if (!std::isfinite(total))
        return std::nullopt;
    return total;
}

std::vector<ProductionPlan> ProductionBook::sortedPlans() const {
    std::vector<ProductionPlan> sorted = plans;
    // Works on a copy, and plans with equal dates keep the order they have in the book.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProductionPlan& a, const ProductionPlan& b) { return a.date < b.date; });
    return sorted;
}
