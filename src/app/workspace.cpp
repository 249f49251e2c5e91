#include "app/workspace.h"

#include "account/appsession.h"
#include "account/desktopapierror.h"
#include "account/monitormodel.h"
#include "app/batchtracking.h"
#include "composer/failure.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionmodel.h"
#include "data/productionplan.h"
#include "data/slicecatalogstore.h"
#include "data/usertext.h"
#include "queue/exportroad.h"
#include "queue/printqueue.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <utility>

Workspace::Workspace(AppSession& account, QString user, AccountServices services, QObject* parent)
    : QueueHost(parent)
    , m_account(account)
    , m_user(std::move(user))
    , m_services(std::move(services)) {
    m_monitor = new MonitorModel(this);
    auto library = m_services.library;
    m_production = new ProductionModel(
        *m_services.production, [library](const QString& name) { return library(name).read(); }, this);
    m_queue = new PrintQueue(*this, this);
    m_exportRoad = new ExportRoad(*this, ExportRoad::standardHooks(*this), this);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(defaultRefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Workspace::refreshPass);

    connect(m_monitor, &MonitorModel::snapshotChanged, this, [this] { observe(m_monitor->snapshot()); });

    m_seenPackage = m_account.requestedPackage();
    connect(&m_account, &AppSession::requestedPackageChanged, this, &Workspace::packageRequestChanged);
}

Workspace::~Workspace() = default;

QString Workspace::liveFolder() const {
    return m_services.files(m_user).current();
}

SliceCatalogStore& Workspace::library() const {
    return m_services.library(m_user);
}

PrintHistoryStore& Workspace::history() const {
    return *m_services.history;
}

QDateTime Workspace::now() const {
    return m_services.now();
}

void Workspace::setPage(Page page) {
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
    // A book or catalogue that could not be read is read again whichever
    // page is shown next: every page's changes wait on it, and not every
    // page reads it itself.
    if (m_started && !busy() && !m_production->ready() && m_production->loadError())
        m_production->load(m_user);
}

void Workspace::setRequestedProduct(const std::optional<QUuid>& product) {
    if (m_requestedProduct == product)
        return;
    m_requestedProduct = product;
    Q_EMIT requestedProductChanged();
}

void Workspace::setDropTarget(bool target) {
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    Q_EMIT dropTargetChanged();
}

void Workspace::setShowBinding(bool show) {
    if (m_showBinding == show)
        return;
    m_showBinding = show;
    Q_EMIT showBindingChanged();
}

void Workspace::setShowUnbinding(bool show) {
    if (m_showUnbinding == show)
        return;
    m_showUnbinding = show;
    Q_EMIT showUnbindingChanged();
}

void Workspace::setNotice(const std::optional<QString>& notice) {
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void Workspace::setUnbinding(bool unbinding) {
    if (m_unbinding == unbinding)
        return;
    m_unbinding = unbinding;
    Q_EMIT unbindingChanged();
}

void Workspace::setTransferring(bool transferring) {
    if (m_transferring == transferring)
        return;
    m_transferring = transferring;
    Q_EMIT transferringChanged();
}

void Workspace::chooseDestination() {
    m_exportRoad->chooseDestination();
}

void Workspace::openExport(const ExportReceipt& receipt) {
    m_exportRoad->openExport(receipt);
}

void Workspace::start() {
    if (m_started)
        return;
    m_started = true;
    // The print log is read with the rest, though only its page shows it:
    // each store that could not be read is said as the window opens, not
    // only the first. Its answer is in long before the queue is restored.
    QFuture<std::vector<ExportReceipt>> log = history().list(m_user, now());
    m_production->load(m_user).then(this, [this, log]() mutable {
        m_queue->restoreDraft().then(this, [this, log]() mutable {
            // A book or library that could not be read opens nothing in its
            // place: the window says which file and why, and its pages read
            // it again when they are shown.
            if (const std::optional<QString>& unread = m_production->loadError())
                reportError(*unread);
            log.then(this, [this](QFuture<std::vector<ExportReceipt>> listed) {
                if (const std::exception_ptr failure = Failure::of(listed))
                    reportError(Failure::text(failure, QStringLiteral("操作未完成。")));
                receivePackage();
                refreshPass();
            });
        });
    });
}

void Workspace::refreshPass() {
    // The monitor page refreshes by itself while it shows; the window only
    // keeps its own rhythm then.
    if (m_page == Page::Monitor) {
        m_refreshTimer.start();
        return;
    }
    QPointer<Workspace> self(this);
    m_monitor->refresh(m_account, false, [self] {
        if (self)
            self->m_refreshTimer.start();
    });
}

void Workspace::packageRequestChanged() {
    const std::optional<QUrl> requested = m_account.requestedPackage();
    if (requested == m_seenPackage)
        return;
    m_seenPackage = requested;
    receivePackage();
}

void Workspace::receivePackage() {
    // A request that arrives while a transfer asks stays pending: taking it
    // would start a second restore on top of the first.
    if (busy() || !m_queue->draftReady() || m_asking)
        return;
    const std::optional<QUrl> requested = m_account.requestedPackage();
    if (!requested)
        return;
    const QUrl package = *requested;
    m_account.setRequestedPackage(std::nullopt);
    transfer(true, package);
}

bool Workspace::transferAllowed() const {
    return !busy() && m_queue->draftReady() && !m_production->saving() && !m_asking;
}

void Workspace::setAsking(bool asking) {
    if (m_asking == asking)
        return;
    m_asking = asking;
    Q_EMIT askingChanged();
}

namespace {
template <typename T> QFuture<T> answered(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}
} // namespace

void Workspace::transfer(bool importing, const std::optional<QUrl>& source) {
    if (!transferAllowed())
        return;
    if (!importing) {
        setAsking(true);
        auto asked = m_prompts.saveLocation ? m_prompts.saveLocation() : answered(std::optional<QUrl>());
        asked.then(this, [this](const std::optional<QUrl>& destination) {
            setAsking(false);
            // The panel ran an event loop: look at the guards again.
            if (!destination || !transferAllowed())
                return;
            // The file system would refuse the name only once the package is
            // built, in words that blame the disk.
            if (UserText::tooLongForFileName(QFileInfo(destination->toLocalFile()).fileName())) {
                reportError(UserText::fileNameTooLong());
                return;
            }
            exportPackage(*destination);
        });
        return;
    }
    if (source) {
        confirmRestore(*source);
        return;
    }
    setAsking(true);
    auto asked = m_prompts.packageFile ? m_prompts.packageFile() : answered(std::optional<QUrl>());
    asked.then(this, [this](const std::optional<QUrl>& package) {
        setAsking(false);
        if (package && transferAllowed())
            confirmRestore(*package);
    });
}

void Workspace::choosePreRestoreCopy() {
    if (m_asking)
        return;
    setAsking(true);
    const QString home = m_services.files(m_user).home();
    auto asked = m_prompts.preRestoreCopy ? m_prompts.preRestoreCopy(home) : answered(std::optional<QUrl>());
    asked.then(this, [this](const std::optional<QUrl>& copy) {
        setAsking(false);
        if (copy)
            transfer(true, copy);
    });
}

void Workspace::confirmRestore(const QUrl& source) {
    setAsking(true);
    auto asked = m_prompts.confirmRestore ? m_prompts.confirmRestore() : answered(false);
    asked.then(this, [this, source](bool confirmed) {
        setAsking(false);
        if (confirmed && transferAllowed())
            restorePackage(source);
    });
}

void Workspace::exportPackage(const QUrl& destination) {
    const AccountFiles files = m_services.files(m_user);
    // The package carries the queue exactly as shown, even when the last
    // automatic save of it failed; but never in place of a saved queue the
    // window could not take in.
    bool queueShown = true;
    try {
        queueShown = m_queue->saveDraftNow();
    } catch (...) {
        reportFailure(std::current_exception());
        return;
    }
    setBusy(true, QStringLiteral("正在打包全部资料…"));
    setTransferring(true);
    const QString name = QFileInfo(destination.toLocalFile()).fileName();
    m_services.library(m_user)
        .transfer(destination, files, false)
        .then(this, [this, name, queueShown](QFuture<void> done) {
            try {
                done.waitForFinished();
                QString notice = QStringLiteral("全部资料已保存到 ") + name;
                if (!queueShown)
                    notice +=
                        QStringLiteral("\n其中的队列是保存的 queue.json 原样，不是打印队列中显示的队列："
                                       "打印队列未能读取它。");
                setNotice(notice);
            } catch (...) {
                reportFailure(std::current_exception());
            }
            setBusy(false);
            setTransferring(false);
        });
}

void Workspace::restorePackage(const QUrl& source) {
    setBusy(true, QStringLiteral("正在校验并恢复全部资料…"));
    setTransferring(true);
    m_queue->setDraftReady(false);
    setPage(Page::Monitor);
    setLatestExport(std::nullopt);
    setReceipt(std::nullopt);
    // Queue saves still on their way must land before the files are
    // replaced, never in the restored data.
    m_queue->draftWrites().then(this, [this, source] {
        m_services.library(m_user)
            .transfer(source, m_services.files(m_user), true)
            .then(this, [this](QFuture<void> done) {
                // Whatever the restore ended with, the disk may hold the
                // package's data (an exchange that could be neither confirmed
                // nor taken back): every store is read again from the disk
                // before anything is written. The library's store dropped
                // its catalogue itself.
                const std::exception_ptr failed = Failure::of(done);
                if (failed)
                    reportFailure(failed);
                m_production->reload(m_user).then(this, [this, failed] {
                    m_queue->restoreDraft().then(this, [this, failed](QFuture<void> restored) {
                        if (const std::exception_ptr failure = Failure::of(restored))
                            reportError(Failure::text(failure, QStringLiteral("操作未完成。")));
                        if (const std::optional<QString>& unread = m_production->loadError())
                            reportError(*unread);
                        if (!failed)
                            setNotice(QStringLiteral("迁移完成。切片、产品、颜色、排产和队列已恢复。"));
                        endTransfer();
                    });
                });
            });
    });
}

void Workspace::endTransfer() {
    setBusy(false);
    setTransferring(false);
    m_queue->setDraftReady(true);
}

void Workspace::reportFailure(const std::exception_ptr& failure) {
    reportError(Failure::text(failure, QStringLiteral("操作未完成。")));
}

void Workspace::unbind() {
    if (m_unbinding)
        return;
    setUnbinding(true);
    m_account.unbindBambu().then(this, [this](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            reportFailure(std::current_exception());
            setUnbinding(false);
            return;
        }
        QPointer<Workspace> self(this);
        m_monitor->refresh(m_account, true, [self] {
            if (self)
                self->setUnbinding(false);
        });
    });
}

void Workspace::bound() {
    m_monitor->refresh(m_account, true);
}

void Workspace::renewRecovery() {
    // Each renewal voids the code before it, and replies may come in any
    // order: one request at a time, so the code shown is the one that works.
    if (m_renewingRecovery)
        return;
    m_renewingRecovery = true;
    Q_EMIT renewingRecoveryChanged();
    m_account.rotateRecovery().then(this, [this](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            reportFailure(std::current_exception());
        }
        m_renewingRecovery = false;
        Q_EMIT renewingRecoveryChanged();
    });
}

void Workspace::observe(const std::optional<MonitorSnapshot>& snapshot) {
    if (m_transferring || !snapshot)
        return;
    const std::optional<std::vector<BatchRecord>>& batches = m_production->book().batches;
    if (!batches)
        return;
    const std::vector<BatchTracking::Update> updates = BatchTracking::updates(*snapshot, *batches);
    if (updates.empty())
        return;
    // While the book loads or another change saves, the change would be
    // refused; the next snapshot brings the same updates, so this one is
    // passed over without troubling the operator.
    if (!m_production->ready() || m_production->saving())
        return;
    const QDateTime now = m_services.now();
    m_production
        ->change(m_user, [updates, now](ProductionBook& book) { BatchTracking::apply(book, updates, now); })
        .then(this, [this] { m_trackingFailureShown = false; })
        .onFailed(this, [this](const PlateError& error) {
            // A store that keeps failing would otherwise raise the alert every
            // 30 seconds.
            if (m_trackingFailureShown)
                return;
            m_trackingFailureShown = true;
            reportError(error.message());
        });
}

bool Workspace::acceptsDrop(const QList<QUrl>& urls) const {
    if (m_page != Page::Queue || busy() || urls.isEmpty())
        return false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return false;
    }
    return true;
}

bool Workspace::drop(const QList<QUrl>& urls) {
    if (!acceptsDrop(urls))
        return false;
    m_queue->importFiles(urls);
    return true;
}

void Workspace::bind() {
    setShowBinding(true);
}

void Workspace::addLibrarySlice(const SavedSlice& slice) {
    m_queue->addLibrarySlice(slice);
}

void Workspace::renameQueuedSlice(const QUuid& slice, const QString& name) {
    m_queue->renameQueuedSlice(slice, name);
}

void Workspace::planProduct(const QUuid& product) {
    setRequestedProduct(product);
    setPage(Page::Planning);
}

void Workspace::queuePlan(const ProductionPlan& plan) {
    if (busy())
        return;
    m_queue->handOver(plan);
}

void Workspace::retry(const BatchRecord& batch) {
    m_queue->retry(batch);
}

#include "moc_workspace.cpp"
