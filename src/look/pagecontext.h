#pragma once

#include "data/batchrecord.h"
#include "data/productionplan.h"
#include "data/slicecatalog.h"
#include "look/printtimeline.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class AppSession;
class MonitorModel;
class ProductionModel;

// What a page of the main window may know of the window: the account's
// session and models, the few values of the window it shows (each with a
// change signal) and the window's callbacks. A page never sees the window
// itself, so every page library stays below the window's own.
//
// The window keeps the values current through the setters; pages only read
// them, except `requestedProduct`, which the planning page clears once it
// has opened the plan it asked for.
class PageContext : public QObject {
    Q_OBJECT
public:
    // The window's answers to a page; an absent callback does nothing.
    struct Callbacks {
        // Monitor page: open the binding sheet.
        std::function<void()> bind;
        // Slice library page: queue a slice's plates; show the queue; a
        // slice got a new display name.
        std::function<void(const SavedSlice&)> addLibrarySlice;
        std::function<void()> showQueue;
        std::function<void(const QUuid& slice, const QString& name)> renameQueuedSlice;
        // How many queued plates came from a library slice.
        std::function<int(const QUuid& slice)> queuedCount;
        // Catalogue page: "新建排产" for a product.
        std::function<void(const QUuid& product)> planProduct;
        // Planning page: "前往产品名录"; hand one rack batch of a plan to the queue.
        std::function<void()> showProducts;
        std::function<void(const ProductionPlan&)> queuePlan;
        // Factory desk: reprint what a batch still lacks.
        std::function<void(const BatchRecord&)> retryBatch;
        // Print log: open an exported file with the operator's chosen
        // application; the future fails with the reason.
        std::function<QFuture<void>(const QUrl& file)> openExport;
    };

    // `user` is the window's account; `ticketUser` the signed-in user when the
    // page was built (empty when nobody was signed in at that moment).
    PageContext(AppSession& account, MonitorModel& monitor, ProductionModel& production, QString user,
                QString ticketUser, Callbacks callbacks, QObject* parent = nullptr);

    AppSession& account() const { return m_account; }
    MonitorModel& monitor() const { return m_monitor; }
    ProductionModel& production() const { return m_production; }
    const QString& user() const { return m_user; }
    const QString& ticketUser() const { return m_ticketUser; }

    // The unbinding request runs.
    bool unbinding() const { return m_unbinding; }
    // The print-time estimate of the queue and its plates, copies counted.
    const PrintTimeline& queueTiming() const { return m_queueTiming; }
    int totalPlates() const { return m_totalPlates; }
    // That the estimate leaves out the queue's plates not read yet; empty
    // while every plate is read.
    const QString& queueTotalsNote() const { return m_queueTotalsNote; }
    // The library slice whose plates are being added to the queue.
    const std::optional<QUuid>& addingLibraryItem() const { return m_addingLibraryItem; }
    // A product for which the planning page opens a new plan.
    const std::optional<QUuid>& requestedProduct() const { return m_requestedProduct; }

    int queuedCount(const QUuid& slice) const;

    void bind() const;
    void addLibrarySlice(const SavedSlice& slice) const;
    void showQueue() const;
    void renameQueuedSlice(const QUuid& slice, const QString& name) const;
    void planProduct(const QUuid& product) const;
    void showProducts() const;
    void queuePlan(const ProductionPlan& plan) const;
    void retryBatch(const BatchRecord& batch) const;
    // A failed future when the window gave no opener.
    QFuture<void> openExport(const QUrl& file) const;

    // Set by the window (requestedProduct also by the planning page).
    void setUnbinding(bool unbinding);
    void setQueueTiming(const PrintTimeline& timing);
    void setTotalPlates(int total);
    void setQueueTotalsNote(const QString& note);
    void setAddingLibraryItem(const std::optional<QUuid>& slice);
    void setRequestedProduct(const std::optional<QUuid>& product);
    // The queue changed in a way that may change `queuedCount`.
    void notifyQueuedCountsChanged();

Q_SIGNALS:
    void unbindingChanged();
    void queueTimingChanged();
    void totalPlatesChanged();
    void queueTotalsNoteChanged();
    void addingLibraryItemChanged();
    void requestedProductChanged();
    void queuedCountsChanged();

private:
    AppSession& m_account;
    MonitorModel& m_monitor;
    ProductionModel& m_production;
    QString m_user;
    QString m_ticketUser;
    Callbacks m_callbacks;

    bool m_unbinding = false;
    PrintTimeline m_queueTiming;
    int m_totalPlates = 0;
    QString m_queueTotalsNote;
    std::optional<QUuid> m_addingLibraryItem;
    std::optional<QUuid> m_requestedProduct;
};
