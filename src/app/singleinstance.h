#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

// One running workbench per user. The first start listens on a local socket
// in the user's runtime folder (reachable by that user only); a later start
// hands its file arguments to it as absolute paths and ends. A lock file
// beside the socket decides who is first when two start at once, and lets
// the first remove a socket left behind by a copy that crashed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the socket and its lock; `name` names both.
    SingleInstance(QString folder, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, HandedOver, Failed };

    // Becomes the running copy, or hands `files` (made absolute against the
    // current folder) to the running one. Failed when neither was possible;
    // the caller may then run alone.
    Role start(const QStringList& files);

    QString socketPath() const;

    // The user's runtime folder, else the temporary folder.
    static QString defaultFolder();

Q_SIGNALS:
    // Another start asked this copy to come forward and open `files`
    // (absolute paths; empty when it had none).
    void activated(const QStringList& files);

private:
    bool handOver(const QStringList& files);
    void readConnection();

    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
