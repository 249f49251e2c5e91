#include "account/appsession.h"

#include "account/replydecoder.h"
#include "account/serviceaddress.h"
#include "account/smsacknowledgement.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString expiredMessage = QStringLiteral("登录已过期，请重新登录。");
const QString offlineNotice = QStringLiteral("暂时无法验证授权，请联网后重试。");
const QString unreadableReply = QStringLiteral("账号服务返回的数据无法识别。");
const QString sessionCookie = QStringLiteral("qm_print_session=");
const char* const stopReason = "zarvoStopReason";
constexpr qint64 readBufferSize = 64 * 1024;

// Never stores a cookie from a reply and never adds one to a request: the web
// platform's cookie is set by hand, for the session it belongs to.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A token travels inside a header (and a cookie); anything that could end the
// header or the cookie early makes the session unusable rather than letting
// the service's text shape the request.
bool isUsableToken(const QString& token) {
    for (const QChar c : token) {
        const ushort u = c.unicode();
        if (u < 0x21 || u > 0x7e || u == '"' || u == ',' || u == ';' || u == '\\')
            return false;
    }
    return true;
}

// The body of one request, readable once and never rewound. When the
// connection drops before the reply, or the reply is no HTTP, the network
// layer would send the request again on its own, a sign-in or a printer
// command twice; it resends only what it can rewind, so with this body the
// request fails instead and goes out at most once.
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject* parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const { return m_bytes.size(); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::atEnd(); }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maximum) override {
        const qint64 count = std::min(maximum, m_bytes.size() - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

struct WebRoute {
    QString path;
    bool post = false;
    bool needsAccount = false;
    QStringList keys; // body keys passed on
};

std::optional<WebRoute> webRoute(const QString& desktopPath) {
    if (desktopPath == QLatin1String("status"))
        return WebRoute{QStringLiteral("api/status"), false, false, {}};
    if (desktopPath == QLatin1String("bambu/code"))
        return WebRoute{QStringLiteral("api/send-code"), true, true, {QStringLiteral("account")}};
    if (desktopPath == QLatin1String("bambu/bind"))
        return WebRoute{
            QStringLiteral("api/login"), true, true, {QStringLiteral("account"), QStringLiteral("code")}};
    if (desktopPath == QLatin1String("bambu/unbind"))
        return WebRoute{QStringLiteral("api/logout"), true, false, {}};
    return std::nullopt;
}

QByteArray bearer(const QString& token) {
    return "Bearer " + token.toUtf8();
}

} // namespace

AppSession::Result AppSession::Result::fromJson(const QJsonValue& value) {
    return {Json::Reader(value).required<QString>(QStringLiteral("recovery"))};
}

AppSession::AppSession(std::shared_ptr<KeychainItem> item, QObject* parent)
    : AppSession(std::move(item), ServiceAddress::configured(), parent) {}

AppSession::AppSession(std::shared_ptr<KeychainItem> item, const QUrl& base, QObject* parent)
    : QObject(parent)
    , m_base(ServiceAddress::normalised(base))
    , m_vault(std::move(item))
    , m_now([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }) {}

AppSession::~AppSession() = default;

QString AppSession::originText() const {
    return ServiceAddress::originText(m_base);
}

const HttpResponse& AppSession::Outcome::get() const {
    if (error)
        std::rethrow_exception(error);
    return *response;
}

void AppSession::finish(const Task<void>& task) {
    task.promise->finish();
}

void AppSession::setClock(std::function<double()> now) {
    m_now = std::move(now);
}

void AppSession::setTicket(std::optional<DesktopSession> ticket) {
    m_ticket = std::move(ticket);
    Q_EMIT ticketChanged();
}

void AppSession::setRestoring(bool restoring) {
    m_restoring = restoring;
    Q_EMIT restoringChanged();
}

void AppSession::setAccountServiceAvailable(bool available) {
    m_accountServiceAvailable = available;
    Q_EMIT accountServiceAvailableChanged();
}

void AppSession::setRecoveryCode(std::optional<QString> code) {
    m_recoveryCode = std::move(code);
    Q_EMIT recoveryCodeChanged();
}

void AppSession::setNotice(std::optional<QString> notice) {
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void AppSession::setRequestedPackage(std::optional<QUrl> package) {
    m_requestedPackage = std::move(package);
    Q_EMIT requestedPackageChanged();
}

void AppSession::clearRecoveryCode() {
    setRecoveryCode(std::nullopt);
}

QNetworkAccessManager* AppSession::connection() {
    if (!m_connection) {
        m_connection = new QNetworkAccessManager(this);
        // A redirect is handed to the caller as the reply it is: following it
        // could carry the token to another host.
        m_connection->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_connection->setCookieJar(new NoCookieJar(m_connection));
        m_connection->setTransferTimeout(25000);
    }
    return m_connection;
}

QNetworkRequest AppSession::buildRequest(const QString& path) const {
    QNetworkRequest request(QUrl(m_base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(m_transferTimeout);
    request.setRawHeader("Accept", "application/json");
    // Named here, the codings are unpacked by send() and not by the network
    // layer, so that what a body unpacks to is counted against the cap.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    return request;
}

void AppSession::send(QNetworkRequest request, std::optional<RequestBody> body,
                      QFutureWatcherBase* cancelSource, Completion done) {
    if (!ServiceAddress::isUsable(m_base)) {
        QTimer::singleShot(0, this, [done] {
            done({std::nullopt, std::make_exception_ptr(DesktopAPIError(
                                    0, QStringLiteral("账号服务地址设置无效，请检查设置。")))});
        });
        return;
    }
    QByteArray verb = "GET";
    QByteArray bytes;
    if (body) {
        QJsonObject object;
        for (const auto& [key, value] : *body)
            object.insert(key, value);
        request.setRawHeader("Content-Type", "application/json");
        verb = "POST";
        bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // A GET gets an empty body of the same kind: the network layer would
    // resend it just as readily.
    auto* upload = new OneShotBody(std::move(bytes), this);
    request.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply* reply = connection()->sendCustomRequest(request, verb, upload);
    upload->setParent(reply);
    if (cancelSource)
        connect(cancelSource, &QFutureWatcherBase::canceled, reply, &QNetworkReply::abort);
    // A reply without end, streamed or trickled, must neither fill the memory
    // nor keep the operation pending: both stop the request.
    const auto stop = [reply](const char* reason) {
        if (reply->isFinished() || reply->property(stopReason).isValid())
            return;
        reply->setProperty(stopReason, QByteArray(reason));
        reply->abort();
    };
    const qint64 limit = m_replyLimit;
    connect(reply, &QNetworkReply::downloadProgress, reply, [stop, limit](qint64 received, qint64 total) {
        if (received > limit || total > limit)
            stop("size");
    });
    // The network layer reads ahead into a buffer of its own without bound,
    // and while it delivers faster than this thread takes the pieces, it
    // reports neither data nor progress: a chunked body that never ends
    // reaches gigabytes before the cap above sees it. Its buffer is kept
    // small and its bytes move into ours as they come, counted there. The
    // size reaches the network layer only once the request has started
    // there, which the queued call waits for.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(readBufferSize); }, Qt::QueuedConnection);
    // Chosen with the first piece, once the headers are known.
    auto decoder = std::make_shared<std::optional<ReplyDecoder>>();
    const auto collect = [reply, decoder, limit, stop] {
        if (!*decoder)
            decoder->emplace(reply->rawHeader("Content-Encoding"), limit, limit);
        // A broken body is still drained, and counted, to its end.
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(readBufferSize);
            if (piece.isEmpty())
                break;
            if ((*decoder)->feed(piece) == ReplyDecoder::Status::TooLarge) {
                stop("size");
                return;
            }
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, collect);
    // The last pieces. A packed body that broke off or does not unpack is no
    // answer; it reads as the unreadable reply an empty body is.
    const auto settle = [collect, decoder] {
        collect();
        (*decoder)->finish();
    };
    QTimer::singleShot(m_requestDeadline, reply, [stop] { stop("deadline"); });
    connect(reply, &QNetworkReply::finished, this, [reply, decoder, settle, done = std::move(done)] {
        reply->deleteLater();
        Outcome outcome;
        const QByteArray stopped = reply->property(stopReason).toByteArray();
        if (stopped.isEmpty())
            settle();
        if (stopped == "size" || (*decoder && (*decoder)->status() == ReplyDecoder::Status::TooLarge)) {
            outcome.error = std::make_exception_ptr(TransportError(
                QNetworkReply::UnknownContentError, QStringLiteral("账号服务的回复过大，已停止接收。")));
            return done(outcome);
        }
        if (stopped == "deadline") {
            outcome.error = std::make_exception_ptr(TransportError(
                QNetworkReply::TimeoutError, QStringLiteral("账号服务长时间未完成回复，请稍后重试。")));
            return done(outcome);
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Codes below the content range are failures of the connection itself
        // (closed, timed out, cancelled, proxy). After the status line they
        // leave a cut body, which must not pass for the service's answer.
        const QNetworkReply::NetworkError error = reply->error();
        const bool connectionFailed =
            error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        if (connectionFailed) {
            outcome.error = std::make_exception_ptr(TransportError(error, reply->errorString()));
        } else if (status.isValid()) {
            const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
            outcome.response =
                HttpResponse{status.toInt(), contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower(),
                             (*decoder)->body()};
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome.error = std::make_exception_ptr(TransportError(reply->error(), reply->errorString()));
        } else {
            outcome.error =
                std::make_exception_ptr(DesktopAPIError(0, QStringLiteral("账号服务未返回有效响应。")));
        }
        done(outcome);
    });
}

void AppSession::authorizedResponse(const QString& path, const std::optional<RequestBody>& body,
                                    QFutureWatcherBase* cancelSource, Completion done) {
    const auto refuse = [this, done](int status, const QString& message) {
        QTimer::singleShot(0, this, [done, status, message] {
            done({std::nullopt, std::make_exception_ptr(DesktopAPIError(status, message))});
        });
    };
    if (!m_ticket || !m_ticket->notExpired(now())) {
        expire();
        refuse(401, expiredMessage);
        return;
    }
    const DesktopSession session = *m_ticket;
    QNetworkRequest request;
    std::optional<RequestBody> sent;
    if (!session.isWebsiteSession()) {
        request = buildRequest(QStringLiteral("desktop/v1/") + path);
        request.setRawHeader("Authorization", bearer(session.token));
        sent = body;
    } else {
        const std::optional<WebRoute> route = webRoute(path);
        if (!route) {
            refuse(503, QStringLiteral("此功能需要桌面账号服务在线，请稍后用桌面账号重试。"));
            return;
        }
        if (route->needsAccount) {
            const auto account = body ? body->find(QStringLiteral("account")) : RequestBody::const_iterator();
            if (!body || account == body->end() || account->second.isEmpty()) {
                refuse(400, QStringLiteral("请输入拓竹账号的中国大陆手机号。"));
                return;
            }
        }
        request = buildRequest(route->path);
        request.setRawHeader("Cookie", (sessionCookie + session.token).toUtf8());
        if (route->post) {
            request.setRawHeader("Origin", originText().toUtf8());
            RequestBody passed;
            for (const QString& key : route->keys) {
                if (body && body->count(key))
                    passed.emplace(key, body->at(key));
            }
            sent = passed;
        }
    }
    QPointer<AppSession> self(this);
    send(request, sent, cancelSource, [self, token = session.token, done](const Outcome& outcome) {
        // A refusal ends the session only when it answers the session that is
        // still open; a reply for an older session changes nothing.
        if (self && outcome.response && outcome.response->status == 401 && self->m_ticket &&
            self->m_ticket->token == token)
            self->expire();
        done(outcome);
    });
}

void AppSession::expire() {
    setTicket(std::nullopt);
    setNotice(expiredMessage);
    m_vault.remove();
}

void AppSession::checkAccountService(QFutureWatcherBase* cancelSource, std::function<void()> done) {
    QPointer<AppSession> self(this);
    send(buildRequest(QStringLiteral("desktop/v1/health")), std::nullopt, cancelSource,
         [self, done](const Outcome& outcome) {
             if (!self)
                 return;
             bool available = false;
             if (outcome.response && outcome.response->status == 200) {
                 try {
                     const Health health = Json::decode<Health>(Json::parseDocument(outcome.response->body));
                     available = health.ok && health.version == 1;
                 } catch (const PlateError&) {
                 }
             }
             self->setAccountServiceAvailable(available);
             done();
         });
}

QFuture<void> AppSession::restore() {
    Task<void> task = makeTask<void>();
    QFuture<void> future = task.promise->future();
    if (!m_restoring || m_restoreStarted) {
        finish(task);
        return future;
    }
    m_restoreStarted = true;
    QPointer<AppSession> self(this);
    const auto end = [self, task] {
        if (self)
            self->setRestoring(false);
        finish(task);
    };
    checkAccountService(nullptr, [self, end] {
        self->m_vault.read([self, end](const SessionVault::ReadOutcome& read) {
            if (!self)
                return end();
            // A keychain that cannot be read (locked, no service) says nothing
            // about the session in it: keep it for a later launch.
            if (read.status == SessionVault::ReadStatus::Failed)
                return end();
            const bool usable = read.status == SessionVault::ReadStatus::Found &&
                                read.session->notExpired(self->now()) && !read.session->isWebsiteSession() &&
                                isUsableToken(read.session->token);
            if (!usable) {
                self->m_vault.remove();
                return end();
            }
            const DesktopSession stored = *read.session;
            QNetworkRequest request = self->buildRequest(QStringLiteral("desktop/v1/session"));
            request.setRawHeader("Authorization", bearer(stored.token));
            self->send(request, std::nullopt, nullptr, [self, stored, end](const Outcome& outcome) {
                // A sign-in that happened meanwhile owns the keychain item now.
                if (!self || self->m_ticket)
                    return end();
                try {
                    const AccountInfo info = decode<AccountInfo>(outcome.get());
                    if (info.user != stored.user || info.legacy != stored.legacy)
                        self->m_vault.remove();
                    else
                        self->setTicket(DesktopSession{info.user, info.legacy, info.expires, stored.token,
                                                       std::nullopt, std::nullopt});
                } catch (const DesktopAPIError& error) {
                    if (error.status() == 401) {
                        self->m_vault.remove();
                        self->setNotice(expiredMessage);
                    } else {
                        self->setNotice(offlineNotice);
                    }
                } catch (...) {
                    self->setNotice(offlineNotice);
                }
                end();
            });
        });
    });
    return future;
}

void AppSession::openSession(const Outcome& outcome, const QString& unstoredNotice, const Task<void>& task) {
    DesktopSession session;
    try {
        session = decode<DesktopSession>(outcome.get());
        if (!isUsableToken(session.token))
            throw DesktopAPIError(0, unreadableReply);
    } catch (...) {
        fail(task, std::current_exception());
        return;
    }
    setRecoveryCode(session.recovery);
    session.recovery.reset();
    setTicket(session);
    QPointer<AppSession> self(this);
    m_vault.write(session, [self, session, unstoredNotice, task](bool written) {
        if (self && self->m_ticket == session)
            self->setNotice(written ? std::nullopt : std::optional<QString>(unstoredNotice));
        finish(task);
    });
}

QFuture<void> AppSession::authenticate(const QString& user, const QString& password) {
    Task<void> task = makeTask<void>();
    QPointer<AppSession> self(this);
    checkAccountService(task.watcher, [self, task, user, password] {
        if (task.promise->isCanceled())
            return finish(task);
        if (!self->m_accountServiceAvailable)
            return fail(task, std::make_exception_ptr(DesktopAPIError(
                                  503, QStringLiteral("暂时连不到授权服务，请联网后重试。"))));
        self->send(self->buildRequest(QStringLiteral("desktop/v1/login")),
                   RequestBody{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}},
                   task.watcher, [self, task](const Outcome& outcome) {
                       if (!self)
                           return finish(task);
                       self->openSession(
                           outcome, QStringLiteral("系统钥匙串未保存会话，下次打开需要重新登录。"), task);
                   });
    });
    return task.promise->future();
}

QFuture<void> AppSession::recover(const QString& user, const QString& password, const QString& recovery) {
    Task<void> task = makeTask<void>();
    QPointer<AppSession> self(this);
    send(buildRequest(QStringLiteral("desktop/v1/recover")),
         RequestBody{{QStringLiteral("user"), user},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("recovery"), recovery}},
         task.watcher, [self, task](const Outcome& outcome) {
             if (!self)
                 return finish(task);
             self->openSession(outcome, QStringLiteral("下次打开时需要重新登录。"), task);
         });
    return task.promise->future();
}

QFuture<void> AppSession::rotateRecovery() {
    Task<void> task = makeTask<void>();
    QPointer<AppSession> self(this);
    const QString token = m_ticket ? m_ticket->token : QString();
    authorizedResponse(QStringLiteral("recovery/rotate"), RequestBody{}, task.watcher,
                       [self, task, token](const Outcome& outcome) {
                           try {
                               const Result result = decode<Result>(outcome.get());
                               // A new code is shown only to the session that asked for it.
                               if (!self || !self->m_ticket || self->m_ticket->token != token)
                                   throw DesktopAPIError(
                                       409, QStringLiteral("登录状态已变化，请重新生成恢复码。"));
                               self->setRecoveryCode(result.recovery);
                               finish(task);
                           } catch (...) {
                               fail(task, std::current_exception());
                           }
                       });
    return task.promise->future();
}

QFuture<void> AppSession::signOut() {
    Task<void> task = makeTask<void>();
    QFuture<void> future = task.promise->future();
    setRecoveryCode(std::nullopt);
    if (!m_ticket) {
        finish(task);
        return future;
    }
    const DesktopSession session = *m_ticket;
    setTicket(std::nullopt);
    setNotice(std::nullopt);
    m_vault.remove();
    QNetworkRequest request;
    if (session.isWebsiteSession()) {
        request = buildRequest(QStringLiteral("api/signout"));
        request.setRawHeader("Cookie", (sessionCookie + session.token).toUtf8());
        request.setRawHeader("Origin", originText().toUtf8());
    } else {
        request = buildRequest(QStringLiteral("desktop/v1/logout"));
        request.setRawHeader("Authorization", bearer(session.token));
    }
    // A courtesy to the service: its answer, whatever it is, changes nothing.
    send(request, RequestBody{}, task.watcher, [task](const Outcome&) { finish(task); });
    return future;
}

void AppSession::bambuCall(const QString& path, const RequestBody& body, const Task<void>& task,
                           std::function<void(const HttpResponse&)> judge) {
    authorizedResponse(path, body, task.watcher, [task, judge = std::move(judge)](const Outcome& outcome) {
        try {
            judge(outcome.get());
            finish(task);
        } catch (...) {
            fail(task, std::current_exception());
        }
    });
}

QFuture<void> AppSession::sendBambuCode(const QString& accountID) {
    Task<void> task = makeTask<void>();
    bambuCall(QStringLiteral("bambu/code"), RequestBody{{QStringLiteral("account"), accountID}}, task,
              [](const HttpResponse& response) { SMSAcknowledgement::verify(response); });
    return task.promise->future();
}

QFuture<void> AppSession::bindBambu(const QString& accountID, const QString& code) {
    Task<void> task = makeTask<void>();
    bambuCall(QStringLiteral("bambu/bind"),
              RequestBody{{QStringLiteral("account"), accountID}, {QStringLiteral("code"), code}}, task,
              [](const HttpResponse& response) {
                  const BambuBindingResult result = decode<BambuBindingResult>(response);
                  if (result.ok.value_or(false) || result.authenticated.value_or(false))
                      return;
                  throw DesktopAPIError(
                      409, result.message.value_or(QStringLiteral("拓竹未完成绑定，请检查验证信息。")));
              });
    return task.promise->future();
}

QFuture<void> AppSession::unbindBambu() {
    Task<void> task = makeTask<void>();
    bambuCall(QStringLiteral("bambu/unbind"), RequestBody{}, task, [](const HttpResponse& response) {
        if (!decode<Confirmation>(response).ok)
            throw DesktopAPIError(502, QStringLiteral("Mervik 未确认解绑。"));
    });
    return task.promise->future();
}

#include "moc_appsession.cpp"
