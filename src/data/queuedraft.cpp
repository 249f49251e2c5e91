/*
 * Converts queue drafts and their rows to and from JSON, and checks a saved draft against the
 * known slices. Reading applies no range check to rows, so a caller that needs valid rows must run
 * validate on the bytes as well.
 */
#include "data/queuedraft.h"

QueueDraft::Row QueueDraft::Row::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return Row(in.required<QUuid>(QStringLiteral("slice")), in.required<int>(QStringLiteral("plate")),
               in.required<int>(QStringLiteral("copies")));
}

QJsonValue QueueDraft::Row::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("slice"), slice)
        .put(QStringLiteral("plate"), plate)
        .put(QStringLiteral("copies"), copies);
}

QueueDraft QueueDraft::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return QueueDraft(
        in.required<std::vector<Row>>(QStringLiteral("rows")),
        in.required<SwapOptions>(QStringLiteral("options")), in.optional<QString>(QStringLiteral("printer")),
        in.optional<QUuid>(QStringLiteral("planID")), in.optional<int>(QStringLiteral("batch")));
}

QJsonValue QueueDraft::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("rows"), rows)
        .put(QStringLiteral("options"), options)
        .put(QStringLiteral("printer"), printer)
        .put(QStringLiteral("planID"), planID)
        .put(QStringLiteral("batch"), batch);
}

bool QueueDraft::isValidRow(const Row& row, const QSet<QUuid>& sliceIDs) {
    // The plate number has no upper check: plate 7 of a slice with two plates passes here.
    return sliceIDs.contains(row.slice) && row.plate >= 1 && row.copies >= 1 && row.copies <= 99;
}

void QueueDraft::validate(const QByteArray& bytes, const QSet<QUuid>& sliceIDs) {
    const QueueDraft draft = Json::decodeDocument<QueueDraft>(bytes);
    // Only rows are checked, not the printer, plan or batch, and a draft without rows passes.
    for (const Row& row : draft.rows) {
        if (!isValidRow(row, sliceIDs))
            throw PlateError(QStringLiteral("队列引用了无效的打印盘。"));
    }
}

void QueueDraft::validate(const QByteArray& bytes, const SliceCatalog& catalog) {
    // Collects the ids once, so each row needs a set lookup instead of a walk through the catalog.
    QSet<QUuid> ids;
    for (const SavedSlice& entry : catalog.entries)
        ids.insert(entry.id);
    validate(bytes, ids);
}
