#include "composer/platerror.h"
#include "data/filehelpers.h"
#include "data/serialexecutor.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class SerialExecutorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsInOrderOneAtATime() {
        SerialExecutor executor;
        QList<int> order;
        QList<QFuture<void>> futures;
        for (int i = 0; i < 50; ++i)
            futures << executor.run([&order, i] { order << i; });
        for (auto& f : futures)
            f.waitForFinished();
        QList<int> expected;
        for (int i = 0; i < 50; ++i)
            expected << i;
        QCOMPARE(order, expected);
    }

    void waitingOnALaterCallNeverRunsItEarly() {
        SerialExecutor executor;
        QSemaphore started, release;
        std::atomic<bool> firstDone = false;
        auto first = executor.run([&] {
            started.release();
            release.acquire();
            firstDone = true;
        });
        auto second = executor.run([&] { return firstDone.load(); });
        started.acquire();
        // The waiting thread must not take the queued call and run it now.
        QThread* helper = QThread::create([&] {
            QThread::msleep(50);
            release.release();
        });
        helper->start();
        QVERIFY(second.result());
        helper->wait();
        delete helper;
        first.waitForFinished();
    }

    void plateErrorCrossesUnchanged() {
        SerialExecutor executor;
        auto future = executor.run([]() -> int { throw PlateError(QStringLiteral("坏了。")); });
        try {
            future.waitForFinished();
            QFAIL("no exception");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QStringLiteral("坏了。"));
        }
    }

    void foldersAreMadeWithTheirMode() {
        QTemporaryDir dir;
        const QString deep = dir.path() + "/a/b/c";
        FileHelpers::makeFolders(deep, 0700);
        for (const QString& path : {dir.path() + "/a", dir.path() + "/a/b", deep}) {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        }
        FileHelpers::writeAtomically(deep + "/f", "x");
        QVERIFY_THROWS_EXCEPTION(PlateError, FileHelpers::makeFolders(deep + "/f/g"));
        QCOMPARE(FileHelpers::sha256OfFile(deep + "/f"), FileHelpers::sha256("x"));
    }
};

QTEST_GUILESS_MAIN(SerialExecutorTest)
#include "tst_serialexecutor.moc"
