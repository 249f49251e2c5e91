/*
 * Turns batch records into JSON and back, and works out which copies of a batch still lack
 * acceptance. Accepted counts are keyed by row position, so they hold only while the order of the
 * rows stays as it was; the rows and the counts have to be stored and changed together. A lookup
 * that finds no count reads as zero, and the remaining rows are built on that lookup.
 */
#include "data/batchrecord.h"

#include "composer/json.h"

#include <limits>

namespace Json {
// Has to stand before fromJson and toJson: a specialization must be declared before the first use
// that would instantiate it.
template <> struct Codec<std::map<qint64, qint64>> {
    static std::map<qint64, qint64> decode(const QJsonValue& value) {
        if (!value.isObject())
            fail(QStringLiteral("应为对象"));
        std::map<qint64, qint64> out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::optional<qint64> position = parseWholeNumber(it.key());
            if (!position)
                fail(QStringLiteral("的成员名“%1”不是整数").arg(it.key()));
            // The map orders positions as numbers, whereas the object's names sort as text, with
            // "10" before "2". Should two names parse to the same position, emplace keeps the
            // first.
            out.emplace(*position, Codec<qint64>::decode(it.value()));
        }
        return out;
    }
    static QJsonValue encode(const std::map<qint64, qint64>& values) {
        QJsonObject object;
        for (const auto& [position, count] : values)
            object.insert(QString::number(position), count);
        return object;
    }
};
} // namespace Json

// The braces fill the members by position, so this list must follow the declaration order in the
// struct. A new member needs its place here and the same name in toJson.
BatchRecord BatchRecord::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return BatchRecord{in.required<QUuid>(QStringLiteral("id")),
                       in.optional<QUuid>(QStringLiteral("plan")),
                       in.optional<int>(QStringLiteral("index")),
                       in.required<double>(QStringLiteral("created")),
                       in.optional<QString>(QStringLiteral("printer")),
                       in.required<QString>(QStringLiteral("name")),
                       in.required<std::vector<QueueDraft::Row>>(QStringLiteral("rows")),
                       in.required<std::map<qint64, qint64>>(QStringLiteral("accepted")),
                       in.required<QString>(QStringLiteral("state")),
                       in.optional<double>(QStringLiteral("machineStarted")),
                       in.optional<double>(QStringLiteral("machineEnded")),
                       in.optional<QString>(QStringLiteral("deviceID")),
                       in.optional<bool>(QStringLiteral("archived")),
                       in.optional<qint64>(QStringLiteral("acceptedUnits")),
                       in.optional<double>(QStringLiteral("materialCost")),
                       in.optional<double>(QStringLiteral("hardwareCost")),
                       in.optional<SwapOptions>(QStringLiteral("options"))};
}

QJsonValue BatchRecord::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("plan"), plan)
        .put(QStringLiteral("index"), index)
        .put(QStringLiteral("created"), created)
        .put(QStringLiteral("printer"), printer)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("rows"), rows)
        .put(QStringLiteral("accepted"), accepted)
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("machineStarted"), machineStarted)
        .put(QStringLiteral("machineEnded"), machineEnded)
        .put(QStringLiteral("deviceID"), deviceID)
        .put(QStringLiteral("archived"), archived)
        .put(QStringLiteral("acceptedUnits"), acceptedUnits)
        .put(QStringLiteral("materialCost"), materialCost)
        .put(QStringLiteral("hardwareCost"), hardwareCost)
        .put(QStringLiteral("options"), options);
}

// A plain find, not operator[], which would insert a zero entry and make the record unequal to its
// stored form.
qint64 BatchRecord::acceptedCount(std::size_t position) const {
    auto found = accepted.find(static_cast<qint64>(position));
    return found == accepted.end() ? 0 : found->second;
}

std::vector<QueueDraft::Row> BatchRecord::remaining() const {
    std::vector<QueueDraft::Row> rows;
    for (std::size_t position = 0; position < this->rows.size(); ++position) {
        const QueueDraft::Row& row = this->rows[position];
        const qint64 done = acceptedCount(position);
        // A row accepted in full or beyond its copies is left out, so each row returned asks for
        // at least one copy.
        if (done >= row.copies)
            continue;
        // A stored count can be anything; a lack too large for a row's
        // copies stays too large (and is refused there), never wraps.
        const qint64 lack = static_cast<qint64>(row.copies) - done;
        // With 5 copies and 2 accepted the lack is 3. A stored count of -3000000000 gives
        // 3000000005, which is cut to 2147483647 before the narrowing to int.
        const int copies =
            lack > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(lack);
        rows.emplace_back(row.slice, row.plate, copies);
    }
    return rows;
}
