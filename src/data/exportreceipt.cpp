/*
 * Stores export receipts as JSON, reads them back, and derives figures from their items. Both
 * totals add up the copies of each item in 64 bits, since int counts can exceed an int together.
 * The swap count is a static function over a list of items, while a receipt carries its own stored
 * swaps, which are read back and not recomputed.
 */
#include "data/exportreceipt.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

ExportReceipt::Item ExportReceipt::Item::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // The arguments go to the constructor by position, and id, plate and count are all int:
    // exchanging two of them would still compile.
    return Item(in.required<int>(QStringLiteral("id")), in.required<QString>(QStringLiteral("name")),
                in.required<int>(QStringLiteral("plate")), in.required<int>(QStringLiteral("count")),
                in.optional<QByteArray>(QStringLiteral("preview")));
}

QJsonValue ExportReceipt::Item::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("plate"), plate)
        .put(QStringLiteral("count"), count)
        .put(QStringLiteral("preview"), preview);
}

QUrl ExportReceipt::url() const {
    return QUrl::fromLocalFile(path);
}

QString ExportReceipt::filename() const {
    return QFileInfo(path).fileName();
}

qint64 ExportReceipt::plateCount() const {
    qint64 total = 0;
    for (const Item& item : items)
        total += item.count;
    return total;
}

// One swap falls between each two copies, and one more follows the last when finalSwap is set:
// items of 3 and 2 copies need 4 swaps, or 5 with the final one.
int ExportReceipt::swapCount(const std::vector<Item>& items, bool finalSwap) {
    qint64 copies = 0;
    for (const Item& item : items)
        copies += item.count;
    const qint64 swaps = finalSwap ? copies : copies - 1;
    // An empty list without a final swap gives -1, which becomes 0; a sum beyond int stops at its
    // maximum.
    return int(std::clamp<qint64>(swaps, 0, std::numeric_limits<int>::max()));
}

ExportReceipt ExportReceipt::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return ExportReceipt(
        in.required<QUuid>(QStringLiteral("id")), in.required<QString>(QStringLiteral("path")),
        in.required<double>(QStringLiteral("generatedAt")), in.required<QString>(QStringLiteral("profile")),
        in.required<int>(QStringLiteral("swaps")), in.required<std::vector<Item>>(QStringLiteral("items")),
        in.optional<double>(QStringLiteral("openedAt")), in.optional<double>(QStringLiteral("printedAt")));
}

QJsonValue ExportReceipt::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("path"), path)
        .put(QStringLiteral("generatedAt"), generatedAt)
        .put(QStringLiteral("profile"), profile)
        .put(QStringLiteral("swaps"), swaps)
        .put(QStringLiteral("items"), items)
        .put(QStringLiteral("openedAt"), openedAt)
        .put(QStringLiteral("printedAt"), printedAt);
}
