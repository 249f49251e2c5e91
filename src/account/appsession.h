#pragma once

#include "account/desktopapierror.h"
#include "account/desktopsession.h"
#include "account/httpresponse.h"
#include "account/servicereplies.h"
#include "account/sessionvault.h"
#include "composer/json.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

// The account model of the process and the only client of the maker's web
// service. Lives on the main thread. Every operation returns at once with a
// future that finishes on the main thread; failures arrive as DesktopAPIError
// or TransportError. Cancelling the future of an operation aborts its
// request.
class AppSession : public QObject {
    Q_OBJECT
public:
    // Reply of the recovery code rotation.
    struct Result {
        QString recovery;
        static Result fromJson(const QJsonValue& value);
    };

    // `item` is the keychain item that keeps the session between launches;
    // `base` the service's base address (the configured one by default).
    explicit AppSession(std::shared_ptr<KeychainItem> item, QObject* parent = nullptr);
    AppSession(std::shared_ptr<KeychainItem> item, const QUrl& base, QObject* parent = nullptr);
    ~AppSession() override;

    const QUrl& origin() const { return m_base; }
    QString originText() const;

    const std::optional<DesktopSession>& ticket() const { return m_ticket; }
    bool restoring() const { return m_restoring; }
    bool accountServiceAvailable() const { return m_accountServiceAvailable; }
    const std::optional<QUrl>& requestedPackage() const { return m_requestedPackage; }
    const std::optional<QString>& recoveryCode() const { return m_recoveryCode; }
    const std::optional<QString>& notice() const { return m_notice; }

    void setRequestedPackage(std::optional<QUrl> package);
    // The workspace clears the code once it has shown it.
    void clearRecoveryCode();

    // "Now" in seconds since 1970 with its fraction; tests pin it.
    void setClock(std::function<double()> now);
    double now() const { return m_now(); }
    // How long a request may go without any data before it fails; tests
    // shorten it.
    void setTransferTimeout(int milliseconds) { m_transferTimeout = milliseconds; }

    // Every request ends with TransportError once its reply passes
    // `replyLimit` bytes (the service answers with small JSON documents) or
    // once it has run for `requestDeadline` milliseconds in all, however
    // steadily its reply still trickles in; silence alone ends it sooner.
    static constexpr qint64 defaultReplyLimit = qint64(4) << 20;
    static constexpr int defaultRequestDeadline = 90000;
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    void setRequestDeadline(int milliseconds) { m_requestDeadline = milliseconds; }

    QFuture<void> restore();
    QFuture<void> authenticate(const QString& user, const QString& password);
    QFuture<void> recover(const QString& user, const QString& password, const QString& recovery);
    QFuture<void> rotateRecovery();
    QFuture<void> signOut();

    QFuture<void> sendBambuCode(const QString& accountID);
    QFuture<void> bindBambu(const QString& accountID, const QString& code);
    QFuture<void> unbindBambu();

    // One authorised request (a GET without body, a POST of `body`), its
    // reply decoded as T.
    template <typename T>
    QFuture<T> authorized(const QString& path, const std::optional<RequestBody>& body = std::nullopt);

    // The reply as a record, or the error the status rules give.
    template <typename T> static T decode(const HttpResponse& response);

Q_SIGNALS:
    void ticketChanged();
    void restoringChanged();
    void accountServiceAvailableChanged();
    void requestedPackageChanged();
    void recoveryCodeChanged();
    void noticeChanged();

private:
    // The outcome of one request: a reply, or the error that stopped it.
    struct Outcome {
        std::optional<HttpResponse> response;
        std::exception_ptr error;
        const HttpResponse& get() const;
    };
    using Completion = std::function<void(const Outcome&)>;
    template <typename T> struct Task {
        std::shared_ptr<QPromise<T>> promise;
        QFutureWatcher<T>* watcher; // reports a cancelled future
    };

    template <typename T> Task<T> makeTask();
    template <typename T> static void fail(const Task<T>& task, std::exception_ptr error);
    static void finish(const Task<void>& task);

    QNetworkAccessManager* connection();
    QNetworkRequest buildRequest(const QString& path) const;
    void send(QNetworkRequest request, std::optional<RequestBody> body, QFutureWatcherBase* cancelSource,
              Completion done);
    void authorizedResponse(const QString& path, const std::optional<RequestBody>& body,
                            QFutureWatcherBase* cancelSource, Completion done);
    void checkAccountService(QFutureWatcherBase* cancelSource, std::function<void()> done);
    void openSession(const Outcome& outcome, const QString& unstoredNotice, const Task<void>& task);
    void bambuCall(const QString& path, const RequestBody& body, const Task<void>& task,
                   std::function<void(const HttpResponse&)> judge);
    void expire();

    void setTicket(std::optional<DesktopSession> ticket);
    void setRestoring(bool restoring);
    void setAccountServiceAvailable(bool available);
    void setRecoveryCode(std::optional<QString> code);
    void setNotice(std::optional<QString> notice);

    QUrl m_base;
    SessionVault m_vault;
    QNetworkAccessManager* m_connection = nullptr;
    std::function<double()> m_now;
    int m_transferTimeout = 60000;
    qint64 m_replyLimit = defaultReplyLimit;
    int m_requestDeadline = defaultRequestDeadline;

    std::optional<DesktopSession> m_ticket;
    bool m_restoring = true;
    bool m_restoreStarted = false;
    bool m_accountServiceAvailable = false;
    std::optional<QUrl> m_requestedPackage;
    std::optional<QString> m_recoveryCode;
    std::optional<QString> m_notice;
};

template <typename T> T AppSession::decode(const HttpResponse& response) {
    if (response.status == 200) {
        try {
            return Json::decode<T>(Json::parseDocument(response.body));
        } catch (const PlateError&) {
            throw DesktopAPIError(0, QStringLiteral("账号服务返回的数据无法识别。"));
        }
    }
    std::optional<ServerError> serverError;
    try {
        serverError = Json::decode<ServerError>(Json::parseDocument(response.body));
    } catch (const PlateError&) {
    }
    if (serverError)
        throw DesktopAPIError(response.status, serverError->error);
    throw DesktopAPIError(response.status,
                          QStringLiteral("账号服务暂不可用（HTTP %1）。").arg(response.status));
}

template <typename T> AppSession::Task<T> AppSession::makeTask() {
    Task<T> task{std::make_shared<QPromise<T>>(), new QFutureWatcher<T>(this)};
    task.promise->start();
    task.watcher->setFuture(task.promise->future());
    QObject::connect(task.watcher, &QFutureWatcherBase::finished, task.watcher, &QObject::deleteLater);
    return task;
}

template <typename T> void AppSession::fail(const Task<T>& task, std::exception_ptr error) {
    task.promise->setException(error);
    task.promise->finish();
}

template <typename T>
QFuture<T> AppSession::authorized(const QString& path, const std::optional<RequestBody>& body) {
    Task<T> task = makeTask<T>();
    QFuture<T> future = task.promise->future();
    authorizedResponse(path, body, task.watcher, [task](const Outcome& outcome) {
        try {
            task.promise->addResult(decode<T>(outcome.get()));
            task.promise->finish();
        } catch (...) {
            fail(task, std::current_exception());
        }
    });
    return future;
}
