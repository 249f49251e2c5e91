#pragma once

#include "account/desktopsession.h"
#include "account/httpresponse.h"
#include "account/monitorsnapshot.h"
#include "data/printerappearance.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

class AppSession;
class MonitorModel;
class ProductionModel;
struct ProductionBook;

// The printer panel's two requests for one printer: display settings
// ("printer/appearance", also kept in the production book) and print commands
// ("printer/control"). Both end with a monitor refresh. The sign-in is taken
// when a request starts; a reply that finds another sign-in, or none, changes
// nothing and fails, so one account's settings never land in another's book.
// Continuations run on this object: once it is gone, nothing more happens.
class PrinterControl : public QObject {
    Q_OBJECT
public:
    // What the panel is opened or updated with, from the printer the
    // operator selected and the current monitor and book.
    struct Sheet {
        MonitoredPrinter printer;
        bool available = false;
        PrinterAppearance appearance;
    };
    static Sheet sheet(const MonitoredPrinter& selected, const std::optional<MonitorSnapshot>& snapshot,
                       const std::optional<QString>& failure, const ProductionBook& book);

    // `printerID` keys the display settings; `owner` is the account whose
    // book `production` holds (empty: whoever is signed in).
    PrinterControl(AppSession& account, MonitorModel& monitor, ProductionModel& production, QString printerID,
                   QString owner, QObject* parent = nullptr);

    QFuture<void> save(const PrinterAppearance& appearance);
    QFuture<void> send(const RequestBody& body);

private:
    // Throws the expired sign-in error unless the session is still `ticket`.
    void requireSession(const std::optional<DesktopSession>& ticket) const;

    AppSession& m_account;
    MonitorModel& m_monitor;
    ProductionModel& m_production;
    QString m_printerID;
    QString m_owner;
};
