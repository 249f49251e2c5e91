#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "data/queuedraft.h"
#include "data/usertext.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QueueLibrary;
class SerialExecutor;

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

// What the restore needs of the queue it fills: where the saved queue lies
// and the thread its file is read and written on, the library, the window's
// alert, and the few changes the restore makes to the queue. None of these
// changes counts as the operator's edit.
class RestoreTarget {
public:
    virtual QueueLibrary& library() = 0;
    // "queue.json" in the account's live data.
    virtual QString draftPath() const = 0;
    // Where the file is read and written, one call at a time and in order.
    virtual SerialExecutor& fileThread() = 0;
    virtual void setDraftReady(bool ready) = 0;
    // A task the operator started runs (an import, an add, a load).
    virtual bool operatorBusy() const = 0;
    // Says `message` in the window's alert, or takes it back out.
    virtual void fail(const QString& message) = 0;
    virtual void withdrawAlert(const QString& message) = 0;

    // The queue's rows, named by Plate::id.
    virtual int queuedRows() const = 0;
    virtual QString rowID(int row) const = 0;
    // Puts a plate of the library slice at `row`; whether its picture was
    // kept within the queue's budget.
    virtual bool placeRow(int row, const QUuid& slice, Plate plate) = 0;
    // Empty, no plates of any slice, no plan link, default settings.
    virtual void emptyQueue() = 0;
    virtual void setLink(const std::optional<QString>& printer, const std::optional<QUuid>& planID,
                         const std::optional<int>& batchIndex) = 0;
    virtual void assignOptions(const SwapOptions& options) = 0;
    // The rows not read yet, or whether the saved queue is held, changed.
    virtual void unreadChanged() = 0;
    // A restore ended; `edited` when the operator changed the queue while
    // it ran, which is saved at once.
    virtual void restoreEnded(bool edited) = 0;

protected:
    ~RestoreTarget() = default;
};

// The restore of the saved queue ("queue.json") into the queue that owns it,
// the hold that keeps the file as it is while it holds a queue the window
// could not read, and the rows whose slice could not be read for the moment
// until they take their places again.
//
// While the file is held the queue takes no change of the operator's: what
// was not seen is not decided. The file is read again when the queue's page
// is shown, while it stays shown, and when the operator asks; once it reads,
// its rows come in as at opening.
class DraftRestore : public QObject {
public:
    DraftRestore(RestoreTarget& target, qint64 previewBudget);
    ~DraftRestore() override;

    bool restoring() const { return m_restoring; }
    // The file may hold a queue this window never took in: nothing may
    // replace an existing one until a restore has read it. The writer reads
    // and clears it on its own thread.
    bool held() const { return m_held->load(); }
    const std::shared_ptr<std::atomic<bool>>& heldFlag() const { return m_held; }
    // Why the file is held now, a finished sentence naming the file or the
    // library and the reason; empty when it is not held.
    const QString& heldReason() const { return m_heldReason; }
    // Why a change of the operator's is refused now, a finished message;
    // empty when changes are taken.
    QString refusal() const;
    const std::vector<UnreadRow>& unreadRows() const { return m_unread; }
    // The queue's draft was written to the file: whatever was there, the
    // file now holds the window's queue.
    void draftWritten();

    // Reads the saved queue into the queue, then allows saving.
    QFuture<void> restore();
    // Tries again whatever could not be read: the saved queue when it is
    // held, else the rows not read yet. While the window runs a task of the
    // operator's it waits for the pause after it instead, so a reading
    // never goes ahead of the operator's own adds.
    void readAgain();
    // The queue's page is shown or left. Shown, whatever could not be read
    // is read at once, and again after each pause while it stays shown.
    void setShown(bool shown);
    // The queue changed: rows not read yet are tried again once the
    // operator has paused for `pause`, not on every change.
    void scheduleReadAgain();
    void setPause(std::chrono::milliseconds pause) { m_pause.setInterval(pause); }

    // An edit by the operator (or a task the operator started) changed the
    // draft; during a restore that decides what the restore's end saves.
    void noteEdit(bool detaches);
    // The queue was cleared or replaced: the rows not read go with it.
    void dropUnread();
    // A slice's plates were just read for an add: its rows not read yet
    // take their places first, so the add finds them queued.
    void takeBackRows(const QUuid& slice, const std::vector<Plate>& plates);
    // The queue row `id` goes: the unread rows behind it now follow
    // `before`, after those already there.
    void rowRemoved(const QString& id, const std::optional<QString>& before);

private:
    struct Run;

    QFuture<void> start(bool again);
    void readCatalogue(std::shared_ptr<Run> run);
    void readDraft(std::shared_ptr<Run> run);
    void restoreRows(std::shared_ptr<Run> run);
    // The library could not be read (`library` says why): the file is read
    // for its own form only, and held unless there is none, or, at an
    // opening, its rows come in as rows not read yet.
    void readWithoutLibrary(std::shared_ptr<Run> run, const QString& library, bool passing);
    // Runs a step of the restore; whatever it throws ends the restore with
    // the saved queue set aside, as an unreadable one is.
    void step(const std::shared_ptr<Run>& run, const std::function<void()>& work);
    void abandon(std::shared_ptr<Run> run, std::exception_ptr failure);
    // Whether `run` is still the restore that counts; one superseded by a
    // later restore just ends.
    bool current(const std::shared_ptr<Run>& run);
    // The queue as a restore starts from: empty, unlinked, default settings.
    void startOver();
    // The file was not taken in: it is held for `reason`, the queue stays as
    // it is, and `alert` is said unless the operator heard of it already.
    void holdFile(const std::shared_ptr<Run>& run, const QString& reason, const QString& alert);
    // Tells the operator that the saved queue was refused for what it holds,
    // and where it went: `keptAs` is its new name, empty when it stayed in
    // place (and is held).
    void reportRefusedDraft(const std::shared_ptr<Run>& run, const std::exception_ptr& failure,
                            const QString& keptAs);
    // Ends the restore; `restored` when the draft's rows were gone through.
    void finish(std::shared_ptr<Run> run, bool restored);
    void hold(const QString& reason);
    void endHold();
    // Says a message about the hold, taken back once its cause is gone.
    void sayHeld(const QString& message);
    // Starts the pause before the next reading while the page is shown and
    // something is still not read.
    void keepReading();

    // Reads the slices of the rows not read yet again, one after another.
    void rereadRows();
    void rereadNext(int generation, std::shared_ptr<std::vector<QUuid>> slices, std::size_t next);
    // Puts the slice's unread rows back in their places, or drops them when
    // the slice is gone or refused (`failure`); they wait when it could not
    // be read again.
    void takeBack(const QUuid& slice, const std::vector<Plate>& plates, const std::exception_ptr& failure);
    // The queue row just behind the row named `after`; the head for none.
    int rowBehind(const std::optional<QString>& after) const;

    RestoreTarget& m_target;
    const qint64 m_previewBudget;
    bool m_restoring = false;
    // The running restore has read the file: the operator's edits are taken
    // again, and the rows come in among them.
    bool m_fileRead = false;
    // Set on the main thread; the writer clears it once it wrote the file,
    // which then holds what the window shows.
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(false);
    QString m_heldReason;
    // What the alert was told about the hold, while it may still show it.
    QString m_heldAlert;
    int m_generation = 0;
    std::vector<UnreadRow> m_unread;
    // Counts the times the unread rows were dropped at once, so that a
    // reading asked for before does not touch rows that came since.
    int m_unreadGeneration = 0;
    // The generation a reading of the unread rows runs for, if any.
    std::optional<int> m_rereading;
    bool m_shown = false;
    QTimer m_pause;
    bool m_editedDuring = false;
    bool m_detachedDuring = false;
};
