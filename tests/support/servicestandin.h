#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>

class QAbstractHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

// A local stand-in of the maker's web service, faithful enough to drive the
// account session, the binding calls and the cloud monitor end to end:
// seeded accounts and printers, tokens with expiry, one-time recovery codes,
// the SMS flow with its resend limit, status that follows the binding,
// printer control and display settings. Any path can be given scripted
// replies, and every request is logged so tests can assert what was sent.
// Listens on the loopback interface only.
class ServiceStandIn : public QObject {
    Q_OBJECT
public:
    struct Account {
        QString user;
        QString password;
        bool legacy = false;
        bool webPlatform = false; // sign-in hands out a web-platform session
        QString recovery;         // the current one-time recovery code
        std::optional<QString> boundPhone;
        QList<QJsonObject> printers; // records as the status reply lists them
    };

    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        int delayMs = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct Request {
        QByteArray method;
        QString path; // without the leading "/"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The header's value, or nullopt when the request did not carry it.
        std::optional<QByteArray> header(const QByteArray& name) const;
        QJsonObject json() const;
    };

    struct Token {
        QString user;
        qint64 expires = 0;
        bool webPlatform = false;
    };

    explicit ServiceStandIn(QObject* parent = nullptr);
    ~ServiceStandIn() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot.
    bool listen(quint16 port = 0);
    QUrl baseAddress() const;
    QString originText() const;

    // One printer in every look of the monitor page's cards: running with
    // filaments, spool and events; paused; failed; idle; stale; and one
    // without a device identifier. `now` dates the events (seconds since 1970).
    static QList<QJsonObject> demoPrinters(double now);

    // Seeded data; `account` returns nullptr for an unknown user.
    void addAccount(Account account);
    Account* account(const QString& user);

    // The health reply: available and version.
    bool healthy = true;
    qint64 version = 1;
    qint64 sessionLifetime = 30 * 24 * 3600;
    // Seconds added to the real clock, to move the service through time.
    qint64 clockOffset = 0;
    qint64 now() const;

    QString issueToken(const QString& user, qint64 expires, bool webPlatform = false);
    void revokeToken(const QString& token);
    std::optional<Token> token(const QString& token) const;

    // The last SMS code sent to a phone number.
    std::optional<QString> smsCode(const QString& phone) const;

    // A one-shot reply for the next request to `path`, in order of scripting.
    void script(const QString& path, Reply reply);
    // The reply for every request to `path` until cleared.
    void scriptAlways(const QString& path, Reply reply);
    void clearScripts();
    // The next reply announces its whole body but the connection closes after
    // this many bytes of it: a link that drops in the middle of a reply.
    std::optional<int> cutNextReplyAfter;

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearLog() { m_requests.clear(); }
    // The printer commands the service accepted. An accepted command moves
    // the printer's state as the device would: pause to PAUSE, resume to
    // RUNNING, stop to IDLE, start to PREPARE with the command's file.
    const QList<QJsonObject>& commands() const { return m_commands; }

Q_SIGNALS:
    void requestLogged(const QString& path);
    void smsSent(const QString& phone, const QString& code);

private:
    class Server;
    friend class Server;

    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    Reply answer(const Request& request);
    Reply desktop(const Request& request, const QString& path);
    Reply web(const Request& request, const QString& path);
    Reply sessionReply(Account& account);
    Reply sendCode(const QString& phone);
    Reply bind(Account& account, const QJsonObject& body);
    Reply status(const Account& account) const;
    Reply control(Account& account, const QJsonObject& body);
    Reply appearance(const Account& account, const QJsonObject& body);
    QString newRecoveryCode();

    std::unique_ptr<QAbstractHttpServer> m_server;
    quint16 m_port = 0;
    QMap<QString, Account> m_accounts;
    QHash<QString, Token> m_tokens;
    QHash<QString, QString> m_smsCodes;
    QHash<QString, qint64> m_smsSentAt;
    QMap<QString, std::deque<Reply>> m_scripts;
    QMap<QString, Reply> m_standing;
    QHash<QString, QJsonObject> m_appearances; // by user and printer identifier
    QList<Request> m_requests;
    QList<QJsonObject> m_commands;
};
