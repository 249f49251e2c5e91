/*
 * Converts production plans and their runs to and from JSON, and works out which printed stock a
 * plan may count on. Reading and writing use the same key strings, so a key changed on one side
 * must change on the other, or a written plan does not read back as the same value. Numbers pass
 * through without a range check in either direction.
 */
#include "data/productionplan.h"

#include "composer/json.h"

#include <QDateTime>

double referenceNow() {
    // The division is done in double, so the fraction of a second survives: 1500 ms counts as 1.5
    // s before the offset is taken off.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - Json::referenceDateOffset;
}

ProductionRun ProductionRun::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return ProductionRun{in.required<SlicePlateKey>(QStringLiteral("id")),
                         in.required<qint64>(QStringLiteral("copies"))};
}

QJsonValue ProductionRun::toJson() const {
    return Json::Writer().put(QStringLiteral("id"), id).put(QStringLiteral("copies"), copies);
}

CountMap ProductionPlan::stockReady(const Product& product) const {
    // The first map that is present wins, even when it is empty: an empty initialStock means no
    // stock and does not fall through to componentReserved. The map is a copy, so the filtering
    // below leaves the plan as it was.
    CountMap source = initialStock ? *initialStock : componentReserved ? *componentReserved : CountMap();
    const QStringList printed = product.printedCodes();
    // Drops codes the given product does not print, so counts for bought or unknown components
    // never reach the result.
    std::erase_if(source, [&](const auto& entry) { return !printed.contains(entry.first); });
    return source;
}

ProductionPlan ProductionPlan::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // The values are matched to the fields by position, so this list must follow the declaration
    // order of ProductionPlan. Neighbours such as initialStock and componentReserved share a type,
    // and swapping them would still compile.
    return ProductionPlan{in.required<QUuid>(QStringLiteral("id")),
                          in.required<QUuid>(QStringLiteral("product")),
                          in.required<qint64>(QStringLiteral("target")),
                          in.required<double>(QStringLiteral("date")),
                          in.required<QString>(QStringLiteral("printer")),
                          in.optional<QString>(QStringLiteral("printerModel")),
                          in.required<std::vector<ProductionRun>>(QStringLiteral("runs")),
                          in.optional<CountMap>(QStringLiteral("externalReady")),
                          in.optional<QString>(QStringLiteral("printerID")),
                          in.optional<MachinePreset>(QStringLiteral("machine")),
                          in.optional<Product>(QStringLiteral("snapshot")),
                          in.optional<CountMap>(QStringLiteral("reserved")),
                          in.optional<double>(QStringLiteral("actualUnitCost")),
                          in.optional<qint64>(QStringLiteral("finishedUnits")),
                          in.optional<int>(QStringLiteral("transferBatch")),
                          in.optional<CountMap>(QStringLiteral("initialStock")),
                          in.optional<CountMap>(QStringLiteral("componentReserved")),
                          in.optional<PriceMap>(QStringLiteral("priceSnapshot"))};
}

QJsonValue ProductionPlan::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("product"), product)
        .put(QStringLiteral("target"), target)
        .put(QStringLiteral("date"), date)
        .put(QStringLiteral("printer"), printer)
        .put(QStringLiteral("printerModel"), printerModel)
        .put(QStringLiteral("runs"), runs)
        .put(QStringLiteral("externalReady"), externalReady)
        .put(QStringLiteral("printerID"), printerID)
        .put(QStringLiteral("machine"), machine)
        .put(QStringLiteral("snapshot"), snapshot)
        .put(QStringLiteral("reserved"), reserved)
        .put(QStringLiteral("actualUnitCost"), actualUnitCost)
        .put(QStringLiteral("finishedUnits"), finishedUnits)
        .put(QStringLiteral("transferBatch"), transferBatch)
        .put(QStringLiteral("initialStock"), initialStock)
        .put(QStringLiteral("componentReserved"), componentReserved)
        .put(QStringLiteral("priceSnapshot"), priceSnapshot);
}
