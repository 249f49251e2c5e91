#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running workbench per user. The first start listens on a local socket
// in a folder only this user can enter; a later start hands its file
// arguments to it as absolute paths and ends. A lock file beside the socket
// decides who is first when two start at once, and lets the first remove a
// socket left behind by a copy that crashed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the socket and its lock; `name` names both.
    SingleInstance(QString folder, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, HandedOver, Failed };

    // Becomes the running copy, or hands `files` (made absolute against the
    // current folder) to the running one. Failed when neither was possible
    // or the folder or the listener is not this user's alone; the caller
    // then runs alone.
    Role start(const QStringList& files);

    QString socketPath() const;

    // A connection that has not sent its message within this time is
    // dropped, so idle ones cannot keep later starts out.
    void setMessageDeadline(int milliseconds) { m_messageDeadline = milliseconds; }
    static constexpr int defaultMessageDeadline = 2000;
    // Connections waiting for their message at once; the oldest goes first.
    static constexpr int maximumWaiting = 8;

    // The user's runtime folder when it is this user's alone, else a private
    // folder of this user in the temporary folder; empty when neither is.
    static QString defaultFolder();
    // `runtime` when it is a private folder of `user`, else `fallback`,
    // created when missing, when it is one; else empty.
    static QString privateFolder(const QString& runtime, const QString& fallback, uint user);
    // Whether `folder` itself (not a link to it) is a folder owned by `user`
    // that nobody else may read, enter or write.
    static bool isPrivateFolder(const QString& folder, uint user);
    // Whether the process at the other end of the connected local socket
    // `descriptor` runs as `user`.
    static bool peerIsUser(qintptr descriptor, uint user);

Q_SIGNALS:
    // Another start asked this copy to come forward and open `files`
    // (absolute paths; empty when it had none).
    void activated(const QStringList& files);

private:
    enum class HandOver { Delivered, NoListener, Refused };
    HandOver handOver(const QStringList& files);
    void readConnection();
    void watch(QLocalSocket* socket);

    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    int m_messageDeadline = defaultMessageDeadline;
    QList<QPointer<QLocalSocket>> m_waiting;
};
