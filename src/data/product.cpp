/*
 * Turns sliced plates into the plates of a product, prices them, checks a whole product against
 * its rules and carries these types to and from JSON. A plate from the composer enters through
 * fromPlate, which evens out its figures, and is kept in a ProductSlice of the Product.
 * Product::validate then works from the product's own fields to its assembly and on to each linked
 * plate, whose output may name only printed components of that assembly. Reading JSON does not run
 * these checks, so a caller that needs them calls validate itself.
 */
#include "data/product.h"

#include "composer/json.h"
#include "composer/plate.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <set>

namespace {
const QString componentMessage = QStringLiteral("请为每项选择不同的组件编号，并填写 1–10,000 的整数数量。");
}

const QStringList& ComponentAmount::codes() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays good.
    static const QStringList letters = [] {
        QStringList out;
        for (const QChar letter : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            out.append(QString(letter));
        return out;
    }();
    return letters;
}

QString ComponentAmount::label() const {
    return QStringLiteral("组件 ") + code + QStringLiteral(" × ") + QString::number(quantity);
}

QString ComponentAmount::displayName() const {
    QString text = QStringLiteral("组件 ") + code;
    if (name)
        text += QStringLiteral(" · ") + *name;
    return text;
}

// Product::validate uses this twice: for the assembly with every letter allowed, and for a plate's
// output with only the printed codes. Both ends of the range pass, so 1 and 10,000 are accepted
// while 0 and 10,001 are refused.
void ComponentAmount::validate(const std::vector<ComponentAmount>& lines, const QStringList& allowed) {
    if (lines.empty())
        throw PlateError(componentMessage);
    for (const ComponentAmount& line : lines)
        if (!allowed.contains(line.code) || line.quantity < 1 || line.quantity > maxQuantity)
            throw PlateError(componentMessage);
    // Inserting a code already in the set reports false, so the second "A" of A, B, A is the one
    // that throws.
    std::set<QString> seen;
    for (const ComponentAmount& line : lines)
        if (!seen.insert(line.code).second)
            throw PlateError(componentMessage);
}

ComponentAmount ComponentAmount::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // The values fill the struct by position, so their order must follow the order of its fields.
    // Swapping name and stockCode would still compile, as both are optional strings.
    return ComponentAmount{in.required<QString>(QStringLiteral("code")),
                           in.required<qint64>(QStringLiteral("quantity")),
                           in.optional<QString>(QStringLiteral("name")),
                           in.optional<bool>(QStringLiteral("external")),
                           in.optional<std::vector<QString>>(QStringLiteral("colorIDs")),
                           in.optional<QString>(QStringLiteral("stockCode"))};
}

QJsonValue ComponentAmount::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("code"), code)
        .put(QStringLiteral("quantity"), quantity)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("external"), external)
        .put(QStringLiteral("colorIDs"), colorIDs)
        .put(QStringLiteral("stockCode"), stockCode);
}

ProductPlate ProductPlate::fromPlate(const Plate& plate, std::vector<ComponentAmount> output) {
    ProductPlate out;
    out.number = plate.number;
    // A time below 1, negative ones included, is stored as 0.
    out.seconds = plate.seconds < 1 ? 0 : plate.seconds;
    // Adding 0.0 turns a negative zero into a plain zero.
    out.grams = std::isfinite(plate.grams) && plate.grams >= 0 ? plate.grams + 0.0 : 0.0;
    out.output = std::move(output);
    out.nozzle = plate.nozzle;
    std::vector<MaterialUse> uses;
    uses.reserve(plate.filaments.size());
    for (const Filament& filament : plate.filaments) {
        // The strict reader turns "nan", "inf" and overflowing texts into 0
        // grams, so no weight can poison a cost sum.
        const double grams = Json::parseDecimal(filament.attribute(QStringLiteral("used_g"))).value_or(0.0);
        uses.push_back(MaterialUse{filament.id(), filament.type(), filament.color(), grams});
    }
    // Set even when the plate has no filaments: the list is then present but empty, which cost
    // treats like an absent one.
    out.uses = std::move(uses);
    return out;
}

// Prices each filament by its own key when all weights are known, otherwise the plate's total
// weight at the fallback price. With 20 g priced at 100 and 5 g without a price of its own, a
// fallback of 80 gives 2.0 + 0.4 = 2.4 yuan.
std::optional<double> ProductPlate::cost(const PriceMap& prices, std::optional<double> fallback) const {
    // Prices are not checked on the way in, so an infinite or NaN one, or a sum that overflows,
    // ends here as no cost.
    const auto finite = [](double value) -> std::optional<double> {
        if (!std::isfinite(value))
            return std::nullopt;
        return value;
    };
    // One use of 0 grams is enough to set the whole list aside, since a sum without that filament
    // would come out too low. fromPlate stores 0 for a weight it could not read.
    const bool weighed =
        uses && !uses->empty() &&
        std::all_of(uses->begin(), uses->end(), [](const MaterialUse& use) { return use.grams > 0; });
    if (weighed) {
        double sum = 0;
        for (const MaterialUse& use : *uses) {
            const auto price = prices.find(use.key());
            // One filament with neither price leaves the whole plate without a cost, rather than
            // with a partial sum.
            if (price == prices.end() && !fallback)
                return std::nullopt;
            sum += use.grams * (price != prices.end() ? price->second : *fallback) / 1000.0;
        }
        return finite(sum);
    }
    // Without usable weights per filament the price map is not consulted, even if it holds every
    // key; only the fallback counts. A plate of 25 g at 80 yuan costs 2.0.
    if (!fallback)
        return std::nullopt;
    return finite(*fallback * grams / 1000.0);
}

ProductPlate ProductPlate::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return ProductPlate{in.required<int>(QStringLiteral("number")),
                        in.required<qint64>(QStringLiteral("seconds")),
                        in.required<double>(QStringLiteral("grams")),
                        in.required<std::vector<ComponentAmount>>(QStringLiteral("output")),
                        in.optional<QString>(QStringLiteral("nozzle")),
                        in.optional<std::vector<MaterialUse>>(QStringLiteral("uses"))};
}

QJsonValue ProductPlate::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("number"), number)
        .put(QStringLiteral("seconds"), seconds)
        .put(QStringLiteral("grams"), grams)
        .put(QStringLiteral("output"), output)
        .put(QStringLiteral("nozzle"), nozzle)
        .put(QStringLiteral("uses"), uses);
}

ProductSlice ProductSlice::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return ProductSlice{in.required<QUuid>(QStringLiteral("id")),
                        in.required<std::vector<ProductPlate>>(QStringLiteral("plates"))};
}

QJsonValue ProductSlice::toJson() const {
    return Json::Writer().put(QStringLiteral("id"), id).put(QStringLiteral("plates"), plates);
}

// Plate 3 of a slice gives the slice's UUID text followed by "#3", so plates with the same number
// in different slices stay apart.
QString SlicePlateKey::timingID() const {
    return Json::uuidText(slice) + QLatin1Char('#') + QString::number(plate);
}

SlicePlateKey SlicePlateKey::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return SlicePlateKey{in.required<QUuid>(QStringLiteral("slice")),
                         in.required<int>(QStringLiteral("plate"))};
}

QJsonValue SlicePlateKey::toJson() const {
    return Json::Writer().put(QStringLiteral("slice"), slice).put(QStringLiteral("plate"), plate);
}

// Mixes the same two fields that equality compares, so equal keys hash alike; std::hash for this
// type forwards here too.
size_t qHash(const SlicePlateKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.slice, key.plate);
}

QString ProductionCandidate::title() const {
    return name + QStringLiteral(" · 盘 ") + QString::number(plate.number);
}

QStringList Product::printedCodes() const {
    QStringList out;
    // A line with no external flag counts as printed, so it lands here and not in externalParts.
    for (const ComponentAmount& line : assembly)
        if (!line.isExternal())
            out.append(line.code);
    return out;
}

std::vector<ComponentAmount> Product::externalParts() const {
    std::vector<ComponentAmount> out;
    for (const ComponentAmount& line : assembly)
        if (line.isExternal())
            out.push_back(line);
    return out;
}

// The order of the checks decides which message the operator sees. The assembly must pass before
// the slices are looked at, because the plates are measured against its codes.
void Product::validate() const {
    if (name.trimmed().isEmpty())
        throw PlateError(QStringLiteral("请输入产品名称。"));
    // Written as a negated range with isfinite, so NaN and infinity are refused along with values
    // out of range; 0 and 1,000,000 both pass. An absent cost is allowed.
    if (costPerKilogram &&
        !(std::isfinite(*costPerKilogram) && *costPerKilogram >= 0 && *costPerKilogram <= 1000000))
        throw PlateError(QStringLiteral("请输入 0–1,000,000 的每千克耗材成本。"));
    ComponentAmount::validate(assembly, ComponentAmount::codes());
    std::set<QUuid> links;
    for (const ProductSlice& link : slices)
        if (!links.insert(link.id).second)
            throw PlateError(QStringLiteral("产品中有重复的切片关联。"));
    // When every assembly line is external this list is empty, and any linked slice is then
    // refused: its plates can neither name a code nor leave their output empty.
    const QStringList printed = printedCodes();
    for (const ProductSlice& link : slices) {
        std::set<int> numbers;
        for (const ProductPlate& plate : link.plates)
            numbers.insert(plate.number);
        // Repeated numbers collapse in the set: plates 1, 2, 2 leave two numbers against three
        // plates and are refused. Numbers need only differ, not run without gaps.
        if (link.plates.empty() || numbers.size() != link.plates.size())
            throw PlateError(QStringLiteral("切片的打印盘不完整。"));
        for (const ProductPlate& plate : link.plates) {
            // Looked at before the general check, which would refuse the same code with a less
            // helpful message. If B has become external while a plate still yields B, the operator
            // is told to change the slice's output first.
            for (const ComponentAmount& line : plate.output)
                if (!printed.contains(line.code))
                    throw PlateError(QStringLiteral("移除组件或改为非打印配件前，请先修改关联切片的产出。"));
            ComponentAmount::validate(plate.output, printed);
        }
    }
}

Product Product::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // Filled by position as well; name, details, material and assemblyNotes share one type, so a
    // wrong order among them would go unnoticed by the compiler.
    return Product{in.required<QUuid>(QStringLiteral("id")),
                   in.required<QString>(QStringLiteral("name")),
                   in.required<QString>(QStringLiteral("details")),
                   in.optional<QByteArray>(QStringLiteral("photo")),
                   in.optional<QString>(QStringLiteral("photoCaption")),
                   in.required<QString>(QStringLiteral("material")),
                   in.optional<std::vector<QString>>(QStringLiteral("colorIDs")),
                   in.optional<double>(QStringLiteral("costPerKilogram")),
                   in.required<QString>(QStringLiteral("assemblyNotes")),
                   in.required<std::vector<ComponentAmount>>(QStringLiteral("assembly")),
                   in.required<std::vector<ProductSlice>>(QStringLiteral("slices"))};
}

QJsonValue Product::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("details"), details)
        .put(QStringLiteral("photo"), photo)
        .put(QStringLiteral("photoCaption"), photoCaption)
        .put(QStringLiteral("material"), material)
        .put(QStringLiteral("colorIDs"), colorIDs)
        .put(QStringLiteral("costPerKilogram"), costPerKilogram)
        .put(QStringLiteral("assemblyNotes"), assemblyNotes)
        .put(QStringLiteral("assembly"), assembly)
        .put(QStringLiteral("slices"), slices);
}
