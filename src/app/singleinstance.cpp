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

#include <utility>

namespace {
// A hand-over is a few paths; anything longer is not one of ours.
constexpr qint64 maximumMessage = 1 << 20;
constexpr int waitMilliseconds = 3000;
} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString SingleInstance::socketPath() const {
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

SingleInstance::Role SingleInstance::start(const QStringList& files) {
    QStringList absolute;
    for (const QString& file : files)
        absolute << QFileInfo(file).absoluteFilePath();

    QDeadlineTimer deadline(waitMilliseconds);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_name + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0);
    while (true) {
        if (handOver(absolute))
            return Role::HandedOver;
        // Nobody answers: whoever holds the lock is the running copy (or is
        // just starting); a lock of a dead process counts as free.
        if (m_lock->tryLock(100)) {
            QLocalServer::removeServer(socketPath());
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!m_server->listen(socketPath())) {
                delete m_server;
                m_server = nullptr;
                m_lock->unlock();
                return Role::Failed;
            }
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
            return Role::Primary;
        }
        if (deadline.hasExpired())
            return Role::Failed;
        QThread::msleep(50);
    }
}

bool SingleInstance::handOver(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(500))
        return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    // Once written, the message waits in the socket for the running copy
    // even after this process has ended.
    return socket.waitForBytesWritten(waitMilliseconds);
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maximumMessage) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0)
                return;
            const QJsonDocument document = QJsonDocument::fromJson(buffer->left(end));
            socket->disconnectFromServer();
            if (!document.isArray())
                return;
            QStringList files;
            for (const QJsonValue& value : document.array()) {
                if (value.isString())
                    files << value.toString();
            }
            Q_EMIT activated(files);
        });
    }
}
