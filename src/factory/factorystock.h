#pragma once

#include <QString>

#include <optional>

struct ProductionBook;

// The stock and price bookings of the desk's "库存与成本" tab: the typed
// input checked into values, and the mutations the desk hands to the
// production model.
namespace FactoryStock {

// One "保存库存": a trimmed stock key, its counted quantity and the part's
// unit price (none removes the stored price).
struct StockEntry {
    QString key;
    qint64 quantity = 0;
    std::optional<double> price;
};

// One "保存价格": a trimmed filament key and its price per kilogram.
struct FilamentPrice {
    QString key;
    double price = 0;
};

// The typed stock line, or none when the key is blank, the quantity is not a
// whole number from 0 to 100,000,000 or the price is given but unreadable,
// negative or not finite.
std::optional<StockEntry> readStock(const QString& sku, const QString& balance, const QString& price);
// The typed filament line, or none when the key is blank or the price is
// missing, unreadable, negative or not finite.
std::optional<FilamentPrice> readFilamentPrice(const QString& material, const QString& kg);

// Sets the counted stock of a key and the part's unit price. Refuses with
// "数量小于已预留的库存。" a quantity below what open plans hold of the current
// stock, changing nothing.
void saveStock(ProductionBook& book, const StockEntry& entry);
void saveFilamentPrice(ProductionBook& book, const FilamentPrice& entry);

// The price key of a bought part.
QString partPriceKey(const QString& stockKey);

} // namespace FactoryStock
