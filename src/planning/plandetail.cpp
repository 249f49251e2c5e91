/*
 * Works out what the planning page shows from a production book and a slice library, and carries
 * out the page's two changes to the book. detail() builds its result in steps that feed each
 * other: candidates, report, rack loads, the batch on show, conflicts and timeline. storePlan()
 * and removePlan() edit a book they are given, while savePlan() and deletePlan() have
 * ProductionModel::change() run them.
 */
#include "planning/plandetail.h"

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/referencedate.h"
#include "data/slicecatalog.h"

#include <algorithm>

QStringList PlanDetail::conflictNames(const ProductionBook& book) const {
    QStringList out;
    for (const ProductionPlan& other : conflicts)
        if (const std::optional<Product> product = book.product(other))
            out.append(product->name);
    return out;
}

std::optional<ProductionPlan> PlanDetail::handOver(const ProductionPlan& plan) const {
    // `current` counts from 1 and batch() takes an index from 0, so batch 1 is asked for as 0.
    const std::optional<PlateGroup> load = Operations::batch(current - 1, segments);
    if (!load)
        return std::nullopt;
    ProductionPlan copy = plan;
    copy.runs = load->runs;
    copy.transferBatch = int(current);
    return copy;
}

namespace PlanningQueries {

QString printerKey(const ProductionPlan& plan) {
    return plan.printerID ? *plan.printerID : plan.printer;
}

bool locked(const ProductionBook& book, const ProductionPlan& plan) {
    if (plan.finishedUnits)
        return true;
    // A book without a batch list has no exports, so an unfinished plan in it is not locked.
    if (!book.batches)
        return false;
    return std::any_of(book.batches->begin(), book.batches->end(),
                       [&](const BatchRecord& record) { return record.plan == plan.id; });
}

PlanDetail detail(const ProductionBook& book, const SliceCatalog& library, const ProductionPlan& plan,
                  const Product& product, qint64 chosenBatch) {
    PlanDetail out;
    out.candidates = product.candidates(library);
    const PriceMap noPrices;
    // The prices kept with the plan come first, so later changes in the book do not alter its
    // costs. The empty map is a named object so that the reference has something to bind to.
    const PriceMap& prices = plan.priceSnapshot ? *plan.priceSnapshot : book.prices ? *book.prices : noPrices;
    out.report = ProductionReport(product, plan.target, out.candidates, plan.runs,
                                  plan.externalReady.value_or(CountMap()), plan.stockReady(product), prices);
    try {
        // A plan without a machine is grouped with capacity 0. A PlateError ends up as text in
        // groupingError, and the rest of the detail is still worked out.
        out.segments =
            Operations::groups(plan.runs, out.candidates, plan.machine ? plan.machine->capacity : 0);
    } catch (const PlateError& error) {
        out.segments.clear();
        out.groupingError = error.message();
    }
    for (const BatchSegment& segment : out.segments)
        out.total += segment.repeats;
    // With 5 batches a choice of 9 gives 5 and a choice of 0 gives 1. Without batches the upper
    // bound is still 1, so `current` never drops to 0.
    out.current = std::min(std::max<qint64>(chosenBatch, 1), std::max<qint64>(out.total, 1));
    out.interval = book.occupied(plan, library);
    if (out.interval) {
        const QString key = printerKey(plan);
        for (const ProductionPlan& other : book.plans) {
            // A plan cannot conflict with itself, and finished plans no longer occupy their
            // printer.
            if (other.id == plan.id || other.finishedUnits || printerKey(other) != key)
                continue;
            const std::optional<DateInterval> theirs = book.occupied(other, library);
            // Whole milliseconds, so that touching intervals never overlap
            // through a rounding error.
            if (theirs &&
                ReferenceDate::milliseconds(theirs->start) <
                    ReferenceDate::milliseconds(out.interval->end()) &&
                ReferenceDate::milliseconds(out.interval->start) < ReferenceDate::milliseconds(theirs->end()))
                out.conflicts.push_back(other);
        }
    }
    out.timeline = PrintTimeline(plan.runs, out.candidates, plan.machine);
    for (const ProductionCandidate& candidate : out.candidates)
        out.names.emplace(candidate.id, candidate.title());
    out.finished = plan.finishedUnits.has_value();
    out.locked = locked(book, plan);
    out.transferable = out.report.printable() && !out.segments.empty() && !out.finished;
    return out;
}

// A selection whose plan was deleted falls through to the first sorted plan, so the page moves on
// without clearing the selection.
std::optional<ProductionPlan> selectedPlan(const ProductionBook& book, const std::optional<QUuid>& selected) {
    if (selected) {
        const auto found = std::find_if(book.plans.begin(), book.plans.end(),
                                        [&](const ProductionPlan& plan) { return plan.id == *selected; });
        if (found != book.plans.end())
            return *found;
    }
    const std::vector<ProductionPlan> sorted = book.sortedPlans();
    if (sorted.empty())
        return std::nullopt;
    return sorted.front();
}

EmptyState emptyState(const ProductionModel& production) {
    EmptyState state;
    // Returns with only the error set, so title and both offers stay empty.
    if (production.unread()) {
        state.error = production.loadError();
        return state;
    }
    const bool ready = production.ready();
    const bool products = !production.book().products.empty();
    state.title = ready ? QStringLiteral("还没有排产计划") : QStringLiteral("正在读取排产规划");
    // Once the book is ready, exactly one of the two is true, depending on whether there are
    // products. While it loads, both are false.
    state.hint = ready && products;
    state.toProducts = ready && !products;
    return state;
}

void storePlan(ProductionBook& book, const ProductionPlan& plan) {
    const auto existing = std::find_if(book.plans.begin(), book.plans.end(),
                                       [&](const ProductionPlan& other) { return other.id == plan.id; });
    // Checked before put(), so a refusal leaves the book untouched.
    if (existing != book.plans.end() && existing->finishedUnits)
        throw PlateError(QStringLiteral("计划已结束。"));
    book.put(plan);
    // Remembers the setup under the printer's identifier. The plan editor looks it up there and
    // does not ask for confirmation again on the same machine.
    if (plan.printerID && plan.machine) {
        if (!book.machines)
            book.machines.emplace();
        (*book.machines)[*plan.printerID] = *plan.machine;
    }
}

void removePlan(ProductionBook& book, const QUuid& plan) {
    std::erase_if(book.plans, [&](const ProductionPlan& other) { return other.id == plan; });
}

QFuture<void> savePlan(ProductionModel& production, const QString& user, const ProductionPlan& plan) {
    // The plan is captured by value, because the change may run after the caller's reference is
    // gone.
    return production.change(user, [plan](ProductionBook& book) { storePlan(book, plan); });
}

QFuture<void> deletePlan(ProductionModel& production, const QString& user, const QUuid& plan) {
    return production.change(user, [plan](ProductionBook& book) { removePlan(book, plan); });
}

} // namespace PlanningQueries
