#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QTcpSocket;
class QTimer;

// A web service that misbehaves on purpose, on 127.0.0.1 only. It counts the
// complete requests that reach it (request line, headers and a body of the
// announced length) and answers each as its behaviour says. Every loop it
// runs is bounded, and it stops by itself when the client goes away.
class HostileServer : public QObject {
    Q_OBJECT
public:
    enum class Behaviour {
        CloseAfterRequest, // reads the whole request, then closes without a word
        AnswerGarbage,     // answers bytes that are not HTTP, then closes
        StreamForever,     // a 200 reply without a length whose body never ends
        StreamChunked,     // a 200 reply in chunks whose last chunk never comes
        Trickle,           // a 200 reply whose body comes one byte at a time
        GzipBomb,          // a 200 gzip reply that unpacks to the bomb size; half of it is
                           // sent, then the connection stays open without another byte
    };

    explicit HostileServer(Behaviour behaviour, QObject* parent = nullptr);
    ~HostileServer() override;

    bool listen();
    QUrl baseAddress() const;

    // The request lines ("POST /desktop/v1/login HTTP/1.1") of the complete
    // requests received so far, in order.
    const QList<QByteArray>& requests() const { return m_requests; }
    QList<QByteArray> requestsTo(const QByteArray& path) const;
    // Body bytes sent on a streaming or trickling reply, over all replies.
    qint64 sentBodyBytes() const { return m_sentBody; }

    // Requests to `path` get a plain 200 reply with this JSON instead, so a
    // test can reach the request it means to spoil.
    void answerHonestly(const QByteArray& path, const QByteArray& json) { m_honest[path] = json; }
    // The same, with the JSON packed as gzip.
    void answerPacked(const QByteArray& path, const QByteArray& json) {
        m_honest[path] = json;
        m_packed[path] = true;
    }

    // Trickle: milliseconds between two bytes; stream: most bytes per reply.
    void setTrickleInterval(int milliseconds) { m_trickleInterval = milliseconds; }
    void setStreamLimit(qint64 bytes) { m_streamLimit = bytes; }
    // Gzip bomb: how many zero bytes the body unpacks to.
    void setBombSize(qint64 bytes) { m_bombSize = bytes; }

private:
    struct Connection;
    void accept();
    void readFrom(Connection* connection);
    void answer(Connection* connection);
    void pump(Connection* connection);

    Behaviour m_behaviour;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<QByteArray> m_requests;
    QMap<QByteArray, QByteArray> m_honest;
    QMap<QByteArray, bool> m_packed;
    qint64 m_sentBody = 0;
    int m_trickleInterval = 200;
    qint64 m_streamLimit = qint64(1) << 30;
    qint64 m_bombSize = qint64(64) << 20;
    QByteArray m_bomb; // the packed body, made once
};
