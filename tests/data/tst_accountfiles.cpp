/*
 * Checks the paths and key AccountFiles derives from a user name, its file digest, and the
 * AccountLease that keeps a second workbench out of an account. The lease cases work on a lock
 * file in a temporary folder and try to take it again from this process, from another process, and
 * while a child program is running. For the other process the test binary starts itself with an
 * environment variable set; main sees the variable and runs the probe instead of the tests. The
 * outcome travels back as text on standard output.
 */
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

const QString refused = QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。");

// When this variable names a lock file, the test binary only tries to take a
// lease on it and prints the outcome: that is the "second workbench".
const char* const probeVariable = "ZARVO_LEASE_PROBE";

// Both outcomes exit with 0, since the caller judges the printed text only. The lease ends with
// the try block, so a probe that took the lock does not keep it.
int runProbe(const QString& lockFile) {
    try {
        AccountLease lease(lockFile);
        std::fputs("taken", stdout);
    } catch (const PlateError& error) {
        std::fputs(error.what(), stdout);
    }
    return 0;
}

// Needs the QCoreApplication made in main, which supplies the path of this binary. The child gets
// the whole environment of the parent plus the lock path.
QString probeFromAnotherProcess(const QString& lockFile) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), lockFile);
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {});
    // A lease that waited for the lock instead of refusing would end up here after 30 seconds,
    // with a text that matches no expected outcome.
    if (!probe.waitForFinished(30000))
        return QStringLiteral("probe did not finish");
    return QString::fromUtf8(probe.readAllStandardOutput());
}

// The lease is a local, released before the caller sees the result, so a successful attempt leaves
// the lock free for the next one.
QString takeIn(const QString& lockFile) {
    try {
        AccountLease lease(lockFile);
        return QStringLiteral("taken");
    } catch (const PlateError& error) {
        return error.message();
    }
}

// Permission bits only; 0 when the file cannot be examined, which fails a comparison with 0600.
mode_t modeOf(const QString& path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace

class AccountFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pathsAndKey() {
        const AccountFiles files(QStringLiteral("Alice"), QStringLiteral("/root/Zarvo"));
        // SHA-256 of "alice"
        const QString key =
            QStringLiteral("2bd806c97f0e00af1a1fc3328fa763a9269723c8db8fac4f93af71db186d6e90");
        QCOMPARE(files.key(), key);
        QCOMPARE(files.home(), QStringLiteral("/root/Zarvo/Accounts/") + key);
        QCOMPARE(files.current(), files.home() + QStringLiteral("/Current"));
        QCOMPARE(files.library(), files.home() + QStringLiteral("/Current/Library"));
        QCOMPARE(files.lockFile(), files.home() + QStringLiteral("/.open"));
        QCOMPARE(files.user, QStringLiteral("Alice"));
        // Letter case does not change the folder, but a trailing space does: names are
        // lower-cased, not trimmed.
        QCOMPARE(AccountFiles(QStringLiteral("ALICE"), files.base).home(), files.home());
        QVERIFY(AccountFiles(QStringLiteral("Alice "), files.base).key() != key);
        // Unicode lower-casing, not ASCII only.
        QCOMPARE(AccountFiles(QStringLiteral("ÄLICE")).key(), AccountFiles(QStringLiteral("älice")).key());
        QVERIFY(AccountFiles(QStringLiteral("x")).base.endsWith(QStringLiteral("/Zarvo")));
    }

    void digest_data() {
        QTest::addColumn<qint64>("size");
        // The sizes lie at the edges of reading in pieces of 1 << 20 = 1,048,576 bytes: no piece,
        // one full piece, and a second piece of a single byte.
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one piece exactly") << qint64(1 << 20);
        QTest::newRow("one piece and a byte") << qint64((1 << 20) + 1);
    }

    void digest() {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        // The pattern repeats every 251 bytes, which does not divide the piece size. The first
        // byte is 0 while the byte at 1,048,576 is 39, so mixing up the pieces changes the digest.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 % 251);
        const QString path = dir.path() + QStringLiteral("/file");
        FileHelpers::writeAtomically(path, bytes);
        QCOMPARE(AccountFiles::digest(path), FileHelpers::sha256(bytes));
        // A fixed value, so that two implementations wrong in the same way do not pass by agreeing
        // with each other.
        if (size == 0)
            QCOMPARE(AccountFiles::digest(path),
                     QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QVERIFY_THROWS_EXCEPTION(PlateError, AccountFiles::digest(dir.path() + QStringLiteral("/missing")));
    }

    void secondLeaseIsRefusedInThisProcess() {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/.open");
        auto first = std::make_unique<AccountLease>(lock);
        QVERIFY(first->handle() >= 0);
        QCOMPARE(modeOf(lock), mode_t(0600));
        QCOMPARE(takeIn(lock), refused);
        // The refusal did not disturb the holder.
        QCOMPARE(takeIn(lock), refused);
        // Releasing the lease leaves the lock file in place; the file's existence alone says
        // nothing about whether the account is in use.
        first.reset();
        QVERIFY(QFileInfo::exists(lock));
        QCOMPARE(takeIn(lock), QStringLiteral("taken"));
    }

    void secondLeaseIsRefusedInAnotherProcess() {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/.open");
        {
            AccountLease held(lock);
            QCOMPARE(probeFromAnotherProcess(lock), refused);
        }
        QCOMPARE(probeFromAnotherProcess(lock), QStringLiteral("taken"));
        QCOMPARE(takeIn(lock), QStringLiteral("taken"));
    }

    void childProgramsDoNotInheritTheLock() {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/.open");
        auto lease = std::make_unique<AccountLease>(lock);
        QProcess child;
        // Started while the lease is held and running well past the check. Had it inherited the
        // descriptor, the lock could outlive the lease that is dropped next.
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(child.waitForStarted());
        lease.reset();
        const QString outcome = takeIn(lock);
        // The child is ended before the outcome is compared, because a failing QCOMPARE leaves the
        // function at once.
        child.kill();
        child.waitForFinished();
        QCOMPARE(outcome, QStringLiteral("taken"));
    }

    void unopenableLockFile() {
        QTemporaryDir dir;
        // The lease does not create missing parent folders, and the message differs from the one
        // for an account in use.
        QCOMPARE(takeIn(dir.path() + QStringLiteral("/missing/.open")),
                 QStringLiteral("无法打开账号数据目录。"));
    }
};

int main(int argc, char** argv) {
    // Looked at before the application object and the test exist, so a probe process never starts
    // the tests, which would start further probes.
    const QByteArray probe = qgetenv(probeVariable);
    if (!probe.isEmpty())
        return runProbe(QFile::decodeName(probe));
    QCoreApplication app(argc, argv);
    AccountFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accountfiles.moc"
