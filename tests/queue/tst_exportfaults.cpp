#include "app/workspace.h"
#include "composer/durable.h"
#include "data/batchrecord.h"
#include "data/productionmodel.h"
#include "exportfixture.h"
#include "queue/exportroad.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString copyFailure = QStringLiteral("成品已导出，保存可迁移副本失败：");
const QString bookFailure = QStringLiteral("文件已导出，但批次记录未保存：");

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// In a child process: the archived copy of `exported` under a file size
// limit below its size, with SIGXFSZ ignored so the write fails instead of
// ending the process. Exit 0 when the copy was refused.
int cutCopy(const char* exported, const char* current, const char* id, const char* limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = rlim_t(QByteArray(limit).toLongLong());
    const struct rlimit cap { bytes, bytes };
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
        return 2;
    try {
        ExportRoad::archiveCopy(QFile::decodeName(exported), QFile::decodeName(current),
                                QUuid::fromString(QLatin1String(id)));
    } catch (const PlateError& error) {
        std::fputs(error.message().toUtf8().constData(), stdout);
        return 0;
    }
    return 1;
}

} // namespace

// What goes wrong after the composer: the archived copy, the book, both, and
// saves of the book that overlap the export's record.
class ExportFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ExportFixture> fixture;

    void queueOnePlate() {
        fixture->queue.plates = {ExportFixture::syntheticPlate(QStringLiteral("bracket"), 1, 2)};
    }

    // An "outputs" that can be no folder, whoever runs the test.
    void blockOutputs() { writeBytes(fixture->current() + QStringLiteral("/outputs"), "not a folder"); }

private Q_SLOTS:
    void init() { fixture = std::make_unique<ExportFixture>(false); }
    void cleanup() { fixture.reset(); }

    void outputsNotWritable() {
        queueOnePlate();
        blockOutputs();
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        const QString error = fixture->workspace->errorText().value_or(QString());
        QVERIFY2(error.startsWith(copyFailure) && error.size() > copyFailure.size(), qPrintable(error));
        QVERIFY(!error.contains(bookFailure));
        QVERIFY(fixture->workspace->showError());
        QVERIFY(fixture->workspace->showExportPrompt());
        QCOMPARE(fixture->batches().size(), std::size_t(1));
        QCOMPARE(fixture->batches().front().archived, std::nullopt);
        QCOMPARE(fixture->workspace->latestExport(), fixture->answer);
        QVERIFY(readBytes(fixture->answer->toLocalFile()).startsWith("PK"));
    }

    // A copy cut short by the file size limit leaves nothing under the
    // batch's name (not even a hidden part) and the exported file as it was.
    void copyCutMidway() {
        const QString exported = fixture->destination(QStringLiteral("big.gcode.3mf")).toLocalFile();
        QByteArray bytes(2 << 20, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeBytes(exported, bytes);
        const QUuid id = QUuid::createUuid();
        QProcess child;
        child.setStandardInputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--cut-copy"), exported, fixture->current(), Json::uuidText(id),
                     QString::number(512 * 1024)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!QString::fromUtf8(child.readAllStandardOutput()).isEmpty());
        QVERIFY(!QFile::exists(fixture->archived(id)));
        QCOMPARE(folderEntries(fixture->current() + QStringLiteral("/outputs")), QStringList());
        QCOMPARE(readBytes(exported), bytes);
    }

    // The archived copy is on the disk before its name points at it, and so
    // is that name, and the name of "outputs" when the copy made it: a power
    // cut after the batch was recorded as archived finds the whole copy.
    void archivedCopyReachesTheDisk_data() {
        QTest::addColumn<bool>("outputsThere");
        QTest::newRow("first copy of the account") << false;
        QTest::newRow("outputs there already") << true;
    }
    void archivedCopyReachesTheDisk() {
        QFETCH(bool, outputsThere);
        const QString exported = fixture->destination(QStringLiteral("batch.gcode.3mf")).toLocalFile();
        writeBytes(exported, QByteArray(100000, 'e'));
        const QString current = QDir(fixture->current()).canonicalPath();
        const QString outputs = current + QStringLiteral("/outputs");
        if (outputsThere)
            QVERIFY(QDir().mkpath(outputs));
        const QUuid id = QUuid::createUuid();
        const QString archived = outputs + QLatin1Char('/') + Json::uuidText(id) + QStringLiteral(".3mf");
        QStringList seen;
        QThread* const copying = QThread::currentThread();
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            // The account's stores may save on threads of their own meanwhile.
            if (QThread::currentThread() != copying)
                return;
            const QString path = TestSupport::descriptorPath(descriptor);
            const QString state = QFile::exists(archived) ? "named" : "unnamed";
            if (kind == Durable::Kind::File && path.startsWith(outputs + "/.zarvo-publish-"))
                seen << "copy synced, " + state;
            else if (kind == Durable::Kind::Folder && path == outputs)
                seen << "outputs synced, " + state;
            else if (kind == Durable::Kind::Folder && path == current)
                seen << "current synced, " + state;
        });
        const auto unwatch = qScopeGuard([] { Durable::setWatcher({}); });
        QCOMPARE(ExportRoad::archiveCopy(exported, fixture->current(), id), fixture->archived(id));
        QStringList expected{"copy synced, unnamed", "outputs synced, named"};
        if (!outputsThere)
            expected.prepend("current synced, unnamed");
        QCOMPARE(seen, expected);
        QCOMPARE(readBytes(archived), QByteArray(100000, 'e'));
    }

    void copyAndBookBothFail() {
        queueOnePlate();
        blockOutputs();
        fixture->store->setFailing(true);
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        const QStringList lines =
            fixture->workspace->errorText().value_or(QString()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(copyFailure), qPrintable(lines[0]));
        QCOMPARE(lines[1], bookFailure + QStringLiteral("磁盘写入失败。"));
        QVERIFY(fixture->batches().empty());
        QVERIFY(fixture->workspace->showExportPrompt());
        QVERIFY(fixture->workspace->receipt());
    }

    // The archived copy is there for the batch record to name it: when the
    // record is surely not in the book, the copy goes with it and "outputs"
    // holds nothing that nothing names; a record the book may hold after all
    // keeps its copy. The exported file and the prompt stay either way.
    void unrecordedBatchLeavesNoArchivedCopy_data() {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("kept");
        QTest::newRow("write fails") << "failing" << bookFailure + QStringLiteral("磁盘写入失败。") << false;
        QTest::newRow("book not loaded")
            << "unloaded" << bookFailure + QStringLiteral("数据正在读取或保存，请稍后重试。") << false;
        QTest::newRow("write not confirmed")
            << "unconfirmed" << bookFailure + QStringLiteral("磁盘未确认写入。") << true;
    }
    void unrecordedBatchLeavesNoArchivedCopy() {
        QFETCH(QString, book);
        QFETCH(QString, said);
        QFETCH(bool, kept);
        queueOnePlate();
        if (book == QLatin1String("failing")) {
            fixture->store->setFailing(true);
        } else if (book == QLatin1String("unconfirmed")) {
            fixture->store->setUnconfirmed(true);
        } else {
            fixture->store->hold(true);
            fixture->workspace->production().reload(QStringLiteral("ada"));
        }
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        QCOMPARE(fixture->workspace->errorText(), std::optional<QString>(said));
        QVERIFY(fixture->workspace->showExportPrompt());
        QVERIFY(fixture->workspace->receipt());
        QVERIFY(readBytes(fixture->answer->toLocalFile()).startsWith("PK"));
        const QUuid id = fixture->workspace->receipt()->id;
        const QString outputs = fixture->current() + QStringLiteral("/outputs");
        if (kept) {
            QCOMPARE(fixture->batches().size(), std::size_t(1));
            QCOMPARE(fixture->batches().front().id, id);
            QCOMPARE(fixture->batches().front().archived, std::optional<bool>(true));
            QCOMPARE(folderEntries(outputs), QStringList{Json::uuidText(id) + QStringLiteral(".3mf")});
            QCOMPARE(readBytes(fixture->archived(id)), readBytes(fixture->answer->toLocalFile()));
        } else {
            QVERIFY(fixture->batches().empty());
            QCOMPARE(folderEntries(outputs), QStringList());
        }
    }

    // While the record is being written the window stays busy, so a second
    // export is refused before its panel instead of losing its record.
    void exportDuringRecordSaveIsRefused() {
        queueOnePlate();
        fixture->store->hold();
        fixture->answer = fixture->destination(QStringLiteral("first.gcode.3mf"));
        const QFuture<void> first = fixture->road->chooseDestination();
        QTRY_VERIFY(fixture->workspace->production().saving());
        QVERIFY(fixture->workspace->busy());
        QVERIFY(!fixture->workspace->showExportPrompt());
        QVERIFY(!fixture->road->canExport());

        QVERIFY(AsyncTest::waitFor(fixture->road->chooseDestination()));
        QCOMPARE(fixture->proposals.size(), 1);

        fixture->store->release();
        QVERIFY(AsyncTest::waitFor(first));
        QCOMPARE(fixture->batches().size(), std::size_t(1));
        QVERIFY(!fixture->workspace->busy());
        QVERIFY(fixture->workspace->showExportPrompt());
        QVERIFY(!fixture->workspace->showError());
    }

    // Another page's save running when the composer finishes: the record
    // waits for it and is stored after it, both changes kept.
    void foreignSaveAtCompletion() {
        queueOnePlate();
        fixture->store->hold();
        ProductionPlan plan;
        plan.printer = QStringLiteral("一号机");
        const QFuture<void> foreign = fixture->workspace->production().change(
            QStringLiteral("ada"), [plan](ProductionBook& book) { book.plans.push_back(plan); });
        QVERIFY(fixture->workspace->production().saving());
        fixture->answer = fixture->destination(QStringLiteral("batch.gcode.3mf"));
        const QFuture<void> road = fixture->road->chooseDestination();
        QTRY_VERIFY(fixture->workspace->latestExport().has_value()); // the composer has finished
        AsyncTest::settle(100);
        QVERIFY(fixture->workspace->busy());
        QVERIFY(!fixture->workspace->showExportPrompt());

        fixture->store->release();
        QVERIFY(AsyncTest::waitFor(foreign));
        QVERIFY(AsyncTest::waitFor(road));
        QVERIFY(!fixture->workspace->showError());
        QCOMPARE(fixture->workspace->production().book().plans.size(), std::size_t(1));
        QCOMPARE(fixture->batches().size(), std::size_t(1));
        QVERIFY(fixture->workspace->showExportPrompt());
    }

    // The window closes while the composer runs: the file is still written,
    // but nothing lands in the account whose lock went with the window.
    void windowGoneWhileComposing() {
        queueOnePlate();
        auto started = std::make_shared<QSemaphore>();
        auto finish = std::make_shared<QSemaphore>();
        const ExportRoad::Hooks standard = fixture->hooks;
        fixture->hooks.compose = [standard, started, finish](const std::vector<Plate>& plates,
                                                             const SwapOptions& options, const QString& text,
                                                             const QUrl& destination) {
            started->release();
            finish->acquire();
            standard.compose(plates, options, text, destination);
        };
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
        fixture->answer = fixture->destination(QStringLiteral("batch.gcode.3mf"));
        const QFuture<void> road = fixture->road->chooseDestination();
        QVERIFY(started->tryAcquire(1, 15000));
        fixture->workspace.reset();
        finish->release();
        QThreadPool::globalInstance()->waitForDone();
        AsyncTest::settle(100);
        QVERIFY(road.isFinished());
        QVERIFY(QFile::exists(fixture->answer->toLocalFile()));
        QVERIFY(!QDir(fixture->current() + QStringLiteral("/outputs")).exists());
        QVERIFY(AsyncTest::waitFor(fixture->bench.production->settled()));
        QVERIFY(!QFile::exists(fixture->current() + QStringLiteral("/products.json")));
    }

    // A book that is not loaded still refuses the record with its message.
    void unloadedBookGivesTheMessage() {
        queueOnePlate();
        fixture->store->hold(true);
        fixture->workspace->production().reload(QStringLiteral("ada")); // not ready until it ends
        QVERIFY(!fixture->workspace->production().ready());
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        QCOMPARE(fixture->workspace->errorText(),
                 std::optional<QString>(bookFailure + QStringLiteral("数据正在读取或保存，请稍后重试。")));
        QVERIFY(fixture->workspace->showExportPrompt());
    }
};

int main(int argc, char** argv) {
    if (argc == 6 && qstrcmp(argv[1], "--cut-copy") == 0)
        return cutCopy(argv[2], argv[3], argv[4], argv[5]);
    QApplication application(argc, argv);
    ExportFaultsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exportfaults.moc"
