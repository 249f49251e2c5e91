#pragma once

#include "account/monitorsnapshot.h"
#include "data/batchrecord.h"
#include "data/productionbook.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Marks the batches exported from a production plan's queue with what their
// printer reports: started, finished or failed. The match rests on the batch
// tag, which the export puts at the start of the proposed file name and the
// printer repeats in its job file name.
namespace BatchTracking {

// One batch's new state, as read from one snapshot.
struct Update {
    QUuid id;
    QString state; // one of BatchState::machineStarted, machineFinished, machineFailed

    bool operator==(const Update&) const = default;
};

// The first 8 characters of the identifier's upper-case text.
QString tag(const QUuid& id);

// The new state a printer's report gives the batch, if any; every test is
// made on the batch and the snapshot as given.
std::optional<QString> update(const BatchRecord& batch, const std::vector<MonitoredPrinter>& printers);

// The updates of every batch, in the book's order. A snapshot that is not
// live gives none.
std::vector<Update> updates(const MonitorSnapshot& snapshot, const std::vector<BatchRecord>& batches);

// Writes the updates into the book at `now`, each on the first batch with its
// identifier, and only while that batch still takes it: not accepted, not
// ended, and not started yet for a start. An update read from an older book
// therefore never replaces a start time, moves an end time or touches a
// batch accepted meanwhile. Returns the number of batches changed; never
// throws, so it can run as the mutation of ProductionModel::change.
int apply(ProductionBook& book, const std::vector<Update>& updates, const QDateTime& now);

} // namespace BatchTracking
