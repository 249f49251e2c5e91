/*
 * Sends display settings and commands for one printer to the account service and reports the
 * outcome through a future. Both operations remember the sign-in before sending and check it again
 * on the reply, so an answer that arrives after a change of account is refused. After a confirmed
 * reply, a save also writes the settings to the local book; both then refresh the monitor, and the
 * future finishes when that refresh ends. A failure caught on the way ends the same future with
 * its exception.
 */
#include "monitor/printercontrol.h"

#include "account/appsession.h"
#include "account/desktopapierror.h"
#include "account/monitormodel.h"
#include "account/servicereplies.h"
#include "composer/platerror.h"
#include "data/productionbook.h"
#include "data/productionmodel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <memory>

namespace {
const QString expired = QStringLiteral("登录已过期，请重新登录。");

using Promise = std::shared_ptr<QPromise<void>>;

// The promise is shared because the nested callbacks each hold it and QPromise cannot be copied.
// It is started here, so the future counts as running from the moment it is handed out.
Promise started() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

void fail(const Promise& promise, std::exception_ptr error) {
    // Storing the exception does not complete the future; without finish, whoever waits on it
    // would go on waiting.
    promise->setException(error);
    promise->finish();
}

// The reply of a finished request; its failure is thrown.
template <typename T> T take(QFuture<T>& future) {
    // Waiting rethrows an exception stored in the future. One that ended without a result, as a
    // cancelled one can, has nothing to return and is turned into an error below.
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw DesktopAPIError(0, QStringLiteral("账号服务未返回有效响应。"));
    return future.result();
}
} // namespace

PrinterControl::Sheet PrinterControl::sheet(const MonitoredPrinter& selected,
                                            const std::optional<MonitorSnapshot>& snapshot,
                                            const std::optional<QString>& failure,
                                            const ProductionBook& book) {
    const QString id = selected.id();
    const MonitoredPrinter* current = nullptr;
    if (snapshot) {
        for (const MonitoredPrinter& printer : snapshot->printers) {
            if (printer.id() == id) {
                current = &printer;
                break;
            }
        }
    }
    Sheet sheet;
    // A printer that has left the snapshot keeps showing the record it was selected with, but is
    // not available for control. A present failure also makes it unavailable.
    sheet.printer = current ? *current : selected;
    sheet.available = current && current->controllable.value_or(false) && !failure;
    // Only the snapshot's record is asked for settings here; without it, the book's entry is used,
    // and without that the defaults stay.
    if (current && current->appearance) {
        sheet.appearance = *current->appearance;
    } else if (book.printerPreferences) {
        const auto found = book.printerPreferences->find(id);
        if (found != book.printerPreferences->end())
            sheet.appearance = found->second;
    }
    return sheet;
}

PrinterControl::PrinterControl(AppSession& account, MonitorModel& monitor, ProductionModel& production,
                               QString printerID, QString owner, QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_monitor(monitor)
    , m_production(production)
    , m_printerID(std::move(printerID))
    , m_owner(std::move(owner)) {}

void PrinterControl::requireSession(const std::optional<DesktopSession>& ticket) const {
    const std::optional<DesktopSession>& now = m_account.ticket();
    // The token is compared as well as the user, so signing in again as the same user with a new
    // token also ends the earlier operation.
    if (!ticket || !now || now->user != ticket->user || now->token != ticket->token)
        throw DesktopAPIError(401, expired);
    // The owner is compared without regard to case, and an empty owner accepts whichever user is
    // signed in.
    if (!m_owner.isEmpty() && ticket->user.compare(m_owner, Qt::CaseInsensitive) != 0)
        throw DesktopAPIError(401, expired);
}

QFuture<void> PrinterControl::save(const PrinterAppearance& appearance) {
    const Promise promise = started();
    const QFuture<void> result = promise->future();
    // Copied before the request goes out; the reply is judged against this sign-in, not the one
    // current by then.
    const std::optional<DesktopSession> ticket = m_account.ticket();
    RequestBody body;
    try {
        // The settings travel as compact JSON text inside a string field, not as a nested object.
        body = {{QStringLiteral("id"), m_printerID},
                {QStringLiteral("settings"),
                 QString::fromUtf8(
                     QJsonDocument(appearance.toJson().toObject()).toJson(QJsonDocument::Compact))}};
        // Someone else's sign-in must not even send this account's settings.
        if (ticket && !m_owner.isEmpty())
            requireSession(ticket);
        // The service keeps only what the book can keep too: a book that
        // could not be read, or one being saved, sends nothing.
        if (std::exception_ptr refused = m_production.refusal())
            std::rethrow_exception(refused);
    } catch (...) {
        fail(promise, std::current_exception());
        return result;
    }
    // The continuation takes the future rather than its value, so it also runs when the request
    // failed and can pass that failure on.
    m_account.authorized<Confirmation>(QStringLiteral("printer/appearance"), body)
        .then(this, [this, promise, ticket, appearance](QFuture<Confirmation> reply) {
            try {
                const Confirmation saved = take(reply);
                requireSession(ticket);
                if (!saved.ok)
                    throw PlateError(QStringLiteral("显示设置尚未确认。"));
                // The change to the book captures copies of the identity and the settings, so it
                // does not reach back into this object.
                const QString id = m_printerID;
                // The book is written only once the service has confirmed. The ticket can be
                // dereferenced here because requireSession has thrown if it was empty.
                m_production
                    .change(ticket->user,
                            [id, appearance](ProductionBook& book) {
                                if (!book.printerPreferences)
                                    book.printerPreferences.emplace();
                                (*book.printerPreferences)[id] = appearance;
                            })
                    .then(this, [this, promise](QFuture<void> written) {
                        try {
                            written.waitForFinished();
                            // The refresh callback brings no outcome, so the save counts as done
                            // whatever the refresh found.
                            m_monitor.refresh(m_account, false, [promise] { promise->finish(); });
                        } catch (...) {
                            fail(promise, std::current_exception());
                        }
                    });
            } catch (...) {
                fail(promise, std::current_exception());
            }
        });
    return result;
}

QFuture<void> PrinterControl::send(const RequestBody& body) {
    const Promise promise = started();
    const QFuture<void> result = promise->future();
    const std::optional<DesktopSession> ticket = m_account.ticket();
    try {
        // Without a ticket this check is skipped and the request is still handed on;
        // requireSession then refuses a reply that arrives.
        if (ticket && !m_owner.isEmpty())
            requireSession(ticket);
    } catch (...) {
        fail(promise, std::current_exception());
        return result;
    }
    m_account.authorized<Confirmation>(QStringLiteral("printer/control"), body)
        .then(this, [this, promise, ticket](QFuture<Confirmation> reply) {
            try {
                // The request's own failure is thrown first, ahead of an expired sign-in or a
                // missing confirmation.
                const Confirmation answer = take(reply);
                requireSession(ticket);
                if (!answer.ok)
                    throw PlateError(QStringLiteral("设备操作尚未确认。"));
                // The future finishes after the refresh, so whoever waits for the command can then
                // read the monitor's state as that refresh left it.
                m_monitor.refresh(m_account, false, [promise] { promise->finish(); });
            } catch (...) {
                fail(promise, std::current_exception());
            }
        });
    return result;
}

#include "moc_printercontrol.cpp"
