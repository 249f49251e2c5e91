#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "data/productionplan.h"
#include "data/queuedraft.h"
#include "look/printtimeline.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

class ProductionModel;
struct BatchRecord;
struct SavedSlice;

// The print queue of one account's window: the plates in print order with
// their copies, where each came from in the slice library, the swap settings
// of the next export and the link to the production plan whose batch fills
// it. One row per queued plate.
class PrintQueue : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PrintQueue(ProductionModel& production, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<Plate>& plates() const { return m_plates; }
    // Library slice -> the source identifiers of its plates in the queue.
    const std::map<QUuid, std::set<QString>>& libraryPlateIDs() const { return m_libraryPlateIDs; }
    const std::optional<QUuid>& addingLibraryItem() const { return m_addingLibraryItem; }
    const std::optional<ProductionPlan>& pendingPlan() const { return m_pendingPlan; }
    const std::optional<QString>& queuePrinter() const { return m_queuePrinter; }
    const SwapOptions& options() const { return m_options; }
    const QUuid& dragSession() const { return m_dragSession; }
    const std::optional<QString>& hoveredPlate() const { return m_hoveredPlate; }
    bool draftReady() const { return m_draftReady; }
    const std::optional<QUuid>& planID() const { return m_planID; }
    const std::optional<int>& batchIndex() const { return m_batchIndex; }

    // Plates queued, copies counted.
    int totalPlates() const;
    // Filament of the whole queue, copies counted.
    double totalGrams() const;
    // Rows (not copies) that came from the library slice.
    int queuedCount(const QUuid& slice) const;
    // The print-time estimate of the queue, with the swap gap of the linked
    // plan's machine and the swap settings' wait.
    PrintTimeline queueTiming() const;

    // Shows the slice's new name on every row that came from it.
    void renameQueuedSlice(const QUuid& slice, const QString& name);

    // The queue's saved form: every plate as its library slice (the folder
    // its stored file lies in), number and copies, with the settings and the
    // plan link.
    QueueDraft draft() const;

    // Restores the saved queue once, when the window opens; queue changes
    // are saved only afterwards.
    QFuture<void> restoreDraft();
    // Queues the plates of 3MF files, importing them into the library first.
    void importFiles(const QList<QUrl>& files);
    // Queues the plates of a library slice.
    void addLibrarySlice(const SavedSlice& slice);
    // A plan's rack batch from the planning page.
    void handOver(const ProductionPlan& plan);
    // What an accepted batch still lacks, from the factory desk.
    void retry(const BatchRecord& batch);

    void setOptions(const SwapOptions& options);
    void setHoveredPlate(const std::optional<QString>& plate);
    // Off while a package restore replaces the saved queue.
    void setDraftReady(bool ready);

Q_SIGNALS:
    void platesChanged();
    void libraryPlateIDsChanged();
    void addingLibraryItemChanged();
    void pendingPlanChanged();
    void queuePrinterChanged();
    void optionsChanged();
    void hoveredPlateChanged();
    void draftReadyChanged();
    void planIDChanged();
    void batchIndexChanged();

private:

    ProductionModel& m_production;
    std::vector<Plate> m_plates;
    std::map<QUuid, std::set<QString>> m_libraryPlateIDs;
    std::optional<QUuid> m_addingLibraryItem;
    std::optional<ProductionPlan> m_pendingPlan;
    std::optional<QString> m_queuePrinter;
    SwapOptions m_options;
    QUuid m_dragSession = QUuid::createUuid();
    std::optional<QString> m_hoveredPlate;
    bool m_draftReady = false;
    std::optional<QUuid> m_planID;
    std::optional<int> m_batchIndex;
};
