/*
 * Answers HTTP requests on the loopback address as a small print service whose state lives in
 * memory. A request is logged first, then gets the next scripted reply for its path, else a
 * standing one, else the answer of the desktop or web routes. Login and recovery on the desktop
 * routes issue a token, and the account's webPlatform flag decides whether it opens the other
 * desktop routes by bearer header or the web routes by cookie. Both sets of routes work on the
 * same accounts, SMS codes and printers. An account has to be added before anyone can log in to
 * it.
 */
#include "support/servicestandin.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The zero is the delay: answers the service builds itself go out at once, and only scripted ones
// can be held back.
ServiceStandIn::Reply jsonReply(const QJsonObject& object, int status = 200) {
    return {status, "application/json", json(object), 0, {}};
}

ServiceStandIn::Reply errorReply(int status, const QString& message) {
    return jsonReply({{QStringLiteral("error"), message}}, status);
}

// A printer without a text deviceID goes by its name with "name:" in front, which keeps the two
// kinds of id apart in m_appearances. Renaming such a printer therefore cuts it off from its saved
// appearance.
QString printerID(const QJsonObject& printer) {
    if (printer.contains(QStringLiteral("deviceID")) && printer.value(QStringLiteral("deviceID")).isString())
        return printer.value(QStringLiteral("deviceID")).toString();
    return QStringLiteral("name:") + printer.value(QStringLiteral("name")).toString();
}

// Every text member of a JSON object body; nullopt when the body is not one.
std::optional<QJsonObject> bodyObject(const QByteArray& body) {
    // Both checks below are needed: an array such as [1] parses without error and yet is no
    // object. An empty body already fails to parse.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

const QString expiredText = QStringLiteral("登录已过期，请重新登录。");

} // namespace

class ServiceStandIn::Server : public QAbstractHttpServer {
public:
    explicit Server(ServiceStandIn* owner)
        : m_owner(owner) {}

protected:
    // The responder is handed on by value because the reply may be written after this call has
    // returned. Returning true claims the request even when its path is unknown; answer() then
    // supplies the 404, which is why missingHandler() can stay empty.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        m_owner->handle(request, makeResponder(request, socket));
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    ServiceStandIn* m_owner;
};

// Names compare without regard to case and the first match wins. nullopt means the header was not
// sent, as opposed to sent empty.
std::optional<QByteArray> ServiceStandIn::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// A missing or malformed body reads as an empty object, so the routes only have to check single
// fields and need no separate path for a parse failure.
QJsonObject ServiceStandIn::Request::json() const {
    return bodyObject(body).value_or(QJsonObject());
}

// Each printer brings a case of its own: several plates and filaments, a pause with an uncertain
// spool, a failure with an error number, an idle machine, stale data, and one without a deviceID.
// The last two also lack "controllable", so control() refuses them.
QList<QJsonObject> ServiceStandIn::demoPrinters(double now) {
    const auto filament = [](const char* slot, const char* color, const char* material, bool active) {
        return QJsonObject{{QStringLiteral("slot"), QString::fromLatin1(slot)},
                           {QStringLiteral("color"), QString::fromLatin1(color)},
                           {QStringLiteral("material"), QString::fromLatin1(material)},
                           {QStringLiteral("active"), active}};
    };
    // Events are dated back from `now` in seconds: with `now` at 10000, an `ago` of 600 gives
    // 9400. The lists below run from the oldest event to the newest.
    const auto event = [now](double ago, const QString& label) {
        return QJsonObject{{QStringLiteral("at"), now - ago},
                           {QStringLiteral("state"), QStringLiteral("RUNNING")},
                           {QStringLiteral("label"), label}};
    };
    return {QJsonObject{{QStringLiteral("name"), QStringLiteral("A1 一号")},
                        {QStringLiteral("deviceID"), QStringLiteral("03919A0000001")},
                        {QStringLiteral("model"), QStringLiteral("N2S")},
                        {QStringLiteral("state"), QStringLiteral("RUNNING")},
                        {QStringLiteral("controllable"), true},
                        {QStringLiteral("fileName"), QStringLiteral("1A2B3C4D-6盘 - 齿轮.gcode.3mf")},
                        {QStringLiteral("plateCurrent"), 2},
                        {QStringLiteral("plateTotal"), 6},
                        {QStringLiteral("progress"), 42.5},
                        {QStringLiteral("remaining"), 97},
                        {QStringLiteral("nozzleDiameter"), QStringLiteral("0.4")},
                        {QStringLiteral("nozzleType"), QStringLiteral("stainless_steel")},
                        {QStringLiteral("filaments"), QJsonArray{filament("0", "#E4572E", "PLA", true),
                                                                 filament("1", "#F3F3F3", "PLA", false),
                                                                 filament("2", "#2E86AB", "PETG", false),
                                                                 filament("254", "#222222", "TPU", false)}},
                        {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 812.4},
                                                              {QStringLiteral("afterCurrent"), 640.0}}},
                        {QStringLiteral("events"), QJsonArray{event(3600, QStringLiteral("开始打印")),
                                                              event(600, QStringLiteral("换盘完成"))}}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("X1 车间")},
                        {QStringLiteral("deviceID"), QStringLiteral("00M09A0000002")},
                        {QStringLiteral("model"), QStringLiteral("X1C")},
                        {QStringLiteral("state"), QStringLiteral("PAUSE")},
                        {QStringLiteral("controllable"), true},
                        {QStringLiteral("fileName"), QStringLiteral("外壳.gcode.3mf")},
                        {QStringLiteral("progress"), 71.0},
                        {QStringLiteral("remaining"), 38},
                        {QStringLiteral("nozzleDiameter"), QStringLiteral("0.4")},
                        {QStringLiteral("nozzleType"), QStringLiteral("hardened_steel")},
                        {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 300.0},
                                                              {QStringLiteral("uncertain"), true}}}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("P1S 三号")},
                        {QStringLiteral("deviceID"), QStringLiteral("01P00A0000003")},
                        {QStringLiteral("model"), QStringLiteral("C12")},
                        {QStringLiteral("state"), QStringLiteral("FAILED")},
                        {QStringLiteral("controllable"), true},
                        {QStringLiteral("printError"), 50348044},
                        {QStringLiteral("fileName"), QStringLiteral("支架.gcode.3mf")},
                        {QStringLiteral("progress"), 12.0},
                        {QStringLiteral("events"), QJsonArray{event(900, QStringLiteral("热床温度异常"))}}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("A1 mini 四号")},
                        {QStringLiteral("deviceID"), QStringLiteral("0300AA0000004")},
                        {QStringLiteral("model"), QStringLiteral("N1")},
                        {QStringLiteral("state"), QStringLiteral("IDLE")},
                        {QStringLiteral("controllable"), true},
                        {QStringLiteral("nozzleDiameter"), QStringLiteral("0.2")},
                        {QStringLiteral("filaments"), QJsonArray{filament("0", "#57B87A", "PLA", false)}},
                        {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 1500.0}}}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("H2D 五号")},
                        {QStringLiteral("deviceID"), QStringLiteral("0948AA0000005")},
                        {QStringLiteral("model"), QStringLiteral("H2D")},
                        {QStringLiteral("state"), QStringLiteral("RUNNING")},
                        {QStringLiteral("stale"), true},
                        {QStringLiteral("fileName"), QStringLiteral("夹具.gcode.3mf")},
                        {QStringLiteral("progress"), 55.0},
                        {QStringLiteral("remaining"), 240}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("无编号打印机")},
                        {QStringLiteral("state"), QStringLiteral("FINISH")},
                        {QStringLiteral("fileName"), QStringLiteral("样品.gcode.3mf")},
                        {QStringLiteral("progress"), 100.0},
                        {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 420.0}}}}};
}

ServiceStandIn::ServiceStandIn(QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<Server>(this)) {}

ServiceStandIn::~ServiceStandIn() = default;

// Port 0 lets the system pick a free one; the port actually bound is kept, because the addresses
// below are built from it. A result of 0 means that listening failed, and the addresses lead
// nowhere until a call succeeds.
bool ServiceStandIn::listen(quint16 port) {
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

QUrl ServiceStandIn::baseAddress() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

// Has no trailing slash, unlike baseAddress(), because web() compares it byte for byte with the
// Origin header, which carries none.
QString ServiceStandIn::originText() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Token expiry, the wait between SMS codes and the time in status() all go by this clock, so a
// test can let an hour pass by adding 3600 to clockOffset.
qint64 ServiceStandIn::now() const {
    return QDateTime::currentSecsSinceEpoch() + clockOffset;
}

// An empty recovery code is filled in here, since the recover route refuses empty ones and the
// account could not be recovered. Adding a user again replaces the account but leaves the tokens
// issued under that name.
void ServiceStandIn::addAccount(Account account) {
    if (account.recovery.isEmpty())
        account.recovery = newRecoveryCode();
    m_accounts.insert(account.user, std::move(account));
}

// Points at the stored account itself, so what a route changes through it lasts; nullptr for an
// unknown user.
ServiceStandIn::Account* ServiceStandIn::account(const QString& user) {
    auto it = m_accounts.find(user);
    return it == m_accounts.end() ? nullptr : &it.value();
}

// Two UUIDs of 32 hex digits each make a token of 64 characters. `expires` is a point in time on
// the clock of now(), not a duration, so a past value gives a token that is refused from the
// start.
QString ServiceStandIn::issueToken(const QString& user, qint64 expires, bool webPlatform) {
    const QString token =
        QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    m_tokens.insert(token, {user, expires, webPlatform});
    return token;
}

void ServiceStandIn::revokeToken(const QString& token) {
    m_tokens.remove(token);
}

// Expired tokens are found as well; the routes compare the time themselves.
std::optional<ServiceStandIn::Token> ServiceStandIn::token(const QString& token) const {
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return std::nullopt;
    return *it;
}

// A code can be read here until bind() uses it up or sendCode() replaces it.
std::optional<QString> ServiceStandIn::smsCode(const QString& phone) const {
    auto it = m_smsCodes.find(phone);
    if (it == m_smsCodes.end())
        return std::nullopt;
    return *it;
}

// Replies for one path queue up and are used once each, in the order given. The path is written
// without its leading slash, as handle() stores it.
void ServiceStandIn::script(const QString& path, Reply reply) {
    m_scripts[path].push_back(std::move(reply));
}

// Stays in force until it is replaced or cleared, but replies queued by script() for the same path
// go first.
void ServiceStandIn::scriptAlways(const QString& path, Reply reply) {
    m_standing.insert(path, std::move(reply));
}

// The request log, the accounts and the tokens stay as they are.
void ServiceStandIn::clearScripts() {
    m_scripts.clear();
    m_standing.clear();
}

QList<ServiceStandIn::Request> ServiceStandIn::requestsTo(const QString& path) const {
    QList<Request> out;
    for (const Request& request : m_requests) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

QString ServiceStandIn::newRecoveryCode() {
    // These 32 characters leave out I, O, 0 and 1, which are easily mistaken for one another.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 25; ++i) {
        // A dash goes in before the characters at 5, 10, 15 and 20, which makes five groups of
        // five, 29 characters in all.
        if (i > 0 && i % 5 == 0)
            code += QLatin1Char('-');
        // sizeof counts the closing zero byte, so one is taken off and the index runs from 0 to
        // 31.
        code += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    }
    return code;
}

// Logs first and answers second, so a slot connected directly to requestLogged can still script
// the reply, or set the cut, for the very request it hears of.
void ServiceStandIn::handle(const QHttpServerRequest& httpRequest, QHttpServerResponder&& responder) {
    Request request;
    switch (httpRequest.method()) {
    case QHttpServerRequest::Method::Get:
        request.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        request.method = "POST";
        break;
    default:
        request.method = "OTHER";
        break;
    }
    // "/api/status" becomes "api/status", the form that scripts and requestsTo() are keyed by. A
    // query string is not part of it.
    request.path = httpRequest.url().path().mid(1);
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    m_requests.append(request);
    Q_EMIT requestLogged(request.path);

    // Worked out before any delay, so queued replies are used up in order of arrival even if an
    // earlier one is sent later.
    const Reply reply = answer(request);
    // The responder can only be moved, while the lambda below is copied into the timer. Sharing it
    // allows that and keeps it alive until a delayed reply has been written.
    auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Taken and cleared in one step, so a cut applies to a single request, whichever comes next,
    // whether its reply is scripted or built.
    const std::optional<int> cut = std::exchange(cutNextReplyAfter, std::nullopt);
    const auto respond = [shared, reply, cut] {
        shared->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        if (!reply.contentType.isEmpty())
            shared->writeHeader("Content-Type", reply.contentType);
        for (const auto& [name, value] : reply.headers)
            shared->writeHeader(name, value);
        // The full size is announced even when the body is cut. With 100 bytes and a cut of 10,
        // the client is told to expect 100, gets 10 and then sees the connection close, as when a
        // transfer breaks off.
        shared->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        if (!cut) {
            shared->writeBody(reply.body);
            return;
        }
        shared->writeBody(reply.body.left(*cut));
        // Closed once the server has finished with this request.
        QTimer::singleShot(0, shared->socket(), [socket = QPointer<QTcpSocket>(shared->socket())] {
            if (socket)
                socket->disconnectFromHost();
        });
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, respond);
    else
        respond();
}

// Scripts come before the routes and so before any check of a token: a test can have any status
// returned on a path that needs a session without logging in first. A scripted path also leaves
// the service's state unchanged.
ServiceStandIn::Reply ServiceStandIn::answer(const Request& request) {
    auto scripted = m_scripts.find(request.path);
    // A queue that has been used up stays in the map, empty, so finding the path is not enough.
    if (scripted != m_scripts.end() && !scripted->empty()) {
        Reply reply = scripted->front();
        scripted->pop_front();
        return reply;
    }
    auto standing = m_standing.find(request.path);
    if (standing != m_standing.end())
        return *standing;
    // The prefix is 11 characters long, so "desktop/v1/login" reaches desktop() as "login".
    if (request.path.startsWith(QLatin1String("desktop/v1/")))
        return desktop(request, request.path.mid(11));
    if (request.path.startsWith(QLatin1String("api/")))
        return web(request, request.path.mid(4));
    return errorReply(404, QStringLiteral("未找到。"));
}

// Each login or recovery puts a new recovery code in place of the one before, which is what makes
// a code good for one use. Tokens issued earlier go on working until they expire or are revoked.
ServiceStandIn::Reply ServiceStandIn::sessionReply(Account& account) {
    account.recovery = newRecoveryCode();
    const qint64 expires = now() + sessionLifetime;
    const QString token = issueToken(account.user, expires, account.webPlatform);
    QJsonObject session{{QStringLiteral("user"), account.user},
                        {QStringLiteral("legacy"), account.legacy},
                        {QStringLiteral("expires"), expires},
                        {QStringLiteral("token"), token},
                        {QStringLiteral("recovery"), account.recovery}};
    // Present only for accounts of the web platform; for others the member is left out, not sent
    // as false.
    if (account.webPlatform)
        session.insert(QStringLiteral("websiteSession"), true);
    Reply reply = jsonReply(session);
    // A cookie the client must neither keep nor send back on its own.
    reply.headers.append({"Set-Cookie", "qm_print_session=" + token.toUtf8() + "; Path=/; HttpOnly"});
    return reply;
}

// Health, login and recover work without a token and therefore have to stay above the bearer
// check. Any method other than POST is treated as a read.
ServiceStandIn::Reply ServiceStandIn::desktop(const Request& request, const QString& path) {
    const QJsonObject body = request.json();
    const bool post = request.method == "POST";
    if (path == QLatin1String("health") && !post) {
        if (!healthy)
            return errorReply(503, QStringLiteral("服务维护中。"));
        return jsonReply({{QStringLiteral("ok"), true}, {QStringLiteral("version"), version}});
    }
    if (path == QLatin1String("login") && post) {
        Account* found = account(body.value(QStringLiteral("user")).toString());
        // isString() matters for an account whose password is empty: toString() turns a missing or
        // numeric field into an empty text, which would otherwise match.
        if (!found || !body.value(QStringLiteral("password")).isString() ||
            body.value(QStringLiteral("password")).toString() != found->password)
            return errorReply(401, QStringLiteral("用户名或密码不正确。"));
        return sessionReply(*found);
    }
    if (path == QLatin1String("recover") && post) {
        Account* found = account(body.value(QStringLiteral("user")).toString());
        const QString recovery = body.value(QStringLiteral("recovery")).toString();
        const QString password = body.value(QStringLiteral("password")).toString();
        // Nothing is changed until both checks have passed, so a right code sent with an empty
        // password stays good for another try.
        if (!found || recovery.isEmpty() || recovery != found->recovery)
            return errorReply(403, QStringLiteral("恢复码不正确或已经用过。"));
        if (password.isEmpty())
            return errorReply(400, QStringLiteral("新密码不能为空。"));
        found->password = password;
        return sessionReply(*found);
    }

    // Everything else needs a desktop session's bearer token.
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
    if (!authorization.startsWith("Bearer "))
        return errorReply(401, expiredText);
    const QString tokenText = QString::fromUtf8(authorization.mid(7));
    const std::optional<Token> token = this->token(tokenText);
    // Tokens of web platform accounts are turned away here, as web() does with the others. A token
    // ends in the very second it names: one that expires at 1000 fails when now() is 1000. The
    // last condition is what allows the line below to dereference the account.
    if (!token || token->webPlatform || token->expires <= now() || !account(token->user))
        return errorReply(401, expiredText);
    Account& owner = *account(token->user);

    if (path == QLatin1String("session") && !post)
        return jsonReply({{QStringLiteral("user"), owner.user},
                          {QStringLiteral("legacy"), owner.legacy},
                          {QStringLiteral("expires"), token->expires}});
    if (!post) {
        if (path == QLatin1String("status"))
            return status(owner);
        return errorReply(404, QStringLiteral("未找到。"));
    }
    if (path == QLatin1String("logout")) {
        // Ends this one session; other tokens of the same account go on working.
        revokeToken(tokenText);
        return jsonReply({{QStringLiteral("ok"), true}});
    }
    if (path == QLatin1String("recovery/rotate")) {
        owner.recovery = newRecoveryCode();
        return jsonReply({{QStringLiteral("recovery"), owner.recovery}});
    }
    if (path == QLatin1String("bambu/code"))
        return sendCode(body.value(QStringLiteral("account")).toString());
    if (path == QLatin1String("bambu/bind"))
        return bind(owner, body);
    if (path == QLatin1String("bambu/unbind")) {
        // The printers stay in the account. status() stops listing them and control() refuses
        // commands until a phone is bound again.
        owner.boundPhone.reset();
        return jsonReply({{QStringLiteral("ok"), true}});
    }
    if (path == QLatin1String("printer/control"))
        return control(owner, body);
    if (path == QLatin1String("printer/appearance"))
        return appearance(owner, body);
    return errorReply(404, QStringLiteral("未找到。"));
}

// Some paths share a name with desktop() but not a meaning: here "login" binds a phone and
// "logout" unbinds it, while "signout" is what ends the session.
ServiceStandIn::Reply ServiceStandIn::web(const Request& request, const QString& path) {
    // The web platform knows its session by cookie and trusts a POST only
    // from its own origin.
    const QByteArray cookie = request.header("Cookie").value_or(QByteArray());
    const QByteArray prefix = "qm_print_session=";
    // The session cookie has to stand alone in the header, as everything after the prefix is taken
    // for the token. Without the prefix an empty text is looked up, which is no issued token, and
    // the request ends in the 401 below.
    const QString tokenText =
        cookie.startsWith(prefix) ? QString::fromUtf8(cookie.mid(prefix.size())) : QString();
    const std::optional<Token> token = this->token(tokenText);
    if (!token || !token->webPlatform || token->expires <= now() || !account(token->user))
        return errorReply(401, expiredText);
    Account& owner = *account(token->user);
    if (request.method == "GET") {
        if (path == QLatin1String("status"))
            return status(owner);
        return errorReply(404, QStringLiteral("未找到。"));
    }
    // Whatever is not a GET has to pass this. A missing Origin is refused too, because the empty
    // default does not equal the address.
    if (request.header("Origin").value_or(QByteArray()) != originText().toUtf8())
        return errorReply(403, QStringLiteral("请求来源不受信任。"));
    const QJsonObject body = request.json();
    if (path == QLatin1String("send-code"))
        return sendCode(body.value(QStringLiteral("account")).toString());
    if (path == QLatin1String("login"))
        return bind(owner, body);
    if (path == QLatin1String("logout")) {
        owner.boundPhone.reset();
        return jsonReply({{QStringLiteral("ok"), true}});
    }
    if (path == QLatin1String("signout")) {
        revokeToken(tokenText);
        return jsonReply({{QStringLiteral("ok"), true}});
    }
    return errorReply(404, QStringLiteral("未找到。"));
}

ServiceStandIn::Reply ServiceStandIn::sendCode(const QString& phone) {
    // A 1, then a digit from 3 to 9, then nine more digits. A country code or spaces in the number
    // make it fail.
    static const QRegularExpression mainland(QStringLiteral("^1[3-9][0-9]{9}$"));
    if (!mainland.match(phone).hasMatch())
        return errorReply(400, QStringLiteral("请输入正确的中国大陆手机号。"));
    const auto sentAt = m_smsSentAt.find(phone);
    // For a code sent at 100, a request at 115 is refused with 45 seconds to go, and one at 160
    // gets a new code. A refusal leaves the earlier code and its time untouched.
    if (sentAt != m_smsSentAt.end() && now() - *sentAt < 60)
        return jsonReply({{QStringLiteral("message"),
                           QStringLiteral("请在 %1 秒后重新获取验证码。").arg(60 - (now() - *sentAt))}},
                         429);
    // Padded with zeros to six digits, so 42 becomes "000042".
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    m_smsCodes.insert(phone, code);
    m_smsSentAt.insert(phone, now());
    // Comes after both inserts, so a slot can already find the code through smsCode().
    Q_EMIT smsSent(phone, code);
    return jsonReply({{QStringLiteral("ok"), true}, {QStringLiteral("sent"), true}});
}

// A wrong code is answered with status 200 and both flags false, so a caller has to read the body
// to notice it. The stored code stays in place for another try.
ServiceStandIn::Reply ServiceStandIn::bind(Account& account, const QJsonObject& body) {
    const QString phone = body.value(QStringLiteral("account")).toString();
    const QString code = body.value(QStringLiteral("code")).toString();
    const auto expected = m_smsCodes.find(phone);
    if (expected == m_smsCodes.end() || code.isEmpty() || *expected != code)
        return jsonReply({{QStringLiteral("ok"), false},
                          {QStringLiteral("authenticated"), false},
                          {QStringLiteral("message"), QStringLiteral("验证码不正确或已过期。")}});
    // Removed on success, so the same code cannot bind a second time. It belongs to the phone, not
    // to the account that asked for it.
    m_smsCodes.erase(expected);
    account.boundPhone = phone;
    return jsonReply({{QStringLiteral("ok"), true}, {QStringLiteral("authenticated"), true}});
}

ServiceStandIn::Reply ServiceStandIn::status(const Account& account) const {
    // Without a bound phone the reply is still a 200, with the flags false and an empty list of
    // printers.
    const bool bound = account.boundPhone.has_value();
    QJsonArray printers;
    if (bound) {
        // Works on a copy of each printer, so the saved appearance goes into the reply without
        // being written to the account. The key has to be put together just as appearance() does
        // it: user, line break, printer id.
        for (QJsonObject printer : account.printers) {
            const auto saved = m_appearances.find(account.user + QLatin1Char('\n') + printerID(printer));
            if (saved != m_appearances.end())
                printer.insert(QStringLiteral("appearance"), *saved);
            printers.append(printer);
        }
    }
    return jsonReply(
        {{QStringLiteral("connection"),
          bound ? QStringLiteral("已连接拓竹云") : QStringLiteral("未绑定拓竹账号")},
         {QStringLiteral("authenticated"), bound},
         {QStringLiteral("live"), bound},
         {QStringLiteral("updatedAt"), QDateTime::fromSecsSinceEpoch(now(), Qt::UTC).toString(Qt::ISODate)},
         {QStringLiteral("refreshIntervalSeconds"), 30},
         {QStringLiteral("printers"), printers}});
}

// Refuses in two ways: a malformed body gets a 400, while a well-formed command that is not
// allowed gets a 200 with "ok" false. Neither kind is recorded in m_commands.
ServiceStandIn::Reply ServiceStandIn::control(Account& account, const QJsonObject& body) {
    static const QStringList keys{
        QStringLiteral("id"),  QStringLiteral("action"), QStringLiteral("confirm"), QStringLiteral("state"),
        QStringLiteral("job"), QStringLiteral("file"),   QStringLiteral("plate")};
    // All seven have to be texts: a plate sent as the number 2 is refused, while "2" passes. What
    // state, job and plate say plays no part in the decision below.
    for (const QString& key : keys) {
        if (!body.value(key).isString())
            return errorReply(400, QStringLiteral("指令格式不正确。"));
    }
    static const QStringList actions{QStringLiteral("start"), QStringLiteral("resume"),
                                     QStringLiteral("pause"), QStringLiteral("stop")};
    bool accepted = account.boundPhone &&
                    body.value(QStringLiteral("confirm")).toString() == QLatin1String("yes") &&
                    actions.contains(body.value(QStringLiteral("action")).toString());
    QJsonObject* target = nullptr;
    if (accepted) {
        // Set back to false until a printer with this deviceID that is also controllable turns up.
        // The ids that printerID() makes from names find nothing here, as only deviceID is
        // compared.
        accepted = false;
        // Goes by reference, so that target points at the account's own printer and the new state
        // shows in the next status().
        for (QJsonObject& printer : account.printers) {
            if (printer.value(QStringLiteral("deviceID")).toString() ==
                    body.value(QStringLiteral("id")).toString() &&
                printer.value(QStringLiteral("controllable")).toBool()) {
                accepted = true;
                target = &printer;
                break;
            }
        }
    }
    if (accepted) {
        m_commands.append(body);
        const QString action = body.value(QStringLiteral("action")).toString();
        static const QHash<QString, QString> nextState{{QStringLiteral("pause"), QStringLiteral("PAUSE")},
                                                       {QStringLiteral("resume"), QStringLiteral("RUNNING")},
                                                       {QStringLiteral("stop"), QStringLiteral("IDLE")},
                                                       {QStringLiteral("start"), QStringLiteral("PREPARE")}};
        // target is set whenever accepted is true, and the check against `actions` ensures that
        // nextState knows the action. A new action has to be added to both.
        target->insert(QStringLiteral("state"), nextState.value(action));
        if (action == QLatin1String("start"))
            target->insert(QStringLiteral("fileName"), body.value(QStringLiteral("file")).toString());
    }
    return jsonReply({{QStringLiteral("ok"), accepted}});
}

ServiceStandIn::Reply ServiceStandIn::appearance(const Account& account, const QJsonObject& body) {
    // The settings arrive as JSON text inside the JSON body and so are parsed a second time. The
    // check of `settings` below has to come before the lookups that dereference it.
    const std::optional<QJsonObject> settings =
        bodyObject(body.value(QStringLiteral("settings")).toString().toUtf8());
    if (!body.value(QStringLiteral("id")).isString() || !settings ||
        !settings->value(QStringLiteral("model")).isString() ||
        !settings->value(QStringLiteral("name")).isString() ||
        !settings->value(QStringLiteral("colors")).isObject())
        return errorReply(400, QStringLiteral("显示设置格式不正确。"));
    // Replaces what was saved for this user and printer before. The id is not matched against the
    // account's printers: one that fits none is stored and does not appear in status(). A printer
    // without a deviceID needs the "name:" form that printerID() gives it.
    m_appearances.insert(account.user + QLatin1Char('\n') + body.value(QStringLiteral("id")).toString(),
                         *settings);
    return jsonReply({{QStringLiteral("ok"), true}});
}
