#pragma once

#include "account/appsession.h"
#include "app/accountservices.h"
#include "data/accountfiles.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

// One workbench against the service stand-in, with every account's data in
// a temporary root (or one a process before left, for a benchmark) served by
// stores of the test's own.
struct WorkbenchFixture {
    // Declared first and so destroyed last, after the stores that may hold files in it. A root
    // given as `existing` is not removed here.
    QTemporaryDir dir;
    QString existingRoot;
    ServiceStandIn service;
    std::shared_ptr<MemoryKeychainItem> keychain = std::make_shared<MemoryKeychainItem>();
    std::unique_ptr<ProductionStore> production;
    std::unique_ptr<PrintHistoryStore> history;
    std::map<QString, std::unique_ptr<SliceCatalogStore>> libraries;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<AppSession> session;

    explicit WorkbenchFixture(QString existing = QString())
        : existingRoot(std::move(existing)) {
        production = std::make_unique<ProductionStore>(root() + QStringLiteral("/Accounts"), true);
        history = std::make_unique<PrintHistoryStore>(root(), true);
        if (!service.listen())
            qFatal("the service stand-in cannot listen");
        for (const char* name : {"ada", "bob"}) {
            ServiceStandIn::Account account;
            account.user = QString::fromLatin1(name);
            account.password = QStringLiteral("pw-") + account.user;
            service.addAccount(account);
        }
        session = std::make_unique<AppSession>(keychain, service.baseAddress());
    }

    ~WorkbenchFixture() {
        // Runs before members are destroyed, so pending store work ends while the folder and the
        // service still exist.
        production->waitForDone();
        history->waitForDone();
        for (auto& [user, store] : libraries)
            store->waitForDone();
    }

    QString root() const { return existingRoot.isEmpty() ? dir.path() : existingRoot; }

    SliceCatalogStore& library(const QString& user) {
        // Keyed by lower case: "Ada" and "ada" share one store, opened with the spelling of the
        // first call.
        auto& store = libraries[user.toLower()];
        if (!store)
            store = std::make_unique<SliceCatalogStore>(AccountFiles(user, root()).library());
        return *store;
    }

    // The result holds raw pointers and lambdas over this fixture, so it must not outlive it. The
    // clock is read at call time, so changing `now` later takes effect.
    AccountServices services() {
        AccountServices services;
        services.dataRoot = root();
        services.production = production.get();
        services.history = history.get();
        services.library = [this](const QString& user) -> SliceCatalogStore& { return library(user); };
        services.now = [this] { return now; };
        return services;
    }

    bool signIn(const QString& user) {
        return AsyncTest::waitFor(session->authenticate(user, QStringLiteral("pw-") + user));
    }
    bool signOut() { return AsyncTest::waitFor(session->signOut()); }
};
