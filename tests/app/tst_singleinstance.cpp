#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// One running copy per user: later starts hand their files over.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    static const QString name() { return QStringLiteral("zarvo-test"); }

    // Idle connections to `instance`, as a process that never writes holds
    // them.
    static std::vector<std::unique_ptr<QLocalSocket>> idleConnections(const SingleInstance& instance,
                                                                      int count) {
        std::vector<std::unique_ptr<QLocalSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QLocalSocket>());
            sockets.back()->connectToServer(instance.socketPath());
            if (!sockets.back()->waitForConnected(1000))
                return {};
            QCoreApplication::processEvents();
        }
        return sockets;
    }

    static int stillConnected(const std::vector<std::unique_ptr<QLocalSocket>>& sockets) {
        return int(std::count_if(sockets.begin(), sockets.end(), [](const auto& socket) {
            return socket->state() == QLocalSocket::ConnectedState;
        }));
    }

private Q_SLOTS:
    void secondStartHandsOverAbsolutePaths() {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), name());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activated);

        // A relative argument names a file in the second start's folder.
        QTemporaryDir elsewhere;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        SingleInstance second(folder.path(), name());
        const SingleInstance::Role role = second.start({QStringLiteral("资料 1.zarvo")});
        QDir::setCurrent(previous);
        QCOMPARE(role, SingleInstance::Role::HandedOver);

        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(),
                 QStringList{QDir(elsewhere.path()).filePath(QStringLiteral("资料 1.zarvo"))});
    }

    void startWithoutFilesOnlyActivates() {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), name());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activated);
        SingleInstance second(folder.path(), name());
        QCOMPARE(second.start({}), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
        QVERIFY(activated.at(0).at(0).toStringList().isEmpty());
    }

    void socketOfACrashedCopyIsReplaced() {
        QTemporaryDir folder;
        // A socket bound and then abandoned, as a copy that crashed leaves it.
        const QByteArray path =
            QFile::encodeName(QDir(folder.path()).filePath(name() + QStringLiteral(".socket")));
        const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(handle >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(static_cast<std::size_t>(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        QCOMPARE(::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(handle);
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));

        SingleInstance first(folder.path(), name());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activated);
        SingleInstance second(folder.path(), name());
        QCOMPARE(second.start({QStringLiteral("/tmp/x.zarvo")}), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
    }

    void socketIsTheUsersOnly() {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), name());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        const QFileInfo socket(first.socketPath());
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    // The socket and its lock go only where nobody but this user can reach.
    void sharedOrForeignFolderIsNeverUsed_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("private") << 0700 << false << false;
        QTest::newRow("others may enter") << 0755 << false << false;
        QTest::newRow("everyone writes") << 01777 << false << false;
        QTest::newRow("group writes") << 0770 << false << false;
        QTest::newRow("link to a private folder") << 0700 << true << false;
        QTest::newRow("another user's") << 0700 << false << true;
    }

    void sharedOrForeignFolderIsNeverUsed() {
        QFETCH(int, mode);
        QFETCH(bool, link);
        QFETCH(bool, otherUser);
        QTemporaryDir root;
        const QString target = root.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkdir(target));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        QString folder = target;
        if (link) {
            folder = root.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(target, folder));
        }
        const bool usable = mode == 0700 && !link && !otherUser;
        const uint user = otherUser ? ::geteuid() + 1 : ::geteuid();

        QCOMPARE(SingleInstance::isPrivateFolder(folder, user), usable);
        // Neither as the runtime folder nor as the fallback.
        const QString fallback = root.filePath(QStringLiteral("fallback"));
        QCOMPARE(SingleInstance::privateFolder(folder, QString(), user), usable ? folder : QString());
        const QString chosen = SingleInstance::privateFolder(folder, fallback, user);
        QCOMPARE(chosen, usable ? folder : otherUser ? QString() : fallback);
        QCOMPARE(SingleInstance::privateFolder(QString(), folder, user), usable ? folder : QString());
        if (!otherUser) {
            SingleInstance instance(folder, name());
            QCOMPARE(instance.start({}),
                     usable ? SingleInstance::Role::Primary : SingleInstance::Role::Failed);
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty(),
                     !usable);
        }
    }

    void fallbackFolderIsMadePrivate() {
        QTemporaryDir root;
        const QString fallback = root.filePath(QStringLiteral("zarvo-fallback"));
        QCOMPARE(SingleInstance::privateFolder(QString(), fallback, ::geteuid()), fallback);
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(fallback).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    }

    void peerOfAnotherUserIsRefused() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        QVERIFY(SingleInstance::peerIsUser(pair[0], ::geteuid()));
        QVERIFY(!SingleInstance::peerIsUser(pair[0], ::geteuid() + 1));
        ::close(pair[0]);
        ::close(pair[1]);
        QVERIFY(!SingleInstance::peerIsUser(-1, ::geteuid()));
    }

    // Connections that never send their message cannot keep a later start
    // from handing over: the oldest give way to new ones, and each is
    // dropped after the deadline.
    void idleConnectionsGiveWay() {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), name());
        first.setMessageDeadline(60000);
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activated);
        const auto idle = idleConnections(first, 5 * SingleInstance::maximumWaiting);
        QVERIFY(!idle.empty());
        QTRY_COMPARE(stillConnected(idle), SingleInstance::maximumWaiting);

        SingleInstance second(folder.path(), name());
        QCOMPARE(second.start({QStringLiteral("/tmp/a.zarvo")}), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), QStringList{QStringLiteral("/tmp/a.zarvo")});
    }

    void idleConnectionIsDroppedAfterTheDeadline() {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), name());
        first.setMessageDeadline(100);
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activated);
        const auto idle = idleConnections(first, 3);
        QVERIFY(!idle.empty());
        QTRY_COMPARE(stillConnected(idle), 0);

        SingleInstance second(folder.path(), name());
        QCOMPARE(second.start({}), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(activated.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
