/*
 * Checks typed stock and price texts into entries and writes such entries into a production book.
 * Reading touches no book and returns nothing for unusable input. Writing does not repeat those
 * range checks, so entries should come from the readers. Part and filament prices share one map,
 * in which part keys carry a prefix.
 */
#include "factory/factorystock.h"

#include "composer/platerror.h"
#include "data/productionbook.h"
#include "data/productionplan.h"
#include "factory/factorytext.h"

#include <cmath>

namespace FactoryStock {

namespace {

std::optional<double> readPrice(const QString& text) {
    const std::optional<double> value = FactoryText::cNumber(text);
    // NaN is not less than 0, so the sign test alone would let it through.
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::nullopt;
    return value;
}

} // namespace

QString partPriceKey(const QString& stockKey) {
    return QStringLiteral("配件/") + stockKey;
}

std::optional<StockEntry> readStock(const QString& sku, const QString& balance, const QString& price) {
    StockEntry entry;
    entry.key = sku.trimmed();
    if (entry.key.isEmpty())
        return std::nullopt;
    const std::optional<qint64> quantity = FactoryText::wholeNumber(balance);
    if (!quantity || *quantity < 0 || *quantity > ProductionPlan::maxCopies)
        return std::nullopt;
    entry.quantity = *quantity;
    // An empty text is skipped before parsing, since readPrice would reject it and a part may have
    // no price.
    if (!price.isEmpty()) {
        entry.price = readPrice(price);
        if (!entry.price)
            return std::nullopt;
    }
    return entry;
}

std::optional<FilamentPrice> readFilamentPrice(const QString& material, const QString& kg) {
    FilamentPrice entry;
    entry.key = material.trimmed();
    if (entry.key.isEmpty())
        return std::nullopt;
    const std::optional<double> price = readPrice(kg);
    if (!price)
        return std::nullopt;
    entry.price = *price;
    return entry;
}

void saveStock(ProductionBook& book, const StockEntry& entry) {
    qint64 current = 0;
    if (book.stock) {
        const auto found = book.stock->find(entry.key);
        if (found != book.stock->end())
            current = found->second;
    }
    // With 10 in stock and 7 available, 3 are held: a new quantity of 2 is refused and 3 is
    // accepted. This test precedes the first write, so a refusal leaves the book unchanged.
    const qint64 held = current - book.available(entry.key);
    if (entry.quantity < held)
        throw PlateError(QStringLiteral("数量小于已预留的库存。"));
    if (!book.stock)
        book.stock = CountMap{};
    (*book.stock)[entry.key] = entry.quantity;
    if (!book.prices)
        book.prices = PriceMap{};
    if (entry.price)
        (*book.prices)[partPriceKey(entry.key)] = *entry.price;
    else
        book.prices->erase(partPriceKey(entry.key));
}

void saveFilamentPrice(ProductionBook& book, const FilamentPrice& entry) {
    if (!book.prices)
        book.prices = PriceMap{};
    (*book.prices)[entry.key] = entry.price;
}

} // namespace FactoryStock
