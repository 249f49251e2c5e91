#include "app/accountservices.h"

#include "data/accountfiles.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"

#include <QFuture>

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
    return QtFuture::whenAll(calls.begin(), calls.end()).then([](const QList<QFuture<void>>&) {});
}
