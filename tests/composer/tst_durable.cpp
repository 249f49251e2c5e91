#include "composer/durable.h"

#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// A folder sync must take however the folder is held: the atomic writes
// hold their folder only to reach the file in it (O_PATH), and a sync of
// such a descriptor fails with EBADF unless the folder is opened for it.
class DurableTest : public QObject {
    Q_OBJECT

private slots:
    void foldersSyncHoweverHeld_data() {
        QTest::addColumn<int>("flags");
        QTest::newRow("read") << int(O_RDONLY | O_DIRECTORY);
        QTest::newRow("path only") << int(O_PATH | O_DIRECTORY);
    }

    void foldersSyncHoweverHeld() {
        QFETCH(int, flags);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), flags | O_CLOEXEC);
        QVERIFY(folder >= 0);
        int seen = 0;
        Durable::setWatcher([&seen](Durable::Kind kind, int) { seen += kind == Durable::Kind::Folder; });
        const bool synced = Durable::syncFolder(folder);
        const int error = errno;
        Durable::setWatcher({});
        ::close(folder);
        QVERIFY2(synced, std::strerror(error));
        QCOMPARE(seen, 1);
    }

    // A folder sync that fails after a rename is told as such, by the file
    // the operator knows, and stays that failure across a task's future, so
    // that a store holding what it wrote can tell it from one that wrote
    // nothing.
    void unconfirmedRenameIsTold() {
        QTemporaryDir dir;
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        const auto failure = [](QFuture<void> future) -> std::exception_ptr {
            try {
                future.waitForFinished();
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        Durable::setFault([](Durable::Kind kind, int) { return kind == Durable::Kind::Folder ? EIO : 0; });
        const std::exception_ptr unconfirmed = failure(
            QtConcurrent::run([folder] { Durable::confirmRenamed(folder, "迁移包 /media/u/a.zarvo"); }));
        const std::exception_ptr plain = failure(QtConcurrent::run([] { throw PlateError("无法保存。"); }));
        Durable::setFault({});
        QVERIFY(Durable::isUnconfirmed(unconfirmed));
        QVERIFY(!Durable::isUnconfirmed(plain));
        QVERIFY(!Durable::isUnconfirmed(nullptr));
        try {
            std::rethrow_exception(unconfirmed);
        } catch (const PlateError& error) {
            QCOMPARE(error.message(),
                     QString("迁移包 /media/u/a.zarvo 已换成新写入的内容，但磁盘没有确认它已保存："
                             "磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。"
                             "先不要拔出U盘或关机，检查这块磁盘之后再保存一次。"));
            QVERIFY(error.isPassing());
        }
        QVERIFY(Durable::syncFolder(folder));
        Durable::confirmRenamed(folder, "迁移包 /media/u/a.zarvo");
        ::close(folder);
    }
};

QTEST_GUILESS_MAIN(DurableTest)
#include "tst_durable.moc"
