#pragma once

#include "composer/plate.h"
#include "data/queuedraft.h"
#include "data/usertext.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PrintQueue;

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

// The restore of the saved queue ("queue.json") into the print queue that
// owns it, the hold that keeps the file from being replaced while it holds
// a queue the window could not take in, and the rows whose slice could not
// be read for the moment until they take their places again. It changes the
// queue only through the queue's own internal changes, none of which counts
// as the operator's edit.
class DraftRestore : public QObject {
public:
    explicit DraftRestore(PrintQueue& queue);
    ~DraftRestore() override;

    bool restoring() const { return m_restoring; }
    // The file may hold a queue this window never took in: nothing may
    // replace an existing one until a restore has read it. The writer reads
    // and clears it on its own thread.
    bool held() const { return m_held->load(); }
    const std::shared_ptr<std::atomic<bool>>& heldFlag() const { return m_held; }
    // Whether the operator was told that edits are not saved while held;
    // the first write held back says it once.
    bool heldSaid() const { return m_heldSaid; }
    void setHeldSaid() { m_heldSaid = true; }
    const std::vector<UnreadRow>& unreadRows() const { return m_unread; }
    // The saved queue itself was not read (the file or the library could
    // not be read for the moment): what it holds is not in the queue.
    // Once the operator emptied or replaced the queue it is no longer part
    // of it, though the file stays held until it is read.
    bool draftUnread() const { return m_unreadDraft && !m_unreadDraft->givenUp; }
    // Why, a finished sentence; empty when nothing was said.
    QString draftUnreadReason() const { return draftUnread() ? m_unreadDraft->reason : QString(); }
    // The queue's draft was written to the file.
    void draftWritten();

    // Reads the saved queue into the queue, then allows saving.
    QFuture<void> restore();
    // Tries again whatever could not be read: the saved queue when it was
    // not read, else the rows not read yet. While the window runs a task of
    // the operator's it waits for the pause after it instead, so a reading
    // never goes ahead of the operator's own adds.
    void readAgain();
    // The queue changed: whatever could not be read is tried again once
    // the operator has paused for `pause`, not on every change.
    void scheduleReadAgain();
    void setPause(std::chrono::milliseconds pause) { m_pause.setInterval(pause); }

    // An edit by the operator (or a task the operator started) changed the
    // draft; during a restore that decides what the restore's end saves,
    // while the saved queue is not read what its coming in keeps.
    void noteEdit(bool detaches);
    // The operator changed the swap settings.
    void noteOptions();
    // The queue was cleared or replaced, by the operator or by a restore:
    // the rows not read go with it.
    void dropUnread();
    // The operator emptied or replaced the queue: its rows not read go,
    // and a saved queue not read yet is not taken in once it reads.
    void giveUpUnread();
    // A slice's plates were just read for an add: its rows not read yet
    // take their places first, so the add finds them queued.
    void takeBackRows(const QUuid& slice, const std::vector<Plate>& plates);
    // The queue row `id` goes: the unread rows behind it now follow
    // `before`, after those already there.
    void rowRemoved(const QString& id, const std::optional<QString>& before);

private:
    struct Run;

    // The saved queue as far as it is not in the queue.
    struct UnreadDraft {
        QString reason;
        // The library could not be read: the queue shown was kept as it was
        // (another account's after a package restore, say), so the saved
        // queue is tried again only while the queue is still this one.
        // Without it, the queue holds the operator's doing since the file
        // could not be read, and the saved queue comes in ahead of it.
        std::optional<QueueDraft> untouched;
        // What the operator did meanwhile, which the saved queue coming in
        // keeps.
        bool edited = false;
        bool detached = false;
        bool optionsChanged = false;
        // The operator emptied or replaced the queue: the file, once read,
        // is not taken in but saved over.
        bool givenUp = false;
    };

    QFuture<void> start(bool again);
    void readCatalogue(std::shared_ptr<Run> run);
    void readDraft(std::shared_ptr<Run> run);
    void restoreRows(std::shared_ptr<Run> run);
    // The library could not be read at opening: the saved queue's rows come
    // in as rows not read yet, `failure` their reason.
    void readDraftUnread(std::shared_ptr<Run> run, std::exception_ptr failure);
    // Runs a step of the restore; whatever it throws ends the restore with
    // the saved queue set aside, as an unreadable one is.
    void step(const std::shared_ptr<Run>& run, const std::function<void()>& work);
    void abandon(std::shared_ptr<Run> run, std::exception_ptr failure);
    // Whether `run` is still the restore that counts; one superseded by a
    // later restore just ends.
    bool current(const std::shared_ptr<Run>& run);
    // The queue as a restore starts from: empty, unlinked, default settings;
    // what the operator did before is gone with it.
    void startOver();
    // The saved queue was not taken in and the queue stays as it is: the
    // file is held, and tried again while the queue is left as it is now.
    // `message`, when given, goes to the window's alert.
    void holdForRetry(const std::shared_ptr<Run>& run, const std::optional<QString>& message);
    // The file could not be read for the moment: it is held and read again,
    // and the operator's doing meanwhile is kept (see UnreadDraft).
    // `library`, when given, is why the library could not be read either.
    void holdUnreadDraft(const std::shared_ptr<Run>& run, const std::exception_ptr& failure,
                         const std::optional<QString>& library = std::nullopt);
    // Tells the operator that the saved queue was not taken in, why, and
    // where it went: `keptAs` is its new name, empty when it stayed in place.
    void reportUnreadDraft(const std::exception_ptr& failure, const QString& keptAs);
    // Ends the restore; `restored` when the draft's rows were gone through.
    void finish(std::shared_ptr<Run> run, bool restored);
    // `said` when the operator already knows that edits are not saved.
    void hold(bool held, bool said = false);
    void setUnreadDraft(std::optional<UnreadDraft> unread);

    // Reads the slices of the rows not read yet again, one after another.
    void rereadRows();
    void rereadNext(int generation, std::shared_ptr<std::vector<QUuid>> slices, std::size_t next);
    // Puts the slice's unread rows back in their places, or drops them when
    // the slice is gone or refused (`failure`); they wait when it could not
    // be read again.
    void takeBack(const QUuid& slice, const std::vector<Plate>& plates, const std::exception_ptr& failure);
    // Whether the operator's task runs, which a reading must not go ahead of.
    bool operatorBusy() const;

    PrintQueue& m_queue;
    bool m_restoring = false;
    // Set on the main thread while no write is pending; the writer clears it
    // once it wrote the file, which then holds what the window shows.
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(false);
    bool m_heldSaid = false;
    int m_generation = 0;
    std::vector<UnreadRow> m_unread;
    // Counts the times the unread rows were dropped at once, so that a
    // reading asked for before does not touch rows that came since.
    int m_unreadGeneration = 0;
    // The generation a reading of the unread rows runs for, if any.
    std::optional<int> m_rereading;
    std::optional<UnreadDraft> m_unreadDraft;
    QTimer m_pause;
    bool m_editedDuring = false;
    bool m_detachedDuring = false;
};
