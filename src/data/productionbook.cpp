/*
 * Checks products and plans before they enter the book, works out how much stock is free, and
 * turns the book into JSON and back. Both put overloads finish their checks first, then replace
 * the entry with the same id or append a new one. A plan can only be stored once its product is in
 * the catalogue. The reservations of an open plan are measured against available, which combines
 * the stock with what other plans hold.
 */
#include "data/productionbook.h"

#include "composer/json.h"
#include "data/productiontext.h"

#include <algorithm>
#include <limits>
#include <set>

namespace {

// A missing map and a missing key both read as 0. The lookup uses find because operator[] would
// insert an entry and cannot run on a const map.
qint64 entry(const std::optional<CountMap>& map, const QString& key) {
    if (!map)
        return 0;
    const auto it = map->find(key);
    return it == map->end() ? 0 : it->second;
}

} // namespace

void ProductionBook::put(const Product& product) {
    product.validate();
    // The product's own id is skipped, so saving it again or changing only the case of its name is
    // not taken for a clash.
    for (const Product& other : products)
        if (other.id != product.id && ProductionText::sameIgnoringCase(other.name, product.name))
            throw PlateError(QStringLiteral("已有同名产品。"));
    const auto it = std::find_if(products.begin(), products.end(),
                                 [&](const Product& other) { return other.id == product.id; });
    if (it != products.end())
        *it = product;
    else
        products.push_back(product);
}

void ProductionBook::removeProduct(const QUuid& id) {
    // Finished plans block the removal as well, since a plan without a snapshot finds its product
    // here by id. An id that matches nothing removes nothing and raises no error.
    if (std::any_of(plans.begin(), plans.end(),
                    [&](const ProductionPlan& plan) { return plan.product == id; }))
        throw PlateError(QStringLiteral("请先删除这个产品的排产计划。"));
    std::erase_if(products, [&](const Product& product) { return product.id == id; });
}

void ProductionBook::put(const ProductionPlan& plan) {
    // The product has to be in the catalogue even when the plan carries its own snapshot.
    const auto catalogued = std::find_if(products.begin(), products.end(),
                                         [&](const Product& product) { return product.id == plan.product; });
    if (catalogued == products.end())
        throw PlateError(QStringLiteral("请选择有效的产品。"));
    if (plan.target < 1 || plan.target > ProductionPlan::maxTarget)
        throw PlateError(QStringLiteral("目标成品数量须为 1–10,000。"));
    if (plan.printer.trimmed().isEmpty())
        throw PlateError(QStringLiteral("请选择或填写指定打印机。"));
    const QString copiesMessage = QStringLiteral("请检查各盘打印次数。");
    for (const ProductionRun& run : plan.runs)
        if (run.copies < 1 || run.copies > ProductionPlan::maxCopies)
            throw PlateError(copiesMessage);
    // insert reports false for a key already in the set, so a plate listed twice is refused rather
    // than having its copies added up.
    std::set<SlicePlateKey> runKeys;
    for (const ProductionRun& run : plan.runs)
        if (!runKeys.insert(run.id).second)
            throw PlateError(copiesMessage);

    // The catalogue product can be replaced after the snapshot was taken, so the snapshot decides
    // which parts this plan has.
    const Product& product = plan.snapshot ? *plan.snapshot : *catalogued;
    if (plan.externalReady) {
        QStringList bought;
        for (const ComponentAmount& part : product.externalParts())
            bought.append(part.code);
        // Codes may be left out, but a listed one must be an external part of this product. A
        // count of 0 is accepted.
        for (const auto& [code, count] : *plan.externalReady)
            if (!bought.contains(code) || count < 0 || count > ProductionPlan::maxCopies)
                throw PlateError(QStringLiteral("请检查非打印配件的到位数量。"));
    }
    if (plan.machine) {
        const MachinePreset& machine = *plan.machine;
        if (machine.capacity < 1 || machine.capacity > 99 || machine.wait < 0 || machine.wait > 3600 ||
            machine.changeSeconds < 0 || machine.changeSeconds > 3600)
            throw PlateError(QStringLiteral("打印机套件设置无效。"));
    }
    // The map is ordered, so when several keys fail the message always names
    // the same one: the first in key order.
    if (plan.isOpen() && plan.reserved)
        for (const auto& [key, count] : *plan.reserved)
            if (count < 0 || count > available(key, plan.id))
                throw PlateError(QStringLiteral("库存不足或已被其他计划预留：") + key);

    // Replacing in place keeps the plan's position in the book, which orders plans of the same
    // date.
    const auto existing = std::find_if(plans.begin(), plans.end(),
                                       [&](const ProductionPlan& other) { return other.id == plan.id; });
    if (existing != plans.end())
        *existing = plan;
    else
        plans.push_back(plan);
}

qint64 ProductionBook::available(const QString& key, const std::optional<QUuid>& excluding) const {
    // A 128-bit sum cannot overflow for any number of 64-bit entries a book
    // can hold, so the result is exact whatever the stored counts are.
    __int128 reservedSum = 0;
    // With 10 in stock and open plans holding 3 and 4, 3 are free; excluding the plan that holds 3
    // gives 6. put excludes the plan being saved, so its old reservation does not count against
    // the new one.
    for (const ProductionPlan& plan : plans)
        if (plan.isOpen() && (!excluding || plan.id != *excluding))
            reservedSum += entry(plan.reserved, key);
    const __int128 free = __int128(entry(stock, key)) - reservedSum;
    if (free <= 0)
        return 0;
    // Negative stored reservations can push the result past the 64-bit range, so it is capped
    // before narrowing.
    return free > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max() : qint64(free);
}

ProductionBook ProductionBook::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // The values are matched to the struct's fields by position, so this order must follow the
    // declarations in ProductionBook.
    return ProductionBook{
        in.optional<std::map<QString, PrinterAppearance>>(QStringLiteral("printerPreferences")),
        in.required<std::vector<Product>>(QStringLiteral("products")),
        in.required<std::vector<ProductionPlan>>(QStringLiteral("plans")),
        in.optional<FilamentPalette>(QStringLiteral("filamentPalette")),
        in.optional<std::map<QString, MachinePreset>>(QStringLiteral("machines")),
        in.optional<CountMap>(QStringLiteral("stock")),
        in.optional<PriceMap>(QStringLiteral("prices")),
        in.optional<std::vector<BatchRecord>>(QStringLiteral("batches")),
    };
}

QJsonValue ProductionBook::toJson() const {
    // These keys must stay the same as those fromJson reads, or a saved field is not found again.
    return Json::Writer()
        .put(QStringLiteral("printerPreferences"), printerPreferences)
        .put(QStringLiteral("products"), products)
        .put(QStringLiteral("plans"), plans)
        .put(QStringLiteral("filamentPalette"), filamentPalette)
        .put(QStringLiteral("machines"), machines)
        .put(QStringLiteral("stock"), stock)
        .put(QStringLiteral("prices"), prices)
        .put(QStringLiteral("batches"), batches);
}
