/*
 * Fills the queue in one go, from a plan through loadProduction or from what a batch lacks through
 * retry. Both check the copies first, mark the host busy and then read plates one slice at a time,
 * each read's continuation calling loadNext or refillNext again. What has been gathered between
 * reads lives in a shared LoadRun or RefillRun. Once the last plate is in, replaceQueue and
 * setLink take it over, and endTask closes the task on success, failure and cancellation alike.
 */
#include "queue/printqueue.h"

#include "composer/failure.h"
#include "composer/platerror.h"
#include "data/batchrecord.h"
#include "data/machinepreset.h"
#include "data/productionmodel.h"
#include "queue/queuehost.h"

#include <algorithm>
#include <exception>
#include <utility>

// The queue filled as a whole from a production plan's rack batch, or from
// what an accepted batch still lacks. Either is read whole before the queue
// is replaced, so a failure leaves the queue as it was.

namespace {

const QString badCopies = QStringLiteral("每个打印盘的次数必须为 1–99。");
const QString missingRun = QStringLiteral("找不到排产中指定的打印盘。");
const QString missingRefill = QStringLiteral("找不到待补打的源盘。");

// Tests the 64-bit count before loadNext casts it to int: 1 and 99 pass, 0 and 100 do not.
bool validCopies(qint64 copies) {
    return copies >= 1 && copies <= 99;
}

// The first plate with the given number, or none.
std::optional<Plate> plateNumbered(const std::vector<Plate>& plates, int number) {
    for (const Plate& plate : plates) {
        if (plate.number == number)
            return plate;
    }
    return std::nullopt;
}

} // namespace

// Held by a shared_ptr that each pending continuation captures, so it lives as long as a read is
// under way. The plan is a copy, since loadProduction may return before the reads are done.
struct PrintQueue::LoadRun {
    ProductionPlan plan;
    MachinePreset machine;
    // Index of the first run not yet in plates. It moves on only once the plate is queued, so the
    // pass after a read takes up the same run again.
    std::size_t next = 0;
    std::map<QUuid, std::vector<Plate>> loaded;
    std::vector<Plate> plates;
    std::map<QUuid, std::set<QString>> libraryPlateIDs;
};

struct PrintQueue::RefillRun {
    BatchRecord batch;
    std::vector<QueueDraft::Row> rows; // what the batch still lacks
    std::size_t next = 0;
    std::vector<Plate> plates;
    std::map<QUuid, std::set<QString>> libraryPlateIDs;
};

void PrintQueue::handOver(const ProductionPlan& plan) {
    if (busy() || restoring() || refused())
        return;
    // A queue that holds something is not overwritten here: the plan waits until
    // confirmPendingPlan loads it or dropPendingPlan clears it.
    if (!holding().empty()) {
        setPendingPlan(plan);
        return;
    }
    loadProduction(plan);
}

void PrintQueue::confirmPendingPlan() {
    if (!m_pendingPlan)
        return;
    // Copied first, because clearing the pending plan destroys the object that a reference would
    // point to.
    const ProductionPlan plan = *m_pendingPlan;
    setPendingPlan(std::nullopt);
    loadProduction(plan);
}

void PrintQueue::dropPendingPlan() {
    setPendingPlan(std::nullopt);
}

void PrintQueue::loadProduction(const ProductionPlan& plan) {
    // A restore still appends the saved rows and sets the saved link and
    // settings at its end: a batch loaded meanwhile would be mixed with them.
    if (busy() || restoring())
        return;
    if (!plan.machine || plan.runs.empty() || refused())
        return;
    // One bad count refuses the whole plan before the host turns busy, so this path needs no
    // endTask.
    for (const ProductionRun& run : plan.runs) {
        if (!validCopies(run.copies)) {
            fail(badCopies);
            return;
        }
    }
    m_host.setBusy(true, QStringLiteral("正在载入排产批次…"));
    auto run = std::make_shared<LoadRun>();
    run->plan = plan;
    run->machine = *plan.machine;
    loadNext(run);
}

void PrintQueue::loadNext(std::shared_ptr<LoadRun> run) {
    try {
        while (run->next < run->plan.runs.size()) {
            const ProductionRun& production = run->plan.runs[run->next];
            const QUuid slice = production.id.slice;
            // With runs on slices A, A, B the first call starts reading A, the second queues two
            // plates and starts reading B, and the third queues the last plate and finishes.
            auto loaded = run->loaded.find(slice);
            if (loaded == run->loaded.end()) {
                // Each slice is read once per load, however many runs name it.
                library()
                    .loadPlates(slice)
                    .then(this,
                          [this, run, slice](QFuture<std::vector<Plate>> plates) {
                              try {
                                  run->loaded[slice] = plates.result();
                              } catch (...) {
                                  fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                                  endTask();
                                  return;
                              }
                              loadNext(run);
                          })
                    .onCanceled(this, [this] { endTask(); });
                return;
            }
            std::optional<Plate> plate = plateNumbered(loaded->second, production.id.plate);
            if (!plate)
                throw PlateError(missingRun);
            plate->copies = static_cast<int>(production.copies);
            // Two runs of one plate would otherwise be two rows of one id.
            const QString id = plate->id();
            // Only a repeat gets a new queueID: for plates 1, 2, 1 of one slice the third row
            // does, and the first two keep their ids.
            if (std::any_of(run->plates.begin(), run->plates.end(),
                            [&](const Plate& queued) { return queued.id() == id; }))
                plate->queueID = QUuid::createUuid();
            // Must come before the move below, after which the plate can no longer be asked for
            // its sourceID.
            run->libraryPlateIDs[slice].insert(plate->sourceID());
            run->plates.push_back(std::move(*plate));
            ++run->next;
        }
    } catch (...) {
        fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
        endTask();
        return;
    }
    replaceQueue(std::move(run->plates), std::move(run->libraryPlateIDs));
    setLink(run->plan.printer, run->plan.id, run->plan.transferBatch);
    assignOptions(kitOptions(run->machine));
    forgetLatestExport();
    m_host.showQueuePage();
    endTask();
}

void PrintQueue::retry(const BatchRecord& batch) {
    if (busy() || restoring() || refused())
        return;
    // A stored count can be anything; refuse before asking anything.
    for (const QueueDraft::Row& row : batch.remaining()) {
        if (!validCopies(row.copies)) {
            fail(badCopies);
            return;
        }
    }
    if (holding().empty()) {
        startRefill(batch);
        return;
    }
    if (!m_question)
        return;
    m_question({refillQuestion, QString(), QStringLiteral("替换")})
        .then(this, [this, batch](QFuture<bool> answer) {
            bool replace = false;
            // A question that failed counts as a no, so the queue is kept.
            try {
                replace = answer.result();
            } catch (...) {
            }
            if (replace)
                startRefill(batch);
        });
}

void PrintQueue::startRefill(const BatchRecord& batch) {
    // The answer may come after another task started.
    if (busy() || restoring() || refused())
        return;
    m_host.setBusy(true);
    auto run = std::make_shared<RefillRun>();
    run->batch = batch;
    run->rows = batch.remaining();
    refillNext(run);
}

void PrintQueue::refillNext(std::shared_ptr<RefillRun> run) {
    if (run->next < run->rows.size()) {
        // Copied for the continuation, which runs later. Unlike loadNext, this reads the slice
        // once for each row, even when two rows share it.
        const QueueDraft::Row row = run->rows[run->next];
        library()
            .loadPlates(row.slice)
            .then(this,
                  [this, run, row](QFuture<std::vector<Plate>> loaded) {
                      std::optional<Plate> plate;
                      try {
                          plate = plateNumbered(loaded.result(), row.plate);
                          if (!plate)
                              throw PlateError(missingRefill);
                      } catch (...) {
                          fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                          endTask();
                          return;
                      }
                      // Every refilled row gets its own queueID, so two rows of one plate stay
                      // apart.
                      plate->queueID = QUuid::createUuid();
                      plate->copies = row.copies;
                      run->libraryPlateIDs[row.slice].insert(plate->sourceID());
                      run->plates.push_back(std::move(*plate));
                      ++run->next;
                      refillNext(run);
                  })
            .onCanceled(this, [this] { endTask(); });
        return;
    }
    const BatchRecord& batch = run->batch;
    replaceQueue(std::move(run->plates), std::move(run->libraryPlateIDs));
    setLink(batch.printer, batch.plan, batch.index);
    const ProductionPlan* plan = nullptr;
    if (batch.plan) {
        for (const ProductionPlan& candidate : m_host.production().book().plans) {
            if (candidate.id == *batch.plan) {
                plan = &candidate;
                break;
            }
        }
    }
    // The plan's machine preset wins while the plan is still in the book. Failing that, the
    // options stored with the batch apply, and with neither the current options stay.
    if (plan && plan->machine)
        assignOptions(kitOptions(*plan->machine));
    else if (batch.options)
        assignOptions(*batch.options);
    m_host.showQueuePage();
    forgetLatestExport();
    endTask();
}

SwapOptions PrintQueue::kitOptions(const MachinePreset& preset) const {
    // A wait of 0 or less becomes no value, while 30 is passed on as 30. Head detection follows
    // the queue's current options, not the preset.
    return SwapOptions(preset.profile, preset.finalSwap, std::nullopt,
                       preset.wait > 0 ? std::optional<int>(preset.wait) : std::nullopt,
                       m_options.skipsHeadDetection());
}
