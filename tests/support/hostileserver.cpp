/*
 * Accepts loopback connections, gathers each request until its announced body is complete, records
 * the request line and then replies either with a registered honest body or in the configured bad
 * manner. Everything runs on the event loop through signals: streams are refilled when earlier
 * bytes have been written, and the trickle is driven by a timer. The state of a connection lives
 * in a heap record that the server keeps until its own destruction, which is what lets the signal
 * handlers hold plain pointers to it.
 */
#include "support/hostileserver.h"

#include "support/zippatch.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray headerEnd = QByteArrayLiteral("\r\n\r\n");
// Without a length or chunks, the client can take only the closing of the connection as the end of
// the body.
const QByteArray streamHead =
    QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
const QByteArray chunkedHead = QByteArrayLiteral(
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");

// The announced body length of a request head, 0 when none is announced.
qint64 contentLength(const QByteArray& head) {
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes. A
    // value that is not a number counts as 0.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

// Lowest byte first, as the gzip trailer needs: 0x01020304 is appended as 04 03 02 01.
void appendLittleEndian(QByteArray& bytes, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

// One gzip member holding `bytes`.
QByteArray gzip(const QByteArray& bytes) {
    // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate
    // stream and a 4-byte Adler-32; gzip wants the deflate stream alone.
    const QByteArray packed = qCompress(bytes, 9);
    // The length is passed explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    QByteArray member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    // Skips the 4 + 2 leading bytes and drops the last 4: of 30 packed bytes, the 20 from offset 6
    // remain.
    member += packed.sliced(6, packed.size() - 10);
    // The checksum and the size that follows it both describe the unpacked bytes, in this order.
    appendLittleEndian(member, ZipPatch::crc32(bytes));
    appendLittleEndian(member, quint32(bytes.size() & 0xffffffff));
    return member;
}

} // namespace

// `sent` counts the body bytes of this reply alone, while m_sentBody adds up all replies. `timer`
// stays null unless the reply trickles, and belongs to the server as its QObject parent.
struct HostileServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray received;
    bool answered = false;
    qint64 sent = 0;
    QTimer* timer = nullptr;
};

HostileServer::HostileServer(Behaviour behaviour, QObject* parent)
    : QObject(parent)
    , m_behaviour(behaviour) {
    connect(&m_server, &QTcpServer::newConnection, this, &HostileServer::accept);
}

// abort() can emit disconnected at once, and that handler reads the record; the records still
// exist here because members are destroyed only after this body.
HostileServer::~HostileServer() {
    for (const auto& connection : m_connections) {
        if (connection->timer)
            connection->timer->stop();
        if (connection->socket)
            connection->socket->abort();
    }
}

// No port is given, so the system picks a free one; baseAddress() is meaningful only after this
// has succeeded.
bool HostileServer::listen() {
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl HostileServer::baseAddress() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

// The target must match exactly, query included: "/a?x=1" is not found under "/a".
QList<QByteArray> HostileServer::requestsTo(const QByteArray& path) const {
    QList<QByteArray> found;
    for (const QByteArray& line : m_requests) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && parts[1] == path)
            found << line;
    }
    return found;
}

void HostileServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Moves the socket from m_server to this object, so that it is not deleted along with the
        // listening server.
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Taken before the move empties the unique_ptr. The record keeps its address when the
        // vector grows.
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readFrom(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] {
            if (m_behaviour == Behaviour::StreamForever || m_behaviour == Behaviour::StreamChunked)
                pump(raw);
        });
        connect(socket, &QTcpSocket::disconnected, this, [raw] {
            if (raw->timer)
                raw->timer->stop();
        });
    }
}

void HostileServer::readFrom(Connection* connection) {
    // Input is still drained after the answer, but a second request on the same connection is
    // neither counted nor answered.
    connection->received += connection->socket->readAll();
    if (connection->answered)
        return;
    const qsizetype end = connection->received.indexOf(headerEnd);
    if (end < 0)
        return;
    const QByteArray head = connection->received.left(end);
    // A 100-byte head announcing 20 body bytes is complete at 100 + 4 + 20 = 124 bytes.
    if (connection->received.size() < end + headerEnd.size() + contentLength(head))
        return;
    // Set before answering, since pump() refuses to send until it is.
    connection->answered = true;
    // Recorded first because answer() reads the path from the last entry.
    m_requests << head.left(head.indexOf("\r\n"));
    answer(connection);
}

void HostileServer::answer(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    const QList<QByteArray> parts = m_requests.last().split(' ');
    // A registered path wins over the behaviour, whichever that is.
    if (parts.size() >= 2 && m_honest.contains(parts[1])) {
        const bool packed = m_packed.value(parts[1]);
        const QByteArray body = packed ? gzip(m_honest[parts[1]]) : m_honest[parts[1]];
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
                      QByteArray(packed ? "Content-Encoding: gzip\r\n" : "") + "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return;
    }
    switch (m_behaviour) {
    case Behaviour::CloseAfterRequest:
        socket->close();
        break;
    case Behaviour::AnswerGarbage:
        socket->write("this is not an answer\r\n\r\n");
        socket->disconnectFromHost();
        break;
    case Behaviour::StreamForever:
        socket->write(streamHead);
        pump(connection);
        break;
    case Behaviour::StreamChunked:
        socket->write(chunkedHead);
        pump(connection);
        break;
    case Behaviour::Trickle:
        socket->write(streamHead);
        connection->timer = new QTimer(this);
        connect(connection->timer, &QTimer::timeout, this, [this, connection] {
            // Bounded: a client that never gives up still ends the trickle.
            if (!connection->socket || connection->socket->state() != QAbstractSocket::ConnectedState ||
                connection->sent >= 10000) {
                connection->timer->stop();
                return;
            }
            connection->socket->write("{");
            ++connection->sent;
            ++m_sentBody;
        });
        connection->timer->start(m_trickleInterval);
        break;
    case Behaviour::GzipBomb:
        // Built on first use and kept, so a bomb size set after that has no effect.
        if (m_bomb.isEmpty())
            m_bomb = gzip(QByteArray(m_bombSize, '\0'));
        // The length announced is that of the whole packed body, so the half sent leaves the
        // client waiting.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                      "Content-Length: " +
                      QByteArray::number(m_bomb.size()) + "\r\nConnection: close\r\n\r\n" +
                      m_bomb.first(m_bomb.size() / 2));
        m_sentBody += m_bomb.size() / 2;
        break;
    }
}

void HostileServer::pump(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || !connection->answered || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // In chunked form the size line is hexadecimal: 65536 blanks are announced as "10000".
    static const QByteArray blanks(64 * 1024, ' ');
    // Each chunk is whole; the terminating empty chunk is never sent.
    static const QByteArray chunk = QByteArray::number(blanks.size(), 16) + "\r\n" + blanks + "\r\n";
    const QByteArray& piece = m_behaviour == Behaviour::StreamChunked ? chunk : blanks;
    // Keep a little queued; bytesWritten brings the next piece.
    while (socket->bytesToWrite() < 4 * piece.size() && connection->sent < m_streamLimit) {
        socket->write(piece);
        // Counts the blanks only, not the chunk framing. The limit is tested before each piece, so
        // a limit that is no multiple of 64 KiB is passed by less than one piece.
        connection->sent += blanks.size();
        m_sentBody += blanks.size();
    }
    // Bytes already queued are still sent before the socket closes. Meanwhile its state is no
    // longer connected, so further bytesWritten signals return at the top.
    if (connection->sent >= m_streamLimit)
        socket->disconnectFromHost();
}
