#include "composer/durable.h"

#include <QTemporaryDir>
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
};

QTEST_GUILESS_MAIN(DurableTest)
#include "tst_durable.moc"
