/*
 * Turns printer reports into batch states in two separate steps. updates() reads a live snapshot
 * and asks update() about each batch, which finds the batch's printer and looks for the batch tag
 * in the names, changing nothing. apply() then writes the results into a book and tests each batch
 * again with takes(), because that book may have moved on since the snapshot was read.
 */
#include "app/batchtracking.h"

#include "data/referencedate.h"

#include <algorithm>

namespace BatchTracking {

namespace {

// The batch still moves on from this state: an accepted or ended batch is
// never looked at again, and a start is recorded only once.
bool takes(const BatchRecord& batch, const QString& state) {
    if (batch.state == BatchState::accepted || batch.machineEnded)
        return false;
    // Only a start depends on machineStarted. A finish or failure is taken without a recorded
    // start, for example when a print began and ended between two snapshots.
    return state != BatchState::machineStarted || !batch.machineStarted;
}

// The one printer that prints for the batch: matched by device when any
// printer reports the batch's device, else by name. Two or more matches are
// no match at all.
const MonitoredPrinter* printerOf(const BatchRecord& batch, const std::vector<MonitoredPrinter>& printers) {
    std::vector<const MonitoredPrinter*> candidates;
    if (batch.deviceID) {
        for (const MonitoredPrinter& printer : printers) {
            if (printer.deviceID && *printer.deviceID == *batch.deviceID)
                candidates.push_back(&printer);
        }
    }
    // The name is tried only when no printer matched by device. Two device matches leave the list
    // filled, so the name does not decide between them and the result is null.
    if (candidates.empty()) {
        for (const MonitoredPrinter& printer : printers) {
            // The batch must have a printer name here; update() returns earlier for one without.
            if (printer.name == *batch.printer)
                candidates.push_back(&printer);
        }
    }
    return candidates.size() == 1 ? candidates.front() : nullptr;
}

bool isTrackedState(const QString& state) {
    return state == BatchState::machineStarted || state == BatchState::machineFinished ||
           state == BatchState::machineFailed;
}

} // namespace

QString tag(const QUuid& id) {
    // An identifier beginning 3f2a9c10-77b1 gives "3F2A9C10": the first group has exactly 8
    // digits, so no hyphen gets in.
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

std::optional<QString> update(const BatchRecord& batch, const std::vector<MonitoredPrinter>& printers) {
    if (batch.state == BatchState::accepted || batch.machineEnded || !batch.printer)
        return std::nullopt;
    const MonitoredPrinter* printer = printerOf(batch, printers);
    // A missing stale flag counts as fresh, while a missing file name leaves nothing to match.
    if (!printer || printer->stale.value_or(false) || !printer->fileName)
        return std::nullopt;
    const QString batchTag = tag(batch.id);
    // The tag must stand in both the printer's file name and the batch's own name. The comparison
    // is case-sensitive, so a lower-case tag does not match.
    if (!printer->fileName->contains(batchTag) || !batch.name.contains(batchTag) || !printer->state)
        return std::nullopt;
    const QString& state = *printer->state;
    // A paused print also counts as started, so a first report of PAUSE still records the start.
    if (state == QLatin1String("RUNNING") || state == QLatin1String("PAUSE")) {
        if (batch.machineStarted)
            return std::nullopt;
        return BatchState::machineStarted;
    }
    if (state == QLatin1String("FINISH"))
        return BatchState::machineFinished;
    if (state == QLatin1String("FAILED"))
        return BatchState::machineFailed;
    return std::nullopt;
}

std::vector<Update> updates(const MonitorSnapshot& snapshot, const std::vector<BatchRecord>& batches) {
    std::vector<Update> result;
    // A snapshot without a live flag is treated as not live.
    if (!snapshot.live.value_or(false))
        return result;
    for (const BatchRecord& batch : batches) {
        if (auto state = update(batch, snapshot.printers))
            result.push_back({batch.id, *state});
    }
    return result;
}

int apply(ProductionBook& book, const std::vector<Update>& updates, const QDateTime& now) {
    if (!book.batches)
        return 0;
    const double at = ReferenceDate::fromDateTime(now);
    int changed = 0;
    for (const Update& update : updates) {
        auto batch = std::find_if(book.batches->begin(), book.batches->end(),
                                  [&update](const BatchRecord& record) { return record.id == update.id; });
        if (batch == book.batches->end() || !isTrackedState(update.state) || !takes(*batch, update.state))
            continue;
        batch->state = update.state;
        // A finish and a failure both set machineEnded, and the state tells them apart. If one
        // list holds a finish and then a failure for the same batch, takes() refuses the second
        // and the count is 1.
        if (update.state == BatchState::machineStarted)
            batch->machineStarted = at;
        else
            batch->machineEnded = at;
        ++changed;
    }
    return changed;
}

} // namespace BatchTracking
