#include "app/accountservices.h"

#include "data/accountfiles.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"

#include <QFuture>
#include <QtConcurrent>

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
    QList<QFuture<void>> calls{production->settled(), history->settled(), library(user).settled()};
    // One pooled task waits for the three stores' threads. Qt 6.4's whenAll
    // races when the futures it attaches to finish meanwhile on those
    // threads, and crashed now and then as a window closed.
    return QtConcurrent::run([calls]() mutable {
        for (QFuture<void>& call : calls)
            call.waitForFinished();
    });
}
