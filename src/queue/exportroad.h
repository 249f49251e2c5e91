#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "data/exportreceipt.h"
#include "data/productionplan.h"
#include "data/queuedraft.h"
#include "queue/printqueue.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QueueHost;

// The library slice a queued plate was taken from: every queued plate's
// source is the library's stored copy, Files/<slice id>/<file name>, so the
// folder the source lies in names the slice. None for a plate from anywhere
// else; such a plate gets a receipt item but no batch row.
std::optional<QUuid> librarySlice(const Plate& plate);
// The name the save panel proposes: the batch tag, "-", the number of
// plates, "盘 - ", the first plate's name and ".gcode.3mf"; the plate's name
// is shortened (whole characters only) so the whole fits one file name.
QString proposedName(const QUuid& batch, qint64 plates, const QString& slice);
// One batch row per plate that maps to a library slice, in queue order.
std::vector<QueueDraft::Row> batchRows(const std::vector<Plate>& plates);

// The export road of one window: the checks and the save panel, the
// composer off the main thread with the archived copy in the same worker,
// then on the main thread the batch record in the production book and the
// receipt for the export prompt; and the prompt's "打开文件", which opens
// the file, logs the receipt and marks the batch opened. Everything it
// shows goes through the host's fields; it holds no window.
class ExportRoad : public QObject {
    Q_OBJECT
public:
    // What the road reads of the queue: the plates in order and, before the
    // save panel, the swap settings and the plan link.
    struct QueueState {
        std::vector<Plate> plates;
        SwapOptions options;
        std::optional<QUuid> planID;
        std::optional<int> batchIndex;
        std::optional<QString> printer;
        // Which plates of the queue cannot be read now, and so cannot go
        // into the file; empty when every plate is read.
        QString unread;
    };
    // The save panel: shows `proposedName` and reports the chosen file, or
    // none when the operator cancels. May answer at once or later.
    using FileChooser =
        std::function<void(const QString& proposedName, std::function<void(std::optional<QUrl>)> chosen)>;

    // Everything the road takes from outside, so tests can stand in for it.
    struct Hooks {
        std::function<QueueState()> readQueue;
        // The queue's question to the operator.
        std::function<QFuture<bool>(const PrintQueue::Query&)> ask;
        FileChooser chooseFile;
        // The kit's swap template; none when missing or not UTF-8.
        std::function<std::optional<QString>(Profile)> swapTemplate;
        // Writes the continuous-print file; runs on a worker thread.
        std::function<void(const std::vector<Plate>&, const SwapOptions&, const QString&, const QUrl&)>
            compose;
        std::function<QDateTime()> now;
        // Opens an exported file with the operator's application.
        std::function<QFuture<void>(const QUrl&)> open;
        // Opens a folder with the desktop's default application for
        // folders; the future fails when none could be started.
        std::function<QFuture<void>(const QUrl&)> openFolder;
    };

    // The window's queue, the application's templates, the composer, the
    // window's clock and the opening application; no save panel (an export
    // asked for before one is set ends as if cancelled).
    static Hooks standardHooks(QueueHost& host);
    // The template resource of a profile, read as strict UTF-8.
    static std::optional<QString> resourceTemplate(Profile profile);
    // The archived copy of an exported file: a complete copy at
    // <current>/outputs/<id>.3mf, on the disk with its name by the time
    // it returns, or nothing there. Returns its path;
    // throws PlateError. Blocking: worker threads only.
    static QString archiveCopy(const QString& exported, const QString& current, const QUuid& id);
    // Removes the archived copy <current>/outputs/<id>.3mf of a batch whose
    // record did not reach the book: only the record names it, and a copy
    // that nothing names would lie in "outputs" for good, left out of every
    // package. Nothing there is no failure; throws PlateError. Blocking:
    // worker threads only.
    static void dropArchiveCopy(const QString& current, const QUuid& id);

    ExportRoad(QueueHost& host, Hooks hooks, QObject* parent = nullptr);
    ~ExportRoad() override;

    QueueHost& host() const { return m_host; }
    void setFileChooser(FileChooser chooser);

    // Whether the export button may start an export now.
    bool canExport() const;

    // The export: checks, save panel, composer, archived copy, record and
    // receipt. The future ends with the road (whatever came of it), also
    // when it stops before the panel.
    QFuture<void> chooseDestination();
    // "打开文件" of the export prompt. Ends when opening, logging and
    // marking have ended; nothing happens without a signed-in ticket.
    QFuture<void> openExport(const ExportReceipt& receipt);
    // "在访达中显示": asks the desktop's file manager to show `file`
    // selected; where none answers, opens the folder holding it; where that
    // fails too, says so in the window's alert. Ends when one of them has.
    QFuture<void> reveal(const QUrl& file);

    static inline const QString unreadQuestion = QStringLiteral("是否只导出其余的打印盘？");

private:
    struct Export;
    // The save panel with the proposed name, then the export.
    void choose(const std::shared_ptr<Export>& job, const QString& proposed);
    void startExport(const std::shared_ptr<Export>& job);
    void finishExport(const std::shared_ptr<Export>& job, std::optional<QString> failure,
                      std::optional<QString> archiveFailure);
    // The end of a composition that worked: the alert with `errors`, if any,
    // then the export prompt with the receipt.
    void presentReceipt(const std::shared_ptr<Export>& job, const QStringList& errors);

    QueueHost& m_host;
    Hooks m_hooks;
    bool m_choosing = false;
    // Cleared when the road goes away, so a worker still running skips the
    // archived copy into an account whose window (and lock) is gone.
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
};
