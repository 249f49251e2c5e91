#include "composer/platerror.h"
#include "composer/systemerror.h"

#include <QtTest>

#include <cerrno>

// A failure thrown from below, where neither the step nor the file is
// known, is said by the caller that knows both; one already said in full
// is passed on as it is. What an errno means (gone, passing, refused) is
// told in one place.
class SystemErrorTest : public QObject {
    Q_OBJECT

private slots:
    void sayingItInAStep_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("passing");
        const QString step = QStringLiteral("无法保存打印记录 /data/history.json");
        QTest::newRow("the reason alone, passing")
            << "reason" << int(EIO) << step + "：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。"
            << true;
        QTest::newRow("the reason alone, refused")
            << "reason" << int(ENOSPC) << step + "：磁盘空间已满。" << false;
        QTest::newRow("a sentence of its own, with the errno") << "sentence" << int(EIO) << QString() << true;
        QTest::newRow("a reason's words in a sentence of its own")
            << "same words" << int(ENOSPC) << QString() << false;
        QTest::newRow("a refusal of what was read") << "refusal" << 0 << QString() << false;
    }
    void sayingItInAStep() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(QString, expected);
        QFETCH(bool, passing);
        const QString step = QStringLiteral("无法保存打印记录 /data/history.json");
        const PlateError thrown =
            kind == "reason" ? SystemError::reasonOnly(error)
            : kind == "sentence"
                ? SystemError::failure(QStringLiteral("无法在 /media/stick 中新建工作文件夹"), error)
            : kind == "same words" ? PlateError(QStringLiteral("磁盘空间已满")).causedBy(error)
                                   : PlateError(QStringLiteral("迁移包校验失败：catalog.json"));
        const PlateError shown = SystemError::inStep(thrown, step);
        if (!expected.isEmpty()) {
            QCOMPARE(shown.message(), expected);
            QCOMPARE(shown.systemError(), error);
            QCOMPARE(shown.isPassing(), passing);
            QVERIFY(!shown.isReasonOnly());
        } else {
            QCOMPARE(shown.message(), thrown.message());
            QCOMPARE(shown.isPassing(), thrown.isPassing());
        }
    }

    // Only the system's "not there" makes a file missing; a failing disk, a
    // card taken out or a share gone leaves it unknown for the moment.
    void meaningOfAnErrno_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("meaning");
        QTest::addColumn<bool>("disconnected");
        using M = SystemError::Meaning;
        QTest::newRow("ENOENT") << int(ENOENT) << int(M::Gone) << false;
        QTest::newRow("ENOTDIR") << int(ENOTDIR) << int(M::Gone) << false;
        QTest::newRow("EIO") << int(EIO) << int(M::Passing) << true;
        QTest::newRow("EACCES") << int(EACCES) << int(M::Passing) << false;
        QTest::newRow("ESTALE") << int(ESTALE) << int(M::Passing) << true;
        QTest::newRow("ETIMEDOUT") << int(ETIMEDOUT) << int(M::Passing) << false;
        QTest::newRow("ENOTCONN") << int(ENOTCONN) << int(M::Passing) << true;
        QTest::newRow("ENOMEDIUM") << int(ENOMEDIUM) << int(M::Passing) << true;
        QTest::newRow("EHOSTDOWN") << int(EHOSTDOWN) << int(M::Passing) << true;
        QTest::newRow("EREMOTEIO") << int(EREMOTEIO) << int(M::Passing) << true;
        QTest::newRow("ENETUNREACH") << int(ENETUNREACH) << int(M::Passing) << true;
        QTest::newRow("ECONNRESET") << int(ECONNRESET) << int(M::Passing) << true;
        QTest::newRow("ENOSPC") << int(ENOSPC) << int(M::Refused) << false;
        QTest::newRow("ELOOP") << int(ELOOP) << int(M::Refused) << false;
        QTest::newRow("EFBIG") << int(EFBIG) << int(M::Refused) << false;
    }
    void meaningOfAnErrno() {
        QFETCH(int, error);
        QFETCH(int, meaning);
        QFETCH(bool, disconnected);
        QCOMPARE(int(SystemError::meaning(error)), meaning);
        QCOMPARE(SystemError::isDisconnected(error), disconnected);
        QCOMPARE(SystemError::failure(QStringLiteral("无法读取 x"), error).isPassing(),
                 meaning == int(SystemError::Meaning::Passing));
    }
};

QTEST_GUILESS_MAIN(SystemErrorTest)
#include "tst_systemerror.moc"
