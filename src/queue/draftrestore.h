#pragma once

#include "data/queuedraft.h"
#include "data/usertext.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A row of the saved queue whose slice could not be read for the moment (a
// permission taken away, a share that does not answer). Nothing was learnt
// about the slice, so the row stays: every draft written carries it in its
// place, and it is read again until it takes its place in the queue.
struct UnreadRow {
    QueueDraft::Row row;
    // The slice's name in the library.
    QString name;
    // Why it could not be read, a finished sentence.
    QString reason;
    // The queue row it follows (Plate::id); none at the head of the queue.
    std::optional<QString> after;

    bool operator==(const UnreadRow&) const = default;
};

namespace UnreadRows {

// Each slice once, in the order of its first row, with its plates:
// "甲（第 1–4、7 盘）、乙（第 2 盘）". The slices' names are marked, so a
// view short of room shortens only them.
UserText::NamedText slices(const std::vector<UnreadRow>& rows);

// The reasons, each once, in the order of their first row.
QStringList reasons(const std::vector<UnreadRow>& rows);

} // namespace UnreadRows
