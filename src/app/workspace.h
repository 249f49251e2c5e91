#pragma once

#include "account/monitorsnapshot.h"
#include "app/accountservices.h"
#include "app/page.h"
#include "data/exportreceipt.h"
#include "queue/queuehost.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

#include <QFuture>

#include <functional>

class AppSession;
class ExportRoad;
class MonitorModel;
class PrintQueue;
class ProductionModel;
struct ProductionPlan;
struct BatchRecord;
struct SavedSlice;

// What the package actions ask the operator, answered later: a place to save
// the package, a package or a pre-restore copy to restore (none when the
// operator cancels) and whether to go on with a restore. Without an answer
// function the question counts as cancelled.
struct TransferPrompts {
    std::function<QFuture<std::optional<QUrl>>()> saveLocation;
    std::function<QFuture<std::optional<QUrl>>()> packageFile;
    std::function<QFuture<std::optional<QUrl>>(const QString& accountFolder)> preRestoreCopy;
    std::function<QFuture<bool>()> confirmRestore;
};

// The main window of one signed-in account, without widgets: the account's
// monitor and production models, the print queue, the window's state and its
// lifecycle (load the book, restore the queue, take a pending migration
// package, refresh the monitor every 30 seconds off the monitor page). It
// exists only while the account's lock is held.
class Workspace : public QueueHost {
    Q_OBJECT
public:
    using Page = WorkspacePage;

    // Refresh pause of the monitor while another page shows.
    static constexpr int defaultRefreshInterval = 30 * 1000;

    Workspace(AppSession& account, QString user, AccountServices services, QObject* parent = nullptr);
    ~Workspace() override;

    AppSession& account() const override { return m_account; }
    const QString& user() const override { return m_user; }
    const AccountServices& services() const { return m_services; }
    MonitorModel& monitor() const { return *m_monitor; }
    ProductionModel& production() const override { return *m_production; }
    PrintQueue& queue() const override { return *m_queue; }
    QString liveFolder() const override;
    SliceCatalogStore& library() const override;
    PrintHistoryStore& history() const override;
    QDateTime now() const override;
    void showQueuePage() override { setPage(Page::Queue); }
    void showLibraryPage() override { setPage(Page::Library); }
    ExportRoad& exportRoad() const { return *m_exportRoad; }

    Page page() const { return m_page; }
    const std::optional<QUuid>& requestedProduct() const { return m_requestedProduct; }
    bool dropTarget() const { return m_dropTarget; }
    bool showBinding() const { return m_showBinding; }
    bool showUnbinding() const { return m_showUnbinding; }
    bool unbinding() const { return m_unbinding; }
    bool transferring() const { return m_transferring; }
    const std::optional<QString>& notice() const { return m_notice; }

    void setPage(Page page);
    void setRequestedProduct(const std::optional<QUuid>& product);
    void setDropTarget(bool target);
    void setShowBinding(bool show);
    void setShowUnbinding(bool show);
    void setNotice(const std::optional<QString>& notice);
    void setUnbinding(bool unbinding);
    void setTransferring(bool transferring);

    // The lifecycle: loads the book, restores the queue, takes a pending
    // package and starts the monitor refresh. Once; later calls do nothing.
    void start();
    bool started() const { return m_started; }
    void setRefreshInterval(int milliseconds) { m_refreshTimer.setInterval(milliseconds); }
    bool refreshScheduled() const { return m_refreshTimer.isActive(); }

    // Takes the session's pending migration package when nothing runs and
    // the queue is restored.
    void receivePackage();
    // Exports (importing false) or restores the account's data into or from
    // a migration package; `source` names the package or pre-restore copy to
    // restore without asking for it. Nothing starts while busy, before the
    // queue is restored, while the book saves or while another transfer asks.
    void transfer(bool importing, const std::optional<QUrl>& source = std::nullopt);
    // Asks for one of the account's pre-restore copies and restores it.
    void choosePreRestoreCopy();
    void setTransferPrompts(TransferPrompts prompts) { m_prompts = std::move(prompts); }
    // A panel or confirmation of a transfer is open.
    bool asking() const { return m_asking; }

    // Removes the Bambu binding; one request at a time.
    void unbind();
    // The binding sheet confirmed a binding: fetch the printers afresh.
    void bound();
    // Asks the service for a new recovery code; ignored while one is asked.
    void renewRecovery();
    bool renewingRecovery() const { return m_renewingRecovery; }

    // Whether a drop of `urls` would be taken: on the queue page, nothing
    // running, at least one URL and every URL a local file.
    bool acceptsDrop(const QList<QUrl>& urls) const;
    // Imports the dropped files into the queue when acceptsDrop; returns it.
    bool drop(const QList<QUrl>& urls);

    // Marks the exported batches with what the printers report in a new
    // monitor snapshot.
    void observe(const std::optional<MonitorSnapshot>& snapshot);

    // The export road (exportroad.h): "导出连续打印" and the prompt's "打开文件".
    void chooseDestination();
    void openExport(const ExportReceipt& receipt);

    // Page callbacks.
    void bind();
    void addLibrarySlice(const SavedSlice& slice);
    void renameQueuedSlice(const QUuid& slice, const QString& name);
    void planProduct(const QUuid& product);
    void queuePlan(const ProductionPlan& plan);
    void retry(const BatchRecord& batch);

Q_SIGNALS:
    void pageChanged();
    void requestedProductChanged();
    void dropTargetChanged();
    void showBindingChanged();
    void showUnbindingChanged();
    void unbindingChanged();
    void transferringChanged();
    void noticeChanged();
    void askingChanged();
    void renewingRecoveryChanged();

private:
    void refreshPass();
    void packageRequestChanged();
    bool transferAllowed() const;
    void setAsking(bool asking);
    void confirmRestore(const QUrl& source);
    void exportPackage(const QUrl& destination);
    void restorePackage(const QUrl& source);
    void endTransfer();
    void reportFailure(const std::exception_ptr& failure);

    AppSession& m_account;
    QString m_user;
    AccountServices m_services;
    MonitorModel* m_monitor;
    ProductionModel* m_production;
    PrintQueue* m_queue;
    ExportRoad* m_exportRoad;

    Page m_page = Page::Monitor;
    std::optional<QUuid> m_requestedProduct;
    bool m_dropTarget = false;
    bool m_showBinding = false;
    bool m_showUnbinding = false;
    bool m_unbinding = false;
    bool m_transferring = false;
    std::optional<QString> m_notice;

    bool m_started = false;
    QTimer m_refreshTimer;
    // The last value of the session's package request seen here: the
    // session signals every set, the window reacts only to a new value.
    std::optional<QUrl> m_seenPackage;
    // A tracking write failed and was reported; reported again only after a
    // tracking write has succeeded.
    bool m_trackingFailureShown = false;
    TransferPrompts m_prompts;
    bool m_asking = false;
    bool m_renewingRecovery = false;
};
