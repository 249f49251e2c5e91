#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// One running copy per user: later starts hand their files over.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    static const QString name() { return QStringLiteral("zarvo-test"); }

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
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
