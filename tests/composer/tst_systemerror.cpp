#include "composer/platerror.h"
#include "composer/systemerror.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

// A failure thrown from below, where neither the step nor the file is
// known, is said by the caller that knows both; one already said in full
// is passed on as it is.
class SystemErrorTest : public QObject {
    Q_OBJECT

private slots:
    void sayingItInAStep_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("said"); // in the caller's step
        QTest::newRow("the reason alone") << "reason" << int(EIO) << true;
        QTest::newRow("the system's bare text") << "system text" << int(ENOSPC) << true;
        QTest::newRow("a sentence of its own, with the errno") << "sentence" << int(EIO) << false;
        QTest::newRow("a refusal of what was read") << "refusal" << 0 << false;
    }
    void sayingItInAStep() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(bool, said);
        const QString step = QStringLiteral("无法保存打印记录 /data/history.json");
        const PlateError thrown =
            kind == "reason"        ? SystemError::reasonOnly(error)
            : kind == "system text" ? PlateError(QString::fromLocal8Bit(std::strerror(error)))
            : kind == "sentence"
                ? SystemError::failure(QStringLiteral("无法在 /media/stick 中新建工作文件夹"), error)
                : PlateError(QStringLiteral("迁移包校验失败：catalog.json"));
        const PlateError shown = SystemError::inStep(thrown, step);
        if (said) {
            QCOMPARE(shown.message(), step + "：" + SystemError::reason(error) + "。");
            QCOMPARE(shown.systemError(), error);
            QCOMPARE(shown.isPassing(), isPassingError(error));
        } else {
            QCOMPARE(shown.message(), thrown.message());
        }
    }
};

QTEST_GUILESS_MAIN(SystemErrorTest)
#include "tst_systemerror.moc"
