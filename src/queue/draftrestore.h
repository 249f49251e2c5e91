#pragma once

#include "composer/plate.h"
#include "data/queuedraft.h"
#include "data/usertext.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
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

    // Reads the saved queue into the queue, then allows saving.
    QFuture<void> restore();
    // Tries again whatever could not be read: the whole restore while the
    // queue is still as it was left then, else the rows not read yet.
    void readAgain();
    // Reads the slices of the rows not read yet again.
    void rereadRows();

    // An edit by the operator (or a task the operator started) changed the
    // draft; during a restore that decides what the restore's end saves.
    void noteEdit(bool detaches);
    // The queue was cleared or replaced: the rows not read go with it.
    void dropUnread();
    // The queue row `id` goes: the unread rows behind it now follow
    // `before`, after those already there.
    void rowRemoved(const QString& id, const std::optional<QString>& before);

private:
    struct Run;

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
    // Tells the operator that the saved queue was not taken in, why, and
    // where it went: `keptAs` is its new name, empty when it stayed in place.
    void reportUnreadDraft(const std::exception_ptr& failure, const QString& keptAs);
    // Ends the restore; `restored` when the draft's rows were gone through.
    void finish(std::shared_ptr<Run> run, bool restored);
    // `said` when the operator already knows that edits are not saved.
    void hold(bool held, bool said = false);

    void rereadNext(int generation, std::shared_ptr<std::vector<QUuid>> slices, std::size_t next);
    // Puts the slice's unread rows back in their places, or drops them when
    // the slice is gone or refused.
    void takeBackRows(const QUuid& slice, QFuture<std::vector<Plate>> loaded);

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
    // The queue as the restore left it when the saved queue was not taken in.
    std::optional<QueueDraft> m_retryDraft;
    bool m_editedDuring = false;
    bool m_detachedDuring = false;
};
