/*
 * Answers questions about the queue from two members: m_plates, which holds the rows in order, and
 * m_libraryPlateIDs, which ties a library slice to the source identifiers of its plates. Counts,
 * weights, timing and the saved draft are worked out from them on each call, so no cached total
 * has to be kept in step. The setters compare first and emit their signal only when the value
 * really changes.
 */
#include "app/queue/printqueue.h"

#include "data/batchrecord.h"
#include "data/productionmodel.h"
#include "data/slicecatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>

PrintQueue::PrintQueue(ProductionModel& production, QObject* parent)
    : QAbstractListModel(parent)
    , m_production(production) {}

int PrintQueue::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_plates.size());
}

QVariant PrintQueue::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Plate& plate = m_plates[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return plate.filename();
    return {};
}

int PrintQueue::totalPlates() const {
    qint64 total = 0;
    for (const Plate& plate : m_plates)
        total += plate.copies;
    return static_cast<int>(total);
}

double PrintQueue::totalGrams() const {
    double total = 0;
    // The weight is stored per copy: 12.5 grams with 4 copies add 50.
    for (const Plate& plate : m_plates)
        total += plate.grams * plate.copies;
    return total;
}

int PrintQueue::queuedCount(const QUuid& slice) const {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return 0;
    int count = 0;
    // Rows are counted rather than identifiers, so one source queued on two rows counts twice.
    for (const Plate& plate : m_plates) {
        if (found->second.count(plate.sourceID()))
            ++count;
    }
    return count;
}

PrintTimeline PrintQueue::queueTiming() const {
    // The gap is the wait plus the machine's change time: 30 and 45 seconds give 75. An unset wait
    // counts as 0, and a linked plan that is not in the book or has no machine adds nothing.
    qint64 gap = m_options.waitSeconds.value_or(0);
    if (m_planID) {
        for (const ProductionPlan& plan : m_production.book().plans) {
            if (plan.id == *m_planID) {
                if (plan.machine)
                    gap += plan.machine->changeSeconds;
                break;
            }
        }
    }
    QList<PrintTimeline::Item> items;
    for (const Plate& plate : m_plates)
        items.append({plate.id(), plate.seconds, plate.copies});
    QList<PrintTimeline::Batch> batches;
    const int total = totalPlates();
    // An empty queue passes no batch at all instead of one with zero plates.
    if (total > 0)
        batches.append({total, 1});
    return PrintTimeline(items, gap, m_options.finalSwap, batches);
}

void PrintQueue::renameQueuedSlice(const QUuid& slice, const QString& name) {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return;
    bool changed = false;
    for (std::size_t row = 0; row < m_plates.size(); ++row) {
        Plate& plate = m_plates[row];
        if (!found->second.count(plate.sourceID()))
            continue;
        plate.displayName = name;
        changed = true;
        const QModelIndex at = index(static_cast<int>(row));
        // Each changed row is announced on its own for the views; platesChanged() follows once,
        // after the last row has its new name.
        Q_EMIT dataChanged(at, at);
    }
    if (changed)
        Q_EMIT platesChanged();
}

QueueDraft PrintQueue::draft() const {
    QueueDraft draft;
    for (const Plate& plate : m_plates) {
        const QString folder = QFileInfo(plate.source.toLocalFile()).dir().dirName();
        // A folder name that is no UUID gives a null identifier. Such a plate cannot be traced to
        // a library slice and is left out, so the draft may hold fewer rows than the queue.
        const QUuid slice = QUuid::fromString(folder);
        if (slice.isNull())
            continue;
        draft.rows.emplace_back(slice, plate.number, plate.copies);
    }
    draft.options = m_options;
    draft.printer = m_queuePrinter;
    draft.planID = m_planID;
    draft.batch = m_batchIndex;
    return draft;
}

QFuture<void> PrintQueue::restoreDraft() {
    setDraftReady(true);
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

void PrintQueue::importFiles(const QList<QUrl>&) {}

void PrintQueue::addLibrarySlice(const SavedSlice&) {}

void PrintQueue::handOver(const ProductionPlan&) {}

void PrintQueue::retry(const BatchRecord&) {}

void PrintQueue::setOptions(const SwapOptions& options) {
    if (m_options == options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
}

void PrintQueue::setHoveredPlate(const std::optional<QString>& plate) {
    if (m_hoveredPlate == plate)
        return;
    m_hoveredPlate = plate;
    Q_EMIT hoveredPlateChanged();
}

void PrintQueue::setDraftReady(bool ready) {
    if (m_draftReady == ready)
        return;
    m_draftReady = ready;
    Q_EMIT draftReadyChanged();
}
