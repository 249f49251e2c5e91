/*
 * start() alternates between two attempts until one settles the role or the time is up: handOver()
 * tries to deliver the paths to a listening copy, and the lock decides whether this process may
 * listen itself. The listening copy passes each connection from readConnection() to watch(), which
 * gathers bytes up to a newline, parses them as a JSON array and emits activated(). The primary
 * keeps m_lock for as long as the object lives, which stops a second copy from listening beside
 * it.
 */
#include "app/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A hand-over is a few paths; anything longer is not one of ours.
constexpr qint64 maximumMessage = 1 << 20;
// Limits both the retry loop in start() and the write in handOver(). The loop checks it only after
// a failed round, so start() can last somewhat longer.
constexpr int waitMilliseconds = 3000;
} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    // Closing removes the socket file and has to happen here, while m_lock is still held. Left to
    // the QObject destructor it would come after the lock is released, and could then remove the
    // socket of a copy that has just started.
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder() {
    // Qt's own fallback for a missing runtime folder lies in the shared
    // temporary folder, where another user may have made it first.
    const uint user = ::geteuid();
    return privateFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                         QDir::tempPath() + QStringLiteral("/zarvo-%1").arg(user), user);
}

QString SingleInstance::privateFolder(const QString& runtime, const QString& fallback, uint user) {
    if (!runtime.isEmpty() && isPrivateFolder(runtime, user))
        return runtime;
    if (fallback.isEmpty())
        return {};
    // An existing entry of that name is judged like any other folder.
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return isPrivateFolder(fallback, user) ? fallback : QString();
}

bool SingleInstance::isPrivateFolder(const QString& folder, uint user) {
    struct stat status {};
    // lstat() looks at the entry itself, so a symbolic link fails the directory test below even
    // when it points to a private folder.
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    // The mask covers all rights of group and others: mode 0700 leaves 0 and passes, while 0750
    // leaves 050 and fails.
    return S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & 077) == 0;
}

bool SingleInstance::peerIsUser(qintptr descriptor, uint user) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // The kernel supplies these credentials, not the peer. A failed call or an answer of another
    // size counts as a stranger.
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return false;
    return credentials.uid == user;
}

QString SingleInstance::socketPath() const {
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

SingleInstance::Role SingleInstance::start(const QStringList& files) {
    if (!isPrivateFolder(m_folder, ::geteuid()))
        return Role::Failed;
    QStringList absolute;
    // The running copy may have another current folder: "a.zarvo" named in /data has to travel as
    // /data/a.zarvo.
    for (const QString& file : files)
        absolute << QFileInfo(file).absoluteFilePath();

    QDeadlineTimer deadline(waitMilliseconds);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_name + QStringLiteral(".lock")));
    // Age alone must not make the lock stale, because the running copy holds it for its whole
    // life.
    m_lock->setStaleLockTime(0);
    while (true) {
        switch (handOver(absolute)) {
        case HandOver::Delivered:
            return Role::HandedOver;
        case HandOver::Refused:
            return Role::Failed;
        case HandOver::NoListener:
            break;
        }
        // Nobody answers: whoever holds the lock is the running copy (or is
        // just starting); a lock of a dead process counts as free.
        if (m_lock->tryLock(100)) {
            // Only the holder of the lock may do this: the socket file is then a leftover, and
            // listen() would fail while it exists.
            QLocalServer::removeServer(socketPath());
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!m_server->listen(socketPath())) {
                delete m_server;
                m_server = nullptr;
                // Released so that another start can still become the running copy.
                m_lock->unlock();
                return Role::Failed;
            }
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
            return Role::Primary;
        }
        if (deadline.hasExpired())
            return Role::Failed;
        // The holder of the lock may not be listening yet, so the next round tries the hand-over
        // again.
        QThread::msleep(50);
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(500))
        return HandOver::NoListener;
    // The paths go to a copy of this user only.
    if (!peerIsUser(socket.socketDescriptor(), ::geteuid())) {
        socket.abort();
        return HandOver::Refused;
    }
    // JSON writes a line break inside a path as an escape, so the compact text holds no raw
    // newline and the one appended below clearly ends the message.
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    // Once written, the message waits in the socket for the running copy
    // even after this process has ended.
    return socket.waitForBytesWritten(waitMilliseconds) ? HandOver::Delivered : HandOver::NoListener;
}

void SingleInstance::readConnection() {
    // One signal may stand for several connections, so the queue is emptied each time.
    while (QLocalSocket* socket = m_server->nextPendingConnection())
        watch(socket);
}

void SingleInstance::watch(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // Sockets already deleted have turned into null pointers; they go first so that they don't use
    // up places. With 8 still waiting, a ninth pushes out the oldest.
    m_waiting.removeAll(nullptr);
    m_waiting.append(socket);
    while (m_waiting.size() > maximumWaiting) {
        const QPointer<QLocalSocket> oldest = m_waiting.takeFirst();
        if (oldest) {
            oldest->abort();
            oldest->deleteLater();
        }
    }
    // The socket is the timer's context, so nothing fires once it has been deleted.
    QTimer::singleShot(m_messageDeadline, socket, drop);

    // A message can arrive in several pieces; the handler shares this buffer between its calls and
    // frees it when the connection goes.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, drop] {
        // Reads at most one byte past the limit of 1048576, which is enough to tell a message that
        // is too long. With 1048570 bytes gathered, at most 7 more are taken.
        buffer->append(socket->read(maximumMessage + 1 - buffer->size()));
        if (buffer->size() > maximumMessage)
            return drop();
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0)
            return;
        // One message per connection; what follows it is not read.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        // Its message is complete, so a later connection must not push this socket out.
        m_waiting.removeAll(socket);
        const QJsonDocument document = QJsonDocument::fromJson(buffer->left(end));
        socket->disconnectFromServer();
        // Text that is not valid JSON gives a null document, which ends here without a signal.
        if (!document.isArray())
            return;
        QStringList files;
        // Entries that are not strings are skipped: ["/a", 3] opens only "/a". An empty array
        // still emits the signal, since a start without files also asks this copy to come forward.
        for (const QJsonValue& value : document.array()) {
            if (value.isString())
                files << value.toString();
        }
        Q_EMIT activated(files);
    });
}

#include "moc_singleinstance.cpp"
