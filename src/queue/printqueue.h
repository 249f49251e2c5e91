#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "data/productionplan.h"
#include "data/queuedraft.h"
#include "data/serialexecutor.h"
#include "data/usertext.h"
#include "look/printtimeline.h"
#include "queue/draftrestore.h"
#include "queue/queuedrag.h"
#include "queue/queuelibrary.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QueueHost;
struct BatchRecord;
struct MachinePreset;
struct SavedSlice;

// The print queue of one account's window: the plates in print order with
// their copies, where each came from in the slice library, the swap settings
// of the next export and the link to the production plan whose batch fills
// it. One row per queued plate.
//
// Every change is saved to "queue.json" once the window's restore of the
// saved queue has ended; the long operations (imports, library adds, plan
// loads, refills) hold the window's busy flag from start to end. While the
// saved queue is held (it could not be read) every change of the
// operator's is refused, with why, in the window's alert.
class PrintQueue : public QAbstractListModel, private RestoreTarget {
    Q_OBJECT
public:
    // What the queue's pictures may take together. Each file's pictures are
    // bounded on their own, but a queue gathers any number of files: past
    // this a plate comes without its picture, as one over its file's budget
    // does, and everything else about it stays.
    static constexpr qint64 previewBudget = 256LL * 1024 * 1024;

    enum Role {
        IdRole = Qt::UserRole + 1, // Plate::id
        SourceIDRole,
        NumberRole,
        CopiesRole,
        SecondsRole,
        GramsRole,
        PreviewRole,
        FilenameRole,
    };

    // A yes/no question for the operator: the question, what it is about
    // (may be empty) and the button that answers yes; "取消" answers no.
    struct Query {
        QString text;
        QString details;
        QString confirm;
    };
    // Asks the operator; the answer may come later.
    using Question = std::function<QFuture<bool>(const Query& query)>;

    // What the queue holds, its plates that cannot be read for the moment
    // counted: every action that empties, replaces or exports the queue
    // asks here, never the rows shown alone.
    struct Holding {
        int rows = 0;   // rows in the queue
        int plates = 0; // their prints, copies counted
        // Saved rows whose slice could not be read for the moment.
        int unreadRows = 0;
        int unreadPlates = 0;
        // The saved queue itself is held, not read: what it holds is not
        // known, and may be anything.
        bool unreadDraft = false;

        bool empty() const { return rows == 0 && unreadRows == 0 && !unreadDraft; }
        bool partlyUnread() const { return unreadRows > 0 || unreadDraft; }
    };

    static inline const QString refillQuestion = QStringLiteral("用剩余打印盘替换当前队列？");

    explicit PrintQueue(QueueHost& host, QObject* parent = nullptr);
    ~PrintQueue() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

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
    // A restore of the saved queue is running.
    bool restoring() const;
    // "queue.json" may hold a queue this window never took in (the file or
    // the library could not be read for the moment, or a refused file could
    // not be set aside): nothing replaces an existing file until a restore
    // has read it, and the queue takes no change of the operator's.
    bool draftHeld() const;
    // Why the saved queue is held, naming the file or the library and the
    // reason; empty when it is not.
    QString heldReason() const;
    // Saved rows whose slice could not be read for the moment, each with
    // the queue row it stands behind. Each draft written carries them in
    // their places among the queue's rows.
    const std::vector<UnreadRow>& unreadRows() const;
    Holding holding() const;
    // What the queue page says while any plate is not read: a line counting
    // the plates and prints and naming the slices and their plates, and
    // why; both empty when everything is read.
    UserText::NamedText unreadNotice() const;
    QString unreadReasons() const;
    // Which plates cannot be read now, said for a question about the
    // queue; empty when everything is read.
    QString unreadSentence() const;
    // Where the queue's totals are shown while plates are not read: that
    // they leave those plates out; empty when everything is read.
    QString totalsNote() const;

    // Plates queued, copies counted.
    int totalPlates() const;
    // Filament of the whole queue, copies counted.
    double totalGrams() const;
    // Rows (not copies) that came from the library slice.
    int queuedCount(const QUuid& slice) const;
    // The print-time estimate of the queue, with the swap gap of the linked
    // plan's machine and the swap settings' wait.
    PrintTimeline queueTiming() const;
    // The saved form of the queue: rows by library slice and plate number.
    QueueDraft draft() const;
    // Where the draft is saved: "queue.json" in the account's live data.
    QString draftPath() const override;
    // For a migration package: writes the draft to the file now, on the
    // calling thread, which ends a hold; a file held and still there is left
    // as it is (false), and the package carries it as it was saved. A
    // failure to write is thrown, naming the file.
    bool saveDraftNow();
    // Finishes once every draft write asked for so far has ended (for
    // whoever replaces the account's files, and for tests).
    QFuture<void> draftWrites();

    // The library the queue reads; the account's store unless replaced.
    void setLibrary(std::unique_ptr<QueueLibrary> library);
    // The window's questions: before a refill replaces a queue that holds
    // anything, before an export leaves plates out. Without one, the answer
    // is no.
    void setQuestion(Question question) { m_question = std::move(question); }
    QFuture<bool> ask(const Query& query) const;
    // How long the queue waits after the operator's last change before it
    // reads again what could not be read.
    void setRereadPause(std::chrono::milliseconds pause);

    // Restores the saved queue, then allows saving. Never fails: problems go
    // to the window's error alert. The future finishes when it has ended.
    QFuture<void> restoreDraft();
    // Reads again what could not be read. A saved queue held is read again
    // without a second alert; once it reads, its rows come in as at
    // opening. Otherwise the slices of the rows not read yet are read again:
    // the rows that read take their places back in the queue, those whose
    // slice is gone or was refused are named and dropped, the others wait.
    // Runs when the operator asks, when the queue's page is shown and after
    // each pause while it stays shown, and after a pause once the queue
    // changed.
    void readUnreadAgain();
    // The queue's page is shown or left.
    void setPageShown(bool shown);

    // Adding plates.
    // Queues the plates of 3MF files, importing them into the library first.
    void importFiles(const QList<QUrl>& files);
    // Queues the plates of a library slice.
    void addLibrarySlice(const SavedSlice& slice);
    // Appends the plates whose source is not queued yet.
    void appendToQueue(const std::vector<Plate>& plates);

    // Editing.
    void setCopies(const QString& plateID, int change);
    void move(int index, int offset);
    // Moves the dragged row onto the target row's place; false when refused.
    bool dropRow(const QList<QueueDrag>& items, const QString& onto);
    void duplicatePlate(int index);
    void removePlate(const Plate& plate);
    void clearQueue();
    void detachPlan();
    // Shows the slice's new name on every row that came from it.
    void renameQueuedSlice(const QUuid& slice, const QString& name);
    // False when the change was refused.
    bool setOptions(const SwapOptions& options);
    void setHoveredPlate(const std::optional<QString>& plate);
    // Off while a package restore replaces the saved queue; changes seen
    // meanwhile are never written.
    void setDraftReady(bool ready) override;

    // Production batches.
    // A plan's rack batch from the planning page: loads at once into an
    // empty queue, else waits in pendingPlan for the operator.
    void handOver(const ProductionPlan& plan);
    // The operator chose to replace the queue with the pending plan.
    void confirmPendingPlan();
    // The confirmation closed without replacing.
    void dropPendingPlan();
    void loadProduction(const ProductionPlan& plan);
    // What an accepted batch still lacks, from the factory desk.
    void retry(const BatchRecord& batch);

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
    // The rows not read yet, or whether the saved queue was read, changed.
    void unreadRowsChanged();
    // The draft was written to "queue.json".
    void draftSaved();

private:
    struct ImportRun;
    struct LoadRun;
    struct RefillRun;

    QueueLibrary& library() override;
    bool busy() const;
    // A long task ends: clears the window's busy flag.
    void endTask();
    void fail(const QString& message) override;
    // Whether a change of the operator's is refused now (the saved queue is
    // held, or still being read); the refusal is said.
    bool refused();

    // What the restore works on (RestoreTarget).
    SerialExecutor& fileThread() override { return m_writer; }
    bool operatorBusy() const override;
    void withdrawAlert(const QString& message) override;
    int queuedRows() const override { return rowCount(); }
    QString rowID(int row) const override;
    bool placeRow(int row, const QUuid& slice, Plate plate) override;
    void emptyQueue() override;
    void unreadChanged() override;

    void importNext(std::shared_ptr<ImportRun> run);
    void loadNext(std::shared_ptr<LoadRun> run);
    void startRefill(const BatchRecord& batch);
    void refillNext(std::shared_ptr<RefillRun> run);

    // Internal state changes; none of them counts as the operator's edit.
    // Every way a plate enters the queue passes its preview through
    // keepPreviewsWithinBudget first.
    void insertRow(int row, Plate plate);
    // Removes one row; the unread rows behind it follow the row before it.
    void removeRow(int row);
    void uniteLibraryPlateIDs(const QUuid& slice, const std::vector<Plate>& plates);
    // The queue was cleared or replaced: the rows not read go with it.
    void replaceQueue(std::vector<Plate> plates, std::map<QUuid, std::set<QString>> libraryPlateIDs);
    void setLink(const std::optional<QString>& printer, const std::optional<QUuid>& planID,
                 const std::optional<int>& batchIndex) override;
    void assignOptions(const SwapOptions& options) override;
    void setAddingLibraryItem(const std::optional<QUuid>& slice);
    void setPendingPlan(const std::optional<ProductionPlan>& plan);
    void forgetLatestExport();
    SwapOptions kitOptions(const MachinePreset& preset) const;
    // Leaves out the previews of `incoming` (in order) that would take the
    // pictures the queue holds, `kept` counted too, past previewBudget.
    void keepPreviewsWithinBudget(std::vector<Plate>& incoming, const std::vector<Plate>& kept) const;

    // An edit by the operator (or a task the operator started) changed the
    // draft; during a restore that decides what the restore's end saves.
    void noteEdit(bool detaches);
    // Changes of the draft are looked at once per event-loop turn, and when
    // the queue goes.
    void scheduleDraftCheck();
    void checkDraft();
    void saveDraft(const QueueDraft& draft);
    enum class DraftWrite { Written, Skipped, Held };
    QFuture<DraftWrite> writeDraft(const QueueDraft& draft);
    // A restore ended: the queue as it left it is what the file holds, and
    // only the operator's edits meanwhile (`edited`) are saved at once.
    void restoreEnded(bool edited) override;

    QueueHost& m_host;
    // Taken as the queue is made: the window around it is gone by the time
    // its last draft is written.
    const QString m_draftPath;
    std::unique_ptr<QueueLibrary> m_library;
    Question m_question;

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

    // The restore of the saved queue and the rows not read yet.
    std::unique_ptr<DraftRestore> m_restore;

    QTimer m_draftTimer;
    QueueDraft m_seenDraft;
    // Number of the newest write handed to the writer; an older write still
    // waiting is skipped, since a newer draft follows it.
    std::shared_ptr<std::atomic<quint64>> m_newestWrite = std::make_shared<std::atomic<quint64>>(0);
    // Writes the draft off the main thread, one file at a time and in order.
    // Declared last: destroyed first, so the last draft still lands.
    SerialExecutor m_writer;
};
