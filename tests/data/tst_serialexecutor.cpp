#include "composer/platerror.h"
#include "data/filehelpers.h"
#include "data/serialexecutor.h"
#include "support/asynctest.h"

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
            AsyncTest::finished(f).waitForFinished();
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
        QVERIFY(AsyncTest::finished(second).result());
        helper->wait();
        delete helper;
        AsyncTest::finished(first).waitForFinished();
    }

    void plateErrorCrossesUnchanged() {
        SerialExecutor executor;
        auto future = executor.run([]() -> int { throw PlateError(QStringLiteral("坏了。")); });
        try {
            AsyncTest::finished(future).waitForFinished();
            QFAIL("no exception");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QStringLiteral("坏了。"));
        }
    }

    // Continuations run where the call finishes: on the main thread for a
    // call made there, so a receiver that goes meanwhile is never looked at
    // from the store's thread while it is destroyed.
    void aCallFinishesOnTheMainThreadWhenMadeThere() {
        SerialExecutor executor;
        QThread* ranOn = nullptr;
        auto call = executor.run([] { return 7; }).then([&ranOn](int value) {
            ranOn = QThread::currentThread();
            return value;
        });
        QVERIFY(AsyncTest::waitFor(call));
        QCOMPARE(call.result(), 7);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
    }

    void aCallMadeElsewhereCanBeWaitedForThere() {
        SerialExecutor executor;
        std::atomic<bool> waited = false;
        QThread* caller = QThread::create([&] {
            auto call = executor.run([] { return 7; });
            waited = call.result() == 7;
        });
        caller->start();
        QVERIFY(caller->wait(10000));
        delete caller;
        QVERIFY(waited);
    }

    // The receiver is destroyed on the main thread while the pool's thread
    // ends the work and finishes the call: the work spins until it is let
    // go, and the main thread then lets a varying number of steps pass
    // before the destruction, so that over the rounds it meets every point
    // of that finishing. Nothing is heard, and nothing looks at the
    // receiver while it goes (a crash, or a sanitizer's report, otherwise).
    void aReceiverThatGoesMeanwhileHearsNothing() {
        SerialExecutor executor;
        std::atomic<int> heard = 0;
        QList<QFuture<void>> calls;
        for (int round = 0; round < 4000; ++round) {
            auto* receiver = new QObject;
            const auto started = std::make_shared<QSemaphore>();
            const auto go = std::make_shared<std::atomic<bool>>(false);
            calls << executor
                         .run([started, go] {
                             started->release();
                             while (!go->load())
                                 ;
                         })
                         .then(receiver, [&heard] { ++heard; });
            started->acquire();
            go->store(true);
            std::atomic<int> steps = round % 200 * 20;
            while (steps.fetch_sub(1) > 0)
                ;
            delete receiver;
        }
        executor.waitForDone();
        for (const QFuture<void>& call : std::as_const(calls))
            QVERIFY(AsyncTest::waitFor(call));
        QCOMPARE(heard.load(), 0);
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
