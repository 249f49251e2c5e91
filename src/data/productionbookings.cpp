/*
 * Moves pieces through the book: accepted plates enter stock, stock is set aside for plans, and
 * finished units take it out again. A plan keeps two tallies of what is set aside, reserved by
 * stock key and componentReserved by component code, and both grow by the same amounts. finish
 * demands enough in componentReserved and in stock, so accept or reserveArrivals has to cover the
 * components first. Each booking works on copies and assigns them after its last check, so an
 * exception leaves the book as it was.
 */
#include "data/productionbook.h"

#include "data/rackgrouping.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts typed in by hand can be of any size; a booking that would leave
// the 64-bit range is refused and the book stays as it was.
[[noreturn]] void tooLarge() {
    throw PlateError(QStringLiteral("数量或金额过大，无法登记。"));
}

// The builtin returns true when the exact result does not fit, which avoids the undefined
// behaviour of a plain signed overflow. subtract and multiply work the same way.
qint64 add(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_add_overflow(a, b, &out))
        tooLarge();
    return out;
}

qint64 subtract(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_sub_overflow(a, b, &out))
        tooLarge();
    return out;
}

qint64 multiply(qint64 a, qint64 b) {
    qint64 out;
    if (__builtin_mul_overflow(a, b, &out))
        tooLarge();
    return out;
}

} // namespace

// A batch without a plan, or whose plan or product cannot be found, is only marked accepted; stock
// and reservations stay unchanged.
void ProductionBook::accept(const QUuid& batchID, const std::map<qint64, qint64>& counts) {
    if (!batches)
        throw PlateError(QStringLiteral("找不到批次。"));
    const auto batch = std::find_if(batches->begin(), batches->end(),
                                    [&](const BatchRecord& record) { return record.id == batchID; });
    if (batch == batches->end())
        throw PlateError(QStringLiteral("找不到批次。"));

    const qint64 rowCount = qint64(batch->rows.size());
    // A row position left out of counts means no good plates, so an empty map is valid input.
    const auto countFor = [&](qint64 position) {
        const auto it = counts.find(position);
        return it == counts.end() ? qint64(0) : it->second;
    };
    // A batch can be accepted once only; a second booking would add its pieces to stock again.
    bool valid = batch->state != BatchState::accepted;
    // Positions outside the batch are caught here, because the loop over the rows below would
    // never look at them.
    for (const auto& [position, count] : counts)
        valid = valid && position >= 0 && position < rowCount;
    for (qint64 position = 0; valid && position < rowCount; ++position) {
        const qint64 count = countFor(position);
        valid = count >= 0 && count <= batch->rows[size_t(position)].copies;
    }
    if (!valid)
        throw PlateError(QStringLiteral("验收盘数无效或已登记。"));

    // plans.end() stands both for a batch without a plan and for a plan id the book does not hold.
    const auto plan = !batch->plan
                          ? plans.end()
                          : std::find_if(plans.begin(), plans.end(), [&](const ProductionPlan& candidate) {
                                return candidate.id == *batch->plan;
                            });
    const std::optional<Product> planned = plan != plans.end() ? product(*plan) : std::nullopt;
    // These stay empty unless a product was found, and newStock later tells whether there is
    // anything to assign besides the batch.
    std::optional<CountMap> newStock;
    std::optional<ProductionPlan> bookedPlan;
    if (planned) {
        if (!plan->isOpen())
            throw PlateError(QStringLiteral("计划已经完工。"));
        CountMap stockCopy = stock.value_or(CountMap());
        CountMap reservedCopy = plan->reserved.value_or(CountMap());
        CountMap componentCopy = plan->componentReserved.value_or(CountMap());
        // Rows with a count of 0 are walked too, so a foreign slice or plate is refused even if it
        // yielded nothing.
        for (qint64 position = 0; position < rowCount; ++position) {
            const QueueDraft::Row& row = batch->rows[size_t(position)];
            const auto slice = std::find_if(planned->slices.begin(), planned->slices.end(),
                                            [&](const ProductSlice& link) { return link.id == row.slice; });
            // The default iterator is only a placeholder: the check below tests slice first and so
            // never compares it.
            const auto plate = slice == planned->slices.end()
                                   ? std::vector<ProductPlate>::const_iterator()
                                   : std::find_if(slice->plates.begin(), slice->plates.end(),
                                                  [&](const ProductPlate& candidate) {
                                                      return candidate.number == row.plate;
                                                  });
            // A row the plan's slices no longer hold is refused, not
            // skipped: skipping would mark the batch accepted and lose the
            // plates it produced.
            if (slice == planned->slices.end() || plate == slice->plates.end())
                throw PlateError(QStringLiteral("此批次含计划以外的切片。"));
            for (const ComponentAmount& output : plate->output) {
                const auto line =
                    std::find_if(planned->assembly.begin(), planned->assembly.end(),
                                 [&](const ComponentAmount& part) { return part.code == output.code; });
                if (line == planned->assembly.end())
                    throw PlateError(QStringLiteral("组件资料不完整。"));
                const QString key = Operations::key(*planned, *line);
                const qint64 produced = multiply(countFor(position), output.quantity);
                stockCopy[key] = add(countIn(stockCopy, key), produced);
                // Reading the working copy lets rows that yield the same component share one need.
                // For 2 per unit and a target of 10, 20 are needed; with 15 set aside, 3 plates of
                // 4 pieces produce 12, of which 5 are set aside. All 12 enter stock, leaving 7
                // unreserved by this plan.
                const qint64 stillNeeded = std::max<qint64>(
                    0, subtract(multiply(line->quantity, plan->target), countIn(componentCopy, line->code)));
                const qint64 setAside = std::min(stillNeeded, produced);
                reservedCopy[key] = add(countIn(reservedCopy, key), setAside);
                componentCopy[line->code] = add(countIn(componentCopy, line->code), setAside);
            }
        }
        newStock = std::move(stockCopy);
        bookedPlan = *plan;
        bookedPlan->reserved = std::move(reservedCopy);
        bookedPlan->componentReserved = std::move(componentCopy);
    }

    // Everything is checked: only assignments from here on.
    if (newStock) {
        // newStock is set only together with bookedPlan and after the plan was found, so both
        // dereferences hold.
        stock = std::move(newStock);
        *plan = std::move(*bookedPlan);
    }
    batch->accepted = counts;
    batch->state = BatchState::accepted;
}

// Sets aside what is free and leaves any shortfall open, so it can be called again when more stock
// arrives. With 25 in stock, 10 held by other open plans and 12 by this one, 3 are free; if 8 are
// still needed, 3 are added.
void ProductionBook::reserveArrivals(const QUuid& planID) {
    const auto plan = std::find_if(plans.begin(), plans.end(),
                                   [&](const ProductionPlan& candidate) { return candidate.id == planID; });
    const std::optional<Product> planned =
        plan != plans.end() && plan->isOpen() ? product(*plan) : std::optional<Product>();
    if (!planned)
        throw PlateError(QStringLiteral("计划已结束。"));

    // A product was found, so plan points at an open plan from here on.
    CountMap reservedCopy = plan->reserved.value_or(CountMap());
    CountMap componentCopy = plan->componentReserved.value_or(CountMap());
    CountMap readyCopy = plan->externalReady.value_or(CountMap());
    for (const ComponentAmount& line : planned->assembly) {
        const QString key = Operations::key(*planned, line);
        // `available` reads the book as it was before this booking; the
        // working copy holds what earlier lines of this call set aside.
        const qint64 free =
            std::max<qint64>(0, subtract(available(key, plan->id), countIn(reservedCopy, key)));
        const qint64 need =
            subtract(multiply(line.quantity, plan->target), countIn(componentCopy, line.code));
        // The need is negative when more is set aside than the target asks for, for instance after
        // the target was lowered. Nothing is added then, and nothing is given back.
        const qint64 amount = need < 0 ? 0 : std::min(free, need);
        reservedCopy[key] = add(countIn(reservedCopy, key), amount);
        componentCopy[line.code] = add(countIn(componentCopy, line.code), amount);
        // The arrived count is replaced by the component's whole tally, not increased by this
        // call's amount.
        if (line.isExternal())
            readyCopy[line.code] = componentCopy[line.code];
    }
    plan->reserved = std::move(reservedCopy);
    plan->componentReserved = std::move(componentCopy);
    plan->externalReady = std::move(readyCopy);
}

void ProductionBook::finish(const QUuid& planID, qint64 units, double actualMaterialCost) {
    const auto plan = std::find_if(plans.begin(), plans.end(),
                                   [&](const ProductionPlan& candidate) { return candidate.id == planID; });
    const std::optional<Product> planned =
        plan != plans.end() && plan->isOpen() ? product(*plan) : std::optional<Product>();
    // The test for a missing product comes first because plan may be plans.end(), and reading its
    // target would then be invalid. isfinite is needed for NaN, which passes the test for negative
    // values.
    if (!planned || units < 1 || units > plan->target || !std::isfinite(actualMaterialCost) ||
        actualMaterialCost < 0)
        throw PlateError(QStringLiteral("请检查合格件数和实耗成本。"));

    CountMap stockCopy = stock.value_or(CountMap());
    const CountMap componentReserved = plan->componentReserved.value_or(CountMap());
    double boughtCost = 0;
    for (const ComponentAmount& line : planned->assembly) {
        const QString key = Operations::key(*planned, line);
        const qint64 used = multiply(line.quantity, units);
        // The pieces must be set aside for this plan and also be present in stock. The stock copy
        // already lacks what earlier lines used, so lines sharing a stock key cannot spend the
        // same pieces twice.
        if (countIn(componentReserved, line.code) < used || countIn(stockCopy, key) < used)
            throw PlateError(line.displayName() + QStringLiteral(" 尚未到位。请先验收打印件或预留配件。"));
        stockCopy[key] = subtract(countIn(stockCopy, key), used);
        if (line.isExternal()) {
            const QString priceKey = QStringLiteral("配件/") + key;
            // The plan's frozen price wins, and the book's current price is used only when the
            // snapshot lacks this key. An entry of 0 counts as a price; only a missing one stops
            // the booking.
            std::optional<double> price;
            if (plan->priceSnapshot && plan->priceSnapshot->contains(priceKey))
                price = plan->priceSnapshot->at(priceKey);
            else if (prices && prices->contains(priceKey))
                price = prices->at(priceKey);
            if (!price)
                throw PlateError(QStringLiteral("请先填写配件单价：") + key);
            // Bought parts are charged for the pieces used: 2 per unit for 5 units at 0.5 cost 5.
            // With a material cost of 20, the unit cost becomes 25 / 5 = 5.
            boughtCost += double(used) * *price;
        }
    }
    // The unit cost is written to the book; a value outside the finite
    // range would make every later save fail.
    const double unitCost = (boughtCost + actualMaterialCost) / double(units);
    if (!std::isfinite(unitCost))
        tooLarge();

    // Only the used pieces leave stock. The plan's reservations are not cleared, but available
    // counts those of open plans alone.
    stock = std::move(stockCopy);
    plan->finishedUnits = units;
    plan->actualUnitCost = unitCost;
}
