#include "data/serialexecutor.h"

#include <QProcess>
#include <QSemaphore>
#include <QtTest>

namespace {

// In a child process, the only place an application may end while a call is
// under way: a call made on the main thread whose work ends after the
// application has gone. Exit 0 when it posted nothing and ended cancelled.
int callOutlivingTheApplication(int argc, char** argv) {
    auto* application = new QCoreApplication(argc, argv);
    SerialExecutor executor;
    QSemaphore release;
    const QFuture<int> call = executor.run([&release] {
        release.acquire();
        return 7;
    });
    delete application;
    release.release();
    executor.waitForDone();
    return call.isFinished() && call.isCanceled() ? 0 : 1;
}

} // namespace

class PoolAfterApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A store's work may run on while the program closes: its end posts to
    // no application that is gone, and whoever waits on it is let go.
    void aCallThatEndsAfterTheApplicationPostsNothing() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--outlive-application")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "--outlive-application") == 0)
        return callOutlivingTheApplication(argc, argv);
    QCoreApplication application(argc, argv);
    PoolAfterApplicationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_poolafterapplication.moc"
