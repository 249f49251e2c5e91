/*
 * Connects the shared stores, data folder and clock into one AccountServices, and lets a caller
 * wait until a user's three stores have settled.
 */
#include "app/accountservices.h"

#include "data/accountfiles.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>

AccountServices AccountServices::standard() {
    AccountServices services;
    services.dataRoot = AccountFiles::defaultBase();
    services.production = &ProductionStore::shared();
    services.history = &PrintHistoryStore::shared();
    services.library = [](const QString& user) -> SliceCatalogStore& {
        return SliceCatalogStore::account(user);
    };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    return services;
}

AccountFiles AccountServices::files(const QString& user) const {
    return AccountFiles(user, dataRoot);
}

QFuture<void> AccountServices::settled(const QString& user) const {
    const QList<QFuture<void>> calls{production->settled(), history->settled(), library(user).settled()};
    // Each store's last call finishes on the thread that made it, so nothing
    // blocks for it: the account is settled once the three have answered,
    // however they ended.
    struct Countdown {
        // Atomic because the calls may finish on different threads; the arrival that brings it to
        // zero finishes the promise.
        std::atomic<qsizetype> left;
        QPromise<void> done;
    };
    auto countdown = std::make_shared<Countdown>();
    // Set before any continuation is attached, since one on a finished future can run at once.
    countdown->left = calls.size();
    countdown->done.start();
    const auto arrive = [countdown] {
        if (--countdown->left == 0)
            countdown->done.finish();
    };
    for (QFuture<void> call : calls)
        call.then([arrive](const QFuture<void>&) { arrive(); }).onCanceled(arrive);
    return countdown->done.future();
}
