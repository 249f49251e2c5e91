#pragma once

#include "account/appsession.h"
#include "account/monitormodel.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "support/asynctest.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

// A signed-in account against the service stand-in, bound and with the demo
// printers, its monitor model and a loaded production book in a temporary
// data root.
struct MonitorFixture {
    QTemporaryDir root;
    ServiceStandIn service;
    std::unique_ptr<AppSession> session;
    MonitorModel monitor;
    std::unique_ptr<ProductionStore> store;
    std::unique_ptr<ProductionModel> production;
    const QString user = QStringLiteral("ada");
    const QString statusPath = QStringLiteral("desktop/v1/status");

    bool start() {
        if (!service.listen())
            return false;
        ServiceStandIn::Account account{user, QStringLiteral("pw"), false, false, {}, {}, {}};
        account.boundPhone = QStringLiteral("13800000000");
        // Pinned, so pictures of the page look the same on every run.
        account.printers = ServiceStandIn::demoPrinters(1714550950.0);
        service.addAccount(account);
        session = std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service.baseAddress());
        if (!AsyncTest::waitFor(session->authenticate(user, QStringLiteral("pw"))))
            return false;
        const QString base = root.path() + QStringLiteral("/Zarvo");
        FileHelpers::makeFolders(AccountFiles(user, base).current());
        store = std::make_unique<ProductionStore>(base + QStringLiteral("/Accounts"));
        production = std::make_unique<ProductionModel>(
            *store, [](const QString&) { return QtFuture::makeReadyFuture(SliceCatalog()); });
        if (!AsyncTest::waitFor(production->load(user)))
            return false;
        service.clearLog();
        return production->ready();
    }

    qsizetype statusRequests() const { return service.requestsTo(statusPath).size(); }
};
