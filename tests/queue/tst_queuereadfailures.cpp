#include "queuefixture.h"
#include "support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <cerrno>

// One failed look at, open or read of the saved queue or of a queued slice,
// with an errno the program has words for, one it has none for, or one
// about the entry itself: only the last decides anything of the file. A
// row whose slice could not be read stays unread in its place and comes
// back once it reads, when the queue is restored and when its rows are
// read again; the saved queue stays where it is and comes back whole. The
// message gives an errno without words by its number and the system's text.
class QueueReadFailuresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    QList<QUuid> slices;
    std::vector<QueueDraft::Row> saved;
    QByteArray savedBytes;

    // Fails the first `call` of the program's on a path ending in `name`
    // with `error`, as one failed call of a disk does; every other call is
    // made.
    static void failOnce(FileHelpers::Call call, const QString& name, int error) {
        auto spent = std::make_shared<std::atomic<bool>>(false);
        FileHelpers::setFault([=](FileHelpers::Call made, const QString& path) {
            if (made != call || !path.endsWith(name) || spent->exchange(true))
                return 0;
            return error;
        });
    }


    // Lets the rows' slices be read again, one after the other, to the end.
    void readRowsAgain() {
        f->queue().readUnreadAgain();
        for (int slice = 0; slice < 4; ++slice) {
            f->library(f->user).waitForDone();
            f->settle();
        }
    }

    QByteArray draftBytes() const {
        QFile file(f->draftFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList setAside() const {
        return QDir(f->current()).entryList({QStringLiteral("queue-未读取-*.json")}, QDir::AllEntries);
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<QueueFixture>();
        slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 2, 100),
                                     f->makeSlice(QStringLiteral("乙.3mf"), 1, 200)});
        QCOMPARE(slices.size(), 2);
        // The slice 甲 has one row only: nothing of it is read before the
        // failed call.
        saved = {{slices[0], 1, 2}, {slices[1], 1, 1}};
        savedBytes = Json::encodeDocument(QueueDraft(saved, SwapOptions()), QJsonDocument::Compact);
        FileHelpers::writeAtomically(f->draftFile(), savedBytes);
        // As at an opening: nothing of the slices is in memory yet.
        QVERIFY(AsyncTest::waitFor(f->library(f->user).invalidate()));
    }

    void cleanup() {
        FileHelpers::setFault({});
        f.reset();
    }

    void oneFailedCall_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<FileHelpers::Call>("call");
        QTest::addColumn<int>("error");
        // Slices: the row stays, unread. The saved queue: it stays where it
        // is, not set aside, and comes back whole.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("said"); // a part of the message

        struct Failing {
            const char* name;
            int error;
            const char* words;
        };
        const Failing passing[] = {
            {"EIO", EIO, "磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）"},
            {"EUCLEAN", EUCLEAN, "系统错误 117（Structure needs cleaning）"},
            {"EKEYEXPIRED", EKEYEXPIRED, "系统错误 127（Key has expired）"},
            {"200", 200, "系统错误 200（Unknown error 200）"},
        };
        struct Way {
            const char* name;
            FileHelpers::Call call;
            // The answer about the entry itself this call can give.
            int refusal;
        };
        const Way ways[] = {{"stat", FileHelpers::Call::Look, ELOOP},
                            {"open", FileHelpers::Call::Open, ELOOP},
                            {"read", FileHelpers::Call::Read, EISDIR}};
        for (const char* road : {"queue.json", "slice at restore", "slice read again", "index read again"}) {
            const bool draft = QLatin1String(road) == QLatin1String("queue.json");
            // Rows the library could not be read for are named by their
            // slice's identifier.
            const QString lost = QLatin1String(road) == QLatin1String("index read again")
                                     ? QStringLiteral("这些盘需要重新加入：切片 ")
                                     : QStringLiteral("这些盘需要重新加入：甲");
            for (const Way& way : ways) {
                for (const Failing& failing : passing)
                    QTest::addRow("%s, %s, %s", road, way.name, failing.name)
                        << road << way.call << failing.error << true << QString::fromUtf8(failing.words);
                const char* refusal = way.refusal == ELOOP ? "ELOOP" : "EISDIR";
                // An answer about the entry itself: a folder or a link
                // where the file must be. The saved queue is set aside, as
                // any entry in its place that is no regular file is.
                QString refused = lost;
                if (draft)
                    refused = way.call == FileHelpers::Call::Open ? QStringLiteral(" 不是普通文件。")
                              : way.refusal == ELOOP              ? QStringLiteral("路径中有符号链接")
                                                     : QStringLiteral("这是一个文件夹，而不是文件");
                QTest::addRow("%s, %s, %s", road, way.name, refusal)
                    << road << way.call << way.refusal << false << refused;
            }
        }
    }

    void oneFailedCall() {
        QFETCH(QString, road);
        QFETCH(FileHelpers::Call, call);
        QFETCH(int, error);
        QFETCH(bool, kept);
        QFETCH(QString, said);
        const QString slice = QStringLiteral("/甲.gcode.3mf");
        // A read fails inside unzip: the reading through that checks its
        // verdict fails once.
        const auto failOnceInUnzip = [error] {
            return std::make_unique<TestSupport::FailingUnzip>(
                QStringLiteral("-Z"),
                QStringLiteral("case \"$*\" in *甲*) mkdir \"$0.once\" && exit 9;; esac"), error);
        };

        if (road == QLatin1String("queue.json")) {
            failOnce(call, QStringLiteral("/queue.json"), error);
            f->reopen();
            const std::optional<QString> alert = f->workspace->errorText();
            QVERIFY(alert);
            QVERIFY2(alert->contains(said), qPrintable(*alert));
            QCOMPARE(setAside().isEmpty(), kept);
            QCOMPARE(draftBytes(), kept ? savedBytes : QByteArray());
            // The next opening reads it: every saved row is there.
            f->reopen();
            QCOMPARE(f->queue().draft().rows, kept ? saved : std::vector<QueueDraft::Row>());
            return;
        }

        std::unique_ptr<TestSupport::FailingUnzip> unzip;
        if (road == QLatin1String("slice at restore")) {
            if (call == FileHelpers::Call::Read)
                unzip = failOnceInUnzip();
            else
                failOnce(call, slice, error);
            f->reopen();
            unzip.reset();
            const std::optional<QString> alert = f->workspace->errorText();
            QVERIFY(alert);
            QVERIFY2(alert->contains(said), qPrintable(*alert));
            QCOMPARE(alert->contains(QStringLiteral("需要重新加入")), !kept);
        } else if (road == QLatin1String("slice read again")) {
            // The row is unread already: its slice did not answer in time.
            failOnce(FileHelpers::Call::Open, slice, ETIMEDOUT);
            f->reopen();
            QCOMPARE(f->queue().unreadRows().size(), std::size_t(1));
            f->workspace->setShowError(false);
            if (call == FileHelpers::Call::Read)
                unzip = failOnceInUnzip();
            else
                failOnce(call, slice, error);
            readRowsAgain();
            unzip.reset();
        } else {
            // Every row is unread already: the library did not answer in
            // time. Then the library fails once while they are read again,
            // the first slice's rows first.
            const QString index = QStringLiteral("/Library/index.json");
            failOnce(FileHelpers::Call::Look, index, ETIMEDOUT);
            f->reopen();
            QCOMPARE(f->queue().unreadRows().size(), std::size_t(2));
            f->workspace->setShowError(false);
            failOnce(call, index, error);
            readRowsAgain();
        }
        if (road != QLatin1String("slice at restore")) {
            if (kept) {
                QVERIFY2(f->queue().unreadReasons().contains(said), qPrintable(f->queue().unreadReasons()));
                QVERIFY(!f->workspace->showError());
            } else {
                QVERIFY(f->workspace->showError());
                QVERIFY2(f->workspace->errorText()->contains(said), qPrintable(*f->workspace->errorText()));
            }
        }
        QCOMPARE(f->queue().unreadRows().size(), std::size_t(kept ? 1 : 0));
        // The next save holds the unread row in its place; a refused one is
        // gone.
        QCOMPARE(f->queue().rowCount(), 1);
        f->queue().setCopies(f->queue().plates()[0].id(), 4);
        f->settle();
        std::vector<QueueDraft::Row> left = saved;
        left[1].copies += 4;
        if (!kept)
            left.erase(left.begin());
        QCOMPARE(f->savedDraft()->rows, left);

        // Once the slice reads, the row is back in its place.
        readRowsAgain();
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(f->queue().rowCount(), int(left.size()));
        QCOMPARE(f->queue().draft().rows, left);
    }
};

QTEST_MAIN(QueueReadFailuresTest)
#include "tst_queuereadfailures.moc"
