#pragma once

#include "data/productionbook.h"
#include "data/productionreport.h"
#include "data/rackgrouping.h"
#include "look/printtimeline.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class ProductionModel;
struct SliceCatalog;

// Everything the detail of one plan shows, worked out from the book and the
// library as they are now. Never stored: the page asks again at every change.
struct PlanDetail {
    std::vector<ProductionCandidate> candidates{};
    ProductionReport report{};
    std::vector<BatchSegment> segments{};
    // Why the runs could not be put into rack loads; segments are empty then.
    std::optional<QString> groupingError{};
    qint64 total = 0;   // rack batches
    qint64 current = 1; // the batch on show, 1 to max(total, 1)
    std::optional<DateInterval> interval{};
    std::vector<ProductionPlan> conflicts{}; // in book order
    PrintTimeline timeline{};
    std::map<SlicePlateKey, QString> names{}; // the first title of a key
    bool finished = false;
    // Exported at least once, or finished: neither edited nor deleted here.
    bool locked = false;
    // "转入此批" may hand over the current batch.
    bool transferable = false;

    // The products of the conflicting plans that have one, in book order.
    QStringList conflictNames(const ProductionBook& book) const;
    // The copy of `plan` holding only the current batch, marked with its
    // number; none when there is no such batch.
    std::optional<ProductionPlan> handOver(const ProductionPlan& plan) const;
};

namespace PlanningQueries {

PlanDetail detail(const ProductionBook& book, const SliceCatalog& library, const ProductionPlan& plan,
                  const Product& product, qint64 chosenBatch);

// The printer a plan occupies: its machine identifier, else its name.
QString printerKey(const ProductionPlan& plan);
bool locked(const ProductionBook& book, const ProductionPlan& plan);

// The clicked plan while the book has it, else the earliest plan.
std::optional<ProductionPlan> selectedPlan(const ProductionBook& book, const std::optional<QUuid>& selected);

// What the detail area shows while it shows no plan.
struct EmptyState {
    QString title;           // "还没有排产计划", "正在读取排产规划"
    bool hint = false;       // "新建计划，选择产品、目标数量和打印机。"
    bool toProducts = false; // "前往产品名录"
    // The book could not be read: its error stands in the empty state's
    // place, with the way to read it again, and nothing claims that the
    // account has no plans; the page's error line does not say it twice.
    std::optional<QString> error;
};
EmptyState emptyState(const ProductionModel& production);

// The page's two changes of the book, run inside ProductionModel::change on
// the book as it is then. Storing refuses to overwrite a finished plan
// ("计划已结束。"): the completion and its stock bookings would be lost.
void storePlan(ProductionBook& book, const ProductionPlan& plan);
void removePlan(ProductionBook& book, const QUuid& plan);

// The same two changes as the page makes them: through the model, on the
// book as it is when the change runs.
QFuture<void> savePlan(ProductionModel& production, const QString& user, const ProductionPlan& plan);
QFuture<void> deletePlan(ProductionModel& production, const QString& user, const QUuid& plan);

} // namespace PlanningQueries
