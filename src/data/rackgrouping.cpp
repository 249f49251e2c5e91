/*
 * Turns an ordered list of production runs into rack loads and looks loads up again by number.
 * groups() fills one open load and closes it when the nozzle, a slot's material or the capacity
 * rules out another plate; whole racks of a single run bypass the open load and are counted
 * instead of listed. batch() walks that segment list, so a long job never has to be expanded.
 * key() and colorsMatch() stand apart and keep no state.
 */
#include "data/rackgrouping.h"

#include "composer/json.h"

#include <algorithm>
#include <map>
#include <set>

namespace Operations {

std::vector<BatchSegment> groups(const std::vector<ProductionRun>& runs,
                                 const std::vector<ProductionCandidate>& candidates, int capacity) {
    if (capacity < 1 || capacity > 99)
        throw PlateError(QStringLiteral("盘架容量应为 1–99。"));
    // Candidate keys are unique; should one repeat, the first candidate wins.
    std::map<SlicePlateKey, const ProductPlate*> plates;
    for (const ProductionCandidate& candidate : candidates)
        plates.emplace(candidate.id, &candidate.plate);

    std::vector<BatchSegment> result;
    PlateGroup open;
    std::optional<QString> nozzle;
    std::map<QString, QString> slotMaterials; // slot -> material key in the open rack
    // Safe to call on an empty load: nothing is added then, and only the nozzle and slots are
    // forgotten.
    const auto close = [&] {
        if (open.count > 0)
            result.push_back(BatchSegment{open, 1});
        open = PlateGroup();
        nozzle.reset();
        slotMaterials.clear();
    };

    for (const ProductionRun& run : runs) {
        const auto found = plates.find(run.id);
        if (found == plates.end() || run.copies < 1 || run.copies > ProductionPlan::maxCopies)
            throw PlateError(QStringLiteral("排产切片无效。"));
        const ProductPlate& plate = *found->second;
        if (!plate.nozzle || plate.nozzle->isEmpty() || !plate.uses)
            throw PlateError(QStringLiteral("请在产品中重新确认此切片，补全喷嘴和耗材资料。"));

        if (nozzle && *nozzle != *plate.nozzle)
            close();
        // Only slots used by both the load and this plate can clash; a slot the load has not used
        // yet is free. One check per run is enough, since its copies are all the same plate.
        const bool conflict =
            std::any_of(plate.uses->begin(), plate.uses->end(), [&](const MaterialUse& use) {
                const auto held = slotMaterials.find(use.slot);
                return held != slotMaterials.end() && held->second != use.key();
            });
        if (conflict)
            close();

        qint64 remaining = run.copies;
        while (remaining > 0) {
            // With capacity 5 and 13 copies, an empty rack gives one segment of 5 repeated twice
            // and leaves 3 for the open load. If 2 plates were already waiting, 3 copies fill that
            // load first and the other 10 become two repeats.
            if (open.count == 0 && remaining >= capacity) {
                const PlateGroup full{{ProductionRun{run.id, capacity}}, capacity};
                result.push_back(BatchSegment{full, remaining / capacity});
                remaining %= capacity;
                continue;
            }
            // Set on every pass, because close() forgets both when a load fills in the middle of a
            // run.
            nozzle = plate.nozzle;
            for (const MaterialUse& use : *plate.uses)
                slotMaterials[use.slot] = use.key();
            const qint64 take = std::min<qint64>(capacity - open.count, remaining);
            open.runs.push_back(ProductionRun{run.id, take});
            open.count += int(take);
            remaining -= take;
            if (open.count == capacity)
                close();
        }
    }
    close();
    return result;
}

std::optional<PlateGroup> batch(qint64 index, const std::vector<BatchSegment>& segments) {
    if (index < 0)
        return std::nullopt;
    for (const BatchSegment& segment : segments) {
        if (index < segment.repeats)
            return segment.group;
        // Makes the index relative to the next segment: with repeats 2 and 1, index 2 becomes 0
        // and selects the second.
        index -= segment.repeats;
    }
    return std::nullopt;
}

QString key(const Product& product, const ComponentAmount& part) {
    if (part.stockCode) {
        const QString code = part.stockCode->trimmed();
        if (!code.isEmpty())
            return code;
    }
    return Json::uuidText(product.id) + QLatin1Char('/') + part.code;
}

bool colorsMatch(const ProductPlate& plate, const Product& product) {
    // Sets ignore order and duplicates, and an absent list equals an empty one.
    const auto colors = [](const std::optional<std::vector<QString>>& ids) {
        return ids ? std::set<QString>(ids->begin(), ids->end()) : std::set<QString>();
    };
    for (const ComponentAmount& output : plate.output) {
        const auto component =
            std::find_if(product.assembly.begin(), product.assembly.end(), [&](const ComponentAmount& line) {
                return !line.isExternal() && line.code == output.code;
            });
        if (component == product.assembly.end() || colors(output.colorIDs) != colors(component->colorIDs))
            return false;
    }
    return true;
}

} // namespace Operations
