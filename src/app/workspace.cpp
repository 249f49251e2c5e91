#include "app/workspace.h"

#include "account/appsession.h"
#include "account/monitormodel.h"
#include "app/queue/printqueue.h"
#include "data/productionmodel.h"
#include "data/productionplan.h"
#include "data/slicecatalogstore.h"

#include <QPointer>
#include <QSettings>

#include <utility>

namespace {
const QString openingAppKey = QStringLiteral("zarvoOpeningApp");
}

Workspace::Workspace(AppSession& account, QString user, AccountServices services, QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_user(std::move(user))
    , m_services(std::move(services)) {
    m_monitor = new MonitorModel(this);
    auto library = m_services.library;
    m_production = new ProductionModel(
        *m_services.production, [library](const QString& name) { return library(name).read(); }, this);
    m_queue = new PrintQueue(*this, this);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(defaultRefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Workspace::refreshPass);

    m_seenPackage = m_account.requestedPackage();
    connect(&m_account, &AppSession::requestedPackageChanged, this, &Workspace::packageRequestChanged);
}

Workspace::~Workspace() = default;

QString Workspace::openingApp() const {
    return QSettings().value(openingAppKey, QString()).toString();
}

void Workspace::setPage(Page page) {
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void Workspace::setRequestedProduct(const std::optional<QUuid>& product) {
    if (m_requestedProduct == product)
        return;
    m_requestedProduct = product;
    Q_EMIT requestedProductChanged();
}

void Workspace::setOpeningApp(const QString& application) {
    if (openingApp() == application)
        return;
    QSettings().setValue(openingAppKey, application);
    Q_EMIT openingAppChanged();
}

void Workspace::setDropTarget(bool target) {
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    Q_EMIT dropTargetChanged();
}

void Workspace::setShowError(bool show) {
    if (m_showError == show)
        return;
    m_showError = show;
    Q_EMIT showErrorChanged();
}

void Workspace::setShowExportPrompt(bool show) {
    if (m_showExportPrompt == show)
        return;
    m_showExportPrompt = show;
    Q_EMIT showExportPromptChanged();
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

void Workspace::setBusy(bool busy, const QString& operation) {
    if (m_operation != operation) {
        m_operation = operation;
        Q_EMIT operationChanged();
    }
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void Workspace::setLatestExport(const std::optional<QUrl>& file) {
    if (m_latestExport == file)
        return;
    m_latestExport = file;
    Q_EMIT latestExportChanged();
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

void Workspace::reportError(const QString& message) {
    if (m_errorText != message) {
        m_errorText = message;
        Q_EMIT errorTextChanged();
    }
    setShowError(true);
}

void Workspace::start() {
    if (m_started)
        return;
    m_started = true;
    m_production->load(m_user).then(this, [this] {
        m_queue->restoreDraft().then(this, [this] {
            receivePackage();
            refreshPass();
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
    if (m_busy || !m_queue->draftReady())
        return;
    const std::optional<QUrl> requested = m_account.requestedPackage();
    if (!requested)
        return;
    const QUrl package = *requested;
    m_account.setRequestedPackage(std::nullopt);
    transfer(true, package);
}

void Workspace::transfer(bool importing, const std::optional<QUrl>& source) {
    if (importing && source)
        Q_EMIT packageTaken(*source);
}

bool Workspace::acceptsDrop(const QList<QUrl>& urls) const {
    if (m_page != Page::Queue || m_busy || urls.isEmpty())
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
    if (m_busy)
        return;
    m_queue->handOver(plan);
}

void Workspace::retry(const BatchRecord& batch) {
    m_queue->retry(batch);
}
