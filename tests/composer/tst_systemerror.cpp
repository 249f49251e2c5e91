#include "composer/platerror.h"
#include "composer/systemerror.h"

#include <QtTest>

#include <cerrno>
#include <map>

Q_DECLARE_METATYPE(SystemError::Side)
Q_DECLARE_METATYPE(SystemError::Meaning)

// What a failed call decides, told in one place: on a read, only the
// system's "not there" makes a file missing and only an answer about the
// entry itself refuses it, so that an errno without a word of its own keeps
// what could not be read; on a write, such an errno refuses the change. A
// failure thrown from below, where neither the step nor the file is known,
// is said by the caller that knows both, passing as the side of its call
// made it; one already said in full is passed on as it is.
class SystemErrorTest : public QObject {
    Q_OBJECT

    using Side = SystemError::Side;
    using Meaning = SystemError::Meaning;
    const QString readStep = QStringLiteral("无法读取队列 /data/queue.json");
    const QString writeStep = QStringLiteral("无法保存打印记录 /data/history.json");

private slots:
    void whatAFailedCallDecides_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<Side>("side");
        QTest::addColumn<Meaning>("meaning");
        const auto both = [](const char* name, int error, Meaning read, Meaning write) {
            QTest::addRow("%s, read", name) << error << Side::Reading << read;
            QTest::addRow("%s, written", name) << error << Side::Writing << write;
        };
        both("ENOENT", ENOENT, Meaning::Gone, Meaning::Gone);
        both("ENOTDIR", ENOTDIR, Meaning::Gone, Meaning::Gone);
        both("EIO", EIO, Meaning::Passing, Meaning::Passing);
        both("EACCES", EACCES, Meaning::Passing, Meaning::Passing);
        both("ENOTCONN", ENOTCONN, Meaning::Passing, Meaning::Passing);
        // The answer is about the entry: a folder or a link where a file
        // must be.
        both("EISDIR", EISDIR, Meaning::Refused, Meaning::Refused);
        both("ELOOP", ELOOP, Meaning::Refused, Meaning::Refused);
        // Known answers about a request, not about a file that was read.
        both("EINVAL", EINVAL, Meaning::Passing, Meaning::Refused);
        both("ENOSPC", ENOSPC, Meaning::Passing, Meaning::Refused);
        both("ENAMETOOLONG", ENAMETOOLONG, Meaning::Passing, Meaning::Refused);
        // Errnos without a word of their own.
        both("EUCLEAN", EUCLEAN, Meaning::Passing, Meaning::Refused);
        both("EKEYEXPIRED", EKEYEXPIRED, Meaning::Passing, Meaning::Refused);
        both("EPROTO", EPROTO, Meaning::Passing, Meaning::Refused);
        both("EOVERFLOW", EOVERFLOW, Meaning::Passing, Meaning::Refused);
        both("200, a number without a name", 200, Meaning::Passing, Meaning::Refused);
    }
    void whatAFailedCallDecides() {
        QFETCH(int, error);
        QFETCH(Side, side);
        QFETCH(Meaning, meaning);
        QCOMPARE(SystemError::meaning(error, side), meaning);
        QCOMPARE(SystemError::isGone(error), meaning == Meaning::Gone);
        QCOMPARE(SystemError::isPassing(error, side), meaning == Meaning::Passing);
        // Said in a step of its caller's, or thrown from below with the
        // reason alone and said there: the same decision, the errno kept.
        const QString step = side == Side::Reading ? readStep : writeStep;
        const PlateError said = SystemError::failure(step, error, side);
        const PlateError thrown = SystemError::inStep(SystemError::reasonOnly(error, side), step);
        for (const PlateError& failure : {said, thrown}) {
            QCOMPARE(failure.isPassing(), meaning == Meaning::Passing);
            QCOMPARE(failure.systemError(), error);
            QVERIFY(!failure.isReasonOnly());
        }
        QCOMPARE(thrown.message(), said.message());
    }

    void sayingItInAStep_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("passing");
        QTest::newRow("the reason alone, passing")
            << "reason" << int(EIO) << Side::Writing
            << writeStep + "：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。" << true;
        QTest::newRow("the reason alone, refused")
            << "reason" << int(ENOSPC) << Side::Writing << writeStep + "：磁盘空间已满。" << false;
        // An errno without words: its number and the system's own text.
        QTest::newRow("an unknown errno of a read")
            << "reason" << int(EUCLEAN) << Side::Reading
            << writeStep + "：系统错误 117（Structure needs cleaning）。" << true;
        QTest::newRow("an unknown errno of a write")
            << "reason" << int(EKEYEXPIRED) << Side::Writing
            << writeStep + "：系统错误 127（Key has expired）。" << false;
        QTest::newRow("a number the system has no name for")
            << "reason" << 200 << Side::Reading << writeStep + "：系统错误 200（Unknown error 200）。"
            << true;
        QTest::newRow("a known errno without words")
            << "reason" << int(EINVAL) << Side::Reading << writeStep + "：系统错误 22（Invalid argument）。"
            << true;
        // Already said in full: passed on unchanged.
        QTest::newRow("a sentence of its own, with the errno")
            << "sentence" << int(EIO) << Side::Writing
            << "无法在 /media/stick 中新建工作文件夹：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。"
            << true;
        QTest::newRow("a sentence of its own, an unknown errno of a read")
            << "sentence" << 200 << Side::Reading
            << "无法在 /media/stick 中新建工作文件夹：系统错误 200（Unknown error 200）。" << true;
        QTest::newRow("a reason's words in a sentence of its own")
            << "same words" << int(ENOSPC) << Side::Writing << "磁盘空间已满" << false;
        QTest::newRow("a refusal of what was read")
            << "refusal" << 0 << Side::Reading << "迁移包校验失败：catalog.json" << false;
    }
    void sayingItInAStep() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(Side, side);
        QFETCH(QString, expected);
        QFETCH(bool, passing);
        const PlateError thrown =
            kind == "reason" ? SystemError::reasonOnly(error, side)
            : kind == "sentence"
                ? SystemError::failure(QStringLiteral("无法在 /media/stick 中新建工作文件夹"), error, side)
            : kind == "same words" ? PlateError(QStringLiteral("磁盘空间已满")).causedBy(error)
                                   : PlateError(QStringLiteral("迁移包校验失败：catalog.json"));
        const PlateError shown = SystemError::inStep(thrown, writeStep);
        QCOMPARE(shown.message(), expected);
        QCOMPARE(shown.systemError(), error);
        QCOMPARE(shown.isPassing(), passing);
        QVERIFY(!shown.isReasonOnly());
        // Thrown on, the same.
        try {
            SystemError::raiseInStep(thrown, writeStep);
            QFAIL("nothing was thrown");
        } catch (const PlateError& raised) {
            QCOMPARE(raised.message(), expected);
            QCOMPARE(raised.isPassing(), passing);
        }
    }

    // The questions roads ask of an errno, each answered by its trait: a
    // pulled stick, a full disk or one that takes no file that large, a
    // permission, a file system that cannot do what was asked, keeps no
    // modes or cannot store a name. An errno without a word of its own has
    // none of them.
    void questionsRoadsAsk_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("answer");
        const auto ask = [](const char* question, const char* name, int error, bool answer) {
            QTest::addRow("%s %s", question, name) << QString::fromLatin1(question) << error << answer;
        };
        ask("disconnected", "EIO", EIO, true);
        ask("disconnected", "ENOTCONN", ENOTCONN, true);
        ask("disconnected", "ECONNABORTED", ECONNABORTED, true);
        ask("disconnected", "ESTALE", ESTALE, true);
        ask("disconnected", "ENOMEDIUM", ENOMEDIUM, true);
        ask("disconnected", "EHOSTDOWN", EHOSTDOWN, true);
        ask("disconnected", "ECONNRESET", ECONNRESET, true);
        ask("disconnected", "EACCES", EACCES, false);
        ask("disconnected", "ETIMEDOUT", ETIMEDOUT, false);
        ask("disconnected", "EUCLEAN", EUCLEAN, false);
        ask("full", "ENOSPC", ENOSPC, true);
        ask("full", "EDQUOT", EDQUOT, true);
        ask("full", "EFBIG", EFBIG, false);
        ask("no more bytes", "ENOSPC", ENOSPC, true);
        ask("no more bytes", "EDQUOT", EDQUOT, true);
        ask("no more bytes", "EFBIG", EFBIG, true);
        ask("no more bytes", "EIO", EIO, false);
        ask("denied", "EACCES", EACCES, true);
        ask("denied", "EPERM", EPERM, true);
        ask("denied", "EROFS", EROFS, false);
        ask("unsupported", "EINVAL", EINVAL, true);
        ask("unsupported", "ENOSYS", ENOSYS, true);
        ask("unsupported", "EOPNOTSUPP", EOPNOTSUPP, true);
        ask("unsupported", "EXDEV", EXDEV, false);
        ask("no folder sync", "EROFS", EROFS, true);
        ask("no folder sync", "EINVAL", EINVAL, true);
        ask("no folder sync", "EIO", EIO, false);
        ask("no modes", "ENOSYS", ENOSYS, true);
        ask("no modes", "EPERM", EPERM, true);
        ask("no modes", "EOPNOTSUPP", EOPNOTSUPP, true);
        ask("no modes", "EACCES", EACCES, false);
        ask("no modes", "EINVAL", EINVAL, false);
        ask("name refused", "ENAMETOOLONG", ENAMETOOLONG, true);
        ask("name refused", "EINVAL", EINVAL, true);
        ask("name refused", "EILSEQ", EILSEQ, true);
        ask("name refused", "EPERM", EPERM, false);
        ask("name maybe refused", "EPERM", EPERM, true);
        ask("name maybe refused", "EILSEQ", EILSEQ, true);
        ask("name maybe refused", "EACCES", EACCES, false);
        for (const char* question : {"disconnected", "full", "no more bytes", "denied", "unsupported",
                                     "no folder sync", "no modes", "name refused", "name maybe refused"}) {
            ask(question, "EUCLEAN", EUCLEAN, false);
            ask(question, "200", 200, false);
        }
    }
    void questionsRoadsAsk() {
        QFETCH(QString, question);
        QFETCH(int, error);
        QFETCH(bool, answer);
        const std::map<QString, bool (*)(int)> questions{
            {"disconnected", SystemError::isDisconnected},
            {"full", SystemError::isFull},
            {"no more bytes", SystemError::refusesMoreBytes},
            {"denied", SystemError::isDenied},
            {"unsupported", SystemError::isUnsupported},
            {"no folder sync", SystemError::takesNoFolderSync},
            {"no modes", SystemError::changesNoMode},
            {"name refused", SystemError::refusesName},
            {"name maybe refused", SystemError::mayRefuseName},
        };
        QCOMPARE(questions.at(question)(error), answer);
    }
};

QTEST_GUILESS_MAIN(SystemErrorTest)
#include "tst_systemerror.moc"
