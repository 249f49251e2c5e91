#pragma once

#include "composer/json.h"
#include "composer/swapoptions.h"
#include "data/slicecatalog.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The saved form of the print queue ("queue.json" in the account's live
// data). The row type is also the row of a production batch record.
struct QueueDraft {
    // One queued plate of a slice library entry.
    struct Row {
        QUuid slice;    // SavedSlice::id
        int plate = 1;  // plate number inside the slice's 3MF, from 1
        int copies = 1; // 1 to 99

        Row() = default;
        Row(QUuid slice, int plate, int copies)
            : slice(slice)
            , plate(plate)
            , copies(copies) {}

        bool operator==(const Row&) const = default;

        static Row fromJson(const QJsonValue& value);
        QJsonValue toJson() const;
    };

    std::vector<Row> rows;
    SwapOptions options;
    // The three below name the production plan's batch the queue was loaded
    // from; all absent for a queue made by hand.
    std::optional<QString> printer;
    std::optional<QUuid> planID;
    std::optional<int> batch;

    QueueDraft() = default;
    QueueDraft(std::vector<Row> rows, SwapOptions options, std::optional<QString> printer = std::nullopt,
               std::optional<QUuid> planID = std::nullopt, std::optional<int> batch = std::nullopt)
        : rows(std::move(rows))
        , options(std::move(options))
        , printer(std::move(printer))
        , planID(planID)
        , batch(batch) {}

    bool operator==(const QueueDraft&) const = default;

    static QueueDraft fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

    // Whether a row may be loaded: a known slice, plate from 1, 1–99 copies.
    static bool isValidRow(const Row& row, const QSet<QUuid>& sliceIDs);

    // Decodes the bytes of a draft file (decoding errors unchanged) and fails
    // with "队列引用了无效的打印盘。" at the first row that names a slice
    // outside `sliceIDs` or has a plate or copies out of range.
    static void validate(const QByteArray& bytes, const QSet<QUuid>& sliceIDs);

    // The same check against a slice library's entries.
    static void validate(const QByteArray& bytes, const SliceCatalog& catalog);
};
