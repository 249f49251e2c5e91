/*
 * Forwards a page's requests to the window's callbacks and holds the window's values for pages to
 * read. Each setter ignores an equal value, and otherwise stores the new one before emitting, so a
 * slot already reads the new value and setting it again from there ends the chain.
 */
#include "look/pagecontext.h"

#include "composer/platerror.h"

#include <QPromise>

#include <utility>

// The session and the models are held by reference and must outlive this object; the two user
// names are fixed here, as no setter changes them.
PageContext::PageContext(AppSession& account, MonitorModel& monitor, ProductionModel& production,
                         QString user, QString ticketUser, Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_monitor(monitor)
    , m_production(production)
    , m_user(std::move(user))
    , m_ticketUser(std::move(ticketUser))
    , m_callbacks(std::move(callbacks)) {}

// Asked afresh on each call and not stored; without a callback the count is 0.
int PageContext::queuedCount(const QUuid& slice) const {
    return m_callbacks.queuedCount ? m_callbacks.queuedCount(slice) : 0;
}

void PageContext::bind() const {
    // Calling an empty std::function throws std::bad_function_call, hence the test here and in the
    // other forwarders.
    if (m_callbacks.bind)
        m_callbacks.bind();
}

void PageContext::addLibrarySlice(const SavedSlice& slice) const {
    if (m_callbacks.addLibrarySlice)
        m_callbacks.addLibrarySlice(slice);
}

void PageContext::showQueue() const {
    if (m_callbacks.showQueue)
        m_callbacks.showQueue();
}

void PageContext::renameQueuedSlice(const QUuid& slice, const QString& name) const {
    if (m_callbacks.renameQueuedSlice)
        m_callbacks.renameQueuedSlice(slice, name);
}

void PageContext::planProduct(const QUuid& product) const {
    if (m_callbacks.planProduct)
        m_callbacks.planProduct(product);
}

void PageContext::showProducts() const {
    if (m_callbacks.showProducts)
        m_callbacks.showProducts();
}

void PageContext::queuePlan(const ProductionPlan& plan) const {
    if (m_callbacks.queuePlan)
        m_callbacks.queuePlan(plan);
}

void PageContext::retryBatch(const BatchRecord& batch) const {
    if (m_callbacks.retryBatch)
        m_callbacks.retryBatch(batch);
}

QFuture<void> PageContext::openExport(const QUrl& file) const {
    if (m_callbacks.openExport)
        return m_callbacks.openExport(file);
    // Without an opener the caller gets a future that has already finished with the error, so it
    // handles this like a failure to open. The future shares the promise's state and outlives the
    // local promise; finishing first keeps the promise's destructor from cancelling it.
    QPromise<void> promise;
    promise.start();
    promise.setException(PlateError(QStringLiteral("无法打开成品，请在换盘设置中选择应用。")));
    promise.finish();
    return promise.future();
}

void PageContext::setUnbinding(bool unbinding) {
    if (m_unbinding == unbinding)
        return;
    m_unbinding = unbinding;
    Q_EMIT unbindingChanged();
}

void PageContext::setQueueTiming(const PrintTimeline& timing) {
    if (m_queueTiming == timing)
        return;
    m_queueTiming = timing;
    Q_EMIT queueTimingChanged();
}

void PageContext::setTotalPlates(int total) {
    if (m_totalPlates == total)
        return;
    m_totalPlates = total;
    Q_EMIT totalPlatesChanged();
}

void PageContext::setQueueTotalsNote(const QString& note) {
    if (m_queueTotalsNote == note)
        return;
    m_queueTotalsNote = note;
    Q_EMIT queueTotalsNoteChanged();
}

void PageContext::setAddingLibraryItem(const std::optional<QUuid>& slice) {
    if (m_addingLibraryItem == slice)
        return;
    m_addingLibraryItem = slice;
    Q_EMIT addingLibraryItemChanged();
}

// Asking again for the product already held emits nothing, so the request must be cleared before
// the same product can be asked for again: A, empty, A emits three times, A, A only once.
void PageContext::setRequestedProduct(const std::optional<QUuid>& product) {
    if (m_requestedProduct == product)
        return;
    m_requestedProduct = product;
    Q_EMIT requestedProductChanged();
}

// Has no old value to compare with, so it emits on every call; listeners then ask queuedCount()
// again.
void PageContext::notifyQueuedCountsChanged() {
    Q_EMIT queuedCountsChanged();
}

#include "moc_pagecontext.cpp"
