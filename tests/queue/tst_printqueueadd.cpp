/*
 * Runs imports and library adds against a PrintQueue and checks the rows that land in it, the
 * messages left on the workspace and the signals sent. Each case works through one fixture, f, in
 * one of two ways. By default a library in the fixture's folder does the work and the test waits
 * with idle() before it looks at results. After script() the library's calls are only recorded,
 * and the test fails or drops them itself, then lets the queue react with settle().
 */
#include "queuefixture.h"

#include <QtTest>

namespace {
// Expected messages are compared in full, so a change of wording or punctuation fails these tests.
const QString notASlice = QStringLiteral("请选择 Bambu Studio 导出的 3MF 切片。");
const QString storedFileMissing = QStringLiteral("找不到切片库中的源文件。");
} // namespace

// Plates entering the queue: 3MF files imported through the account's slice
// library, and library slices added from the library page.
class PrintQueueAddTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;

    QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

    // Runs one import to its end. A failed check in here leaves only this helper: the failure is
    // recorded, but the calling test goes on.
    void import(const QList<QUrl>& files) {
        // The list gathers texts across calls; cleared, it holds only what this import announces.
        f->operations.clear();
        f->queue().importFiles(files);
        QVERIFY(f->idle());
        QCOMPARE(f->operations, QStringList{QStringLiteral("正在读取切片…")});
    }

    // Rows in queue order as name#plate, so that order, name and plate number are checked in one
    // comparison. Plate 2 of 丙.3mf reads "丙#2".
    QStringList filenames() {
        QStringList names;
        for (const Plate& plate : f->queue().plates())
            names.append(plate.filename() + QLatin1Char('#') + QString::number(plate.number));
        return names;
    }

    // The stored copy of a library slice.
    QString storedFile(const QUuid& slice) {
        const QString folder =
            AccountFiles(f->user, f->root()).library() + QStringLiteral("/Files/") + Json::uuidText(slice);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // A missing or empty folder gives an empty path, so a test that goes on to remove the file
        // fails at that step.
        return files.isEmpty() ? QString() : folder + QLatin1Char('/') + files.first();
    }

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so no queue, library or alert carries
    // over.
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void importQueuesEveryTakenFileInOrder() {
        const QString first = f->makeSlice(QStringLiteral("甲.gcode.3mf"), 1, 100);
        const QString text = f->root() + QStringLiteral("/in/说明.txt");
        // The temporary QFile closes at the end of the statement and leaves an empty file, which
        // exists but holds no slice.
        QFile(text).open(QIODevice::WriteOnly);
        const QString third = f->makeSlice(QStringLiteral("丙.3mf"), 2, 300);
        QSignalSpy plates(&f->queue(), &PrintQueue::platesChanged);
        QSignalSpy ids(&f->queue(), &PrintQueue::libraryPlateIDsChanged);
        import({url(first), url(text), url(third)});
        // The refused file sits between the two good ones, so this also shows that a refusal does
        // not end the import.
        QCOMPARE(filenames(), (QStringList{"甲#1", "丙#1", "丙#2"}));
        for (const Plate& plate : f->queue().plates()) {
            QCOMPARE(plate.copies, 1);
            QVERIFY(!plate.queueID);
            // Every queued plate is the library's stored copy.
            QVERIFY(plate.source.toLocalFile().startsWith(AccountFiles(f->user, f->root()).library()));
        }
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("说明.txt · ") + notASlice));
        QVERIFY(f->workspace->showError());
        QVERIFY(!plates.isEmpty());
        QVERIFY(!ids.isEmpty());
        // Slices are counted here, not plates: the three rows come from two files.
        QCOMPARE(f->queue().libraryPlateIDs().size(), std::size_t(2));
        QVERIFY(f->idsUnique());
    }

    void importingQueuedPlatesAgainChangesNothing() {
        const QString file = f->makeSlice(QStringLiteral("盒子.gcode.3mf"), 2);
        import({url(file)});
        QCOMPARE(f->queue().rowCount(), 2);
        const QStringList ids = f->rowIDs();
        // The export serves as a marker: it survives an import that adds nothing and is gone once
        // one adds a row.
        const QUrl exported = QUrl::fromLocalFile(QStringLiteral("/tmp/last.gcode.3mf"));
        f->workspace->setLatestExport(exported);
        // Created after the first import, so it counts only what the second one sends.
        QSignalSpy plates(&f->queue(), &PrintQueue::platesChanged);
        // The same file, and a copy of it under another name.
        const QString copy = f->root() + QStringLiteral("/in/另一个名字.3mf");
        QVERIFY(QFile::copy(file, copy));
        import({url(file), url(copy)});
        QCOMPARE(f->rowIDs(), ids);
        QCOMPARE(plates.size(), 0);
        QVERIFY(!f->workspace->errorText());
        QVERIFY(!f->workspace->showError());
        QCOMPARE(f->workspace->latestExport(), std::optional<QUrl>(exported));
        // A removed row comes back from the library's existing entry.
        f->queue().removePlate(f->queue().plates()[0]);
        import({url(copy)});
        // Only the missing plate is added, at the end. It has the name the library first stored,
        // not that of the copy, because the slice is recognised by its content.
        QCOMPARE(filenames(), (QStringList{"盒子#2", "盒子#1"}));
        QVERIFY(!f->workspace->latestExport());
    }

    void storedFileRemoved() {
        const QString file = f->makeSlice(QStringLiteral("甲.3mf"), 1, 100);
        const QString other = f->makeSlice(QStringLiteral("乙.3mf"), 1, 200);
        const QUuid slice = f->importToLibrary({file}).front();
        // The library's entry stays while its file goes; the source file outside the library is
        // untouched.
        QVERIFY(QFile::remove(storedFile(slice)));

        // A library add reports the store's message and changes nothing.
        SavedSlice entry;
        entry.id = slice;
        f->queue().addLibrarySlice(entry);
        QVERIFY(f->idle());
        QCOMPARE(f->operations, QStringList{QStringLiteral("正在加入待选…")});
        // The slice is announced when the add starts and withdrawn when it ends, after a failure
        // too.
        QCOMPARE(f->adding, (QList<std::optional<QUuid>>{slice, std::nullopt}));
        QCOMPARE(f->workspace->errorText(), std::optional<QString>(storedFileMissing));
        QCOMPARE(f->queue().rowCount(), 0);

        // An import stops at that slice: what came before stays, and the
        // files the import refused are still named after the reason.
        const QString text = f->root() + QStringLiteral("/in/说明.txt");
        QFile(text).open(QIODevice::WriteOnly);
        // The first failure raised this flag; lowered here, it shows at the end that the import
        // raised it again.
        f->workspace->setShowError(false);
        import({url(other), url(file), url(text)});
        QCOMPARE(filenames(), QStringList{"乙#1"});
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(storedFileMissing + QStringLiteral("\n说明.txt · ") + notASlice));
        QVERIFY(f->workspace->showError());
    }

    void libraryAddQueuesTheSlicePlates() {
        const QUuid slice = f->importToLibrary({f->makeSlice(QStringLiteral("双盘.3mf"), 2)}).front();
        SavedSlice entry;
        entry.id = slice;
        f->queue().addLibrarySlice(entry);
        QVERIFY(f->idle());
        QCOMPARE(f->operations, QStringList{QStringLiteral("正在加入待选…")});
        QCOMPARE(filenames(), (QStringList{"双盘#1", "双盘#2"}));
        // Counts queued rows of the slice, one for each of its two plates.
        QCOMPARE(f->queue().queuedCount(slice), 2);
        // Everything queued: a second add adds nothing.
        f->queue().addLibrarySlice(entry);
        QVERIFY(f->idle());
        QCOMPARE(f->queue().rowCount(), 2);
        QCOMPARE(f->queue().queuedCount(slice), 2);
        QVERIFY(!f->workspace->showError());
    }

    void previewsStayWithinTheQueueBudget() {
        // Pictures of 8 MiB each, every one its own bytes: the queue keeps
        // those that fit its budget, in the order they came, and the rest
        // come without a picture; a row sharing a kept picture costs nothing.
        const qint64 size = qint64(8) << 20;
        // Rounds down to whole pictures. With a budget of 64 MiB this would be 8: the calls below
        // add rows 0–5 and 6–10, and rows 8–10 come without a picture.
        const int fitting = int(PrintQueue::previewBudget / size);
        const auto plates = [&](int from, int count) {
            std::vector<Plate> list;
            for (int number = from; number < from + count; ++number) {
                // A new slice id for each plate keeps the rows from counting as one plate with a
                // shared picture.
                Plate plate = f->plateOf(QUuid::createUuid(), 1);
                plate.preview = QByteArray(size, char(number));
                list.push_back(plate);
            }
            return list;
        };
        f->queue().appendToQueue(plates(0, fitting - 2));
        // Room is left for two of these five, so the budget runs out in the middle of a call.
        f->queue().appendToQueue(plates(fitting - 2, 5));
        QCOMPARE(f->queue().rowCount(), fitting + 3);
        qint64 held = 0;
        for (int row = 0; row < f->queue().rowCount(); ++row) {
            const Plate& plate = f->queue().plates()[std::size_t(row)];
            QCOMPARE(plate.preview.has_value(), row < fitting);
            if (plate.preview) {
                // The fill byte is the plate's place in the sequence, so a picture attached to the
                // wrong row would show.
                QCOMPARE(plate.preview->front(), char(row));
                held += plate.preview->size();
            }
        }
        QVERIFY(held <= PrintQueue::previewBudget);
        // Rows of one plate share its picture; the budget is not charged again.
        f->queue().duplicatePlate(0);
        // The copy sits right below its original. Less than one picture's size is left in the
        // budget, so charging it again would have left this row without one.
        QVERIFY(f->queue().plates()[1].preview);
    }

    // The first word is what is attempted, the last what is already under way; the test branches
    // on both.
    void refusedWhileBusyOrAdding_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("import while busy") << "import busy";
        QTest::newRow("library add while busy") << "add busy";
        QTest::newRow("library add while another runs") << "add adding";
        QTest::newRow("import while a library add runs") << "import adding";
    }

    void refusedWhileBusyOrAdding() {
        QFETCH(QString, situation);
        f->script();
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        if (situation.endsWith("busy")) {
            f->workspace->setBusy(true, QStringLiteral("正在导出…"));
        } else {
            f->queue().addLibrarySlice(entry);
            // The unanswered load keeps the first add running while the second request is made.
            QCOMPARE(f->calls->loads.size(), std::size_t(1));
        }
        const std::size_t loads = f->calls->loads.size();
        if (situation.startsWith("import"))
            f->queue().importFiles({url(f->makeSlice(QStringLiteral("甲.3mf")))});
        else
            f->queue().addLibrarySlice(entry);
        // A refusal must come before the library is asked, so neither list of calls may grow.
        QCOMPARE(f->calls->loads.size(), loads);
        QVERIFY(f->calls->imports.empty());
        QVERIFY(f->workspace->busy());
        if (situation.endsWith("busy")) {
            // The refused request must not replace the running operation's text.
            QCOMPARE(f->workspace->operation(), QStringLiteral("正在导出…"));
            QVERIFY(!f->queue().addingLibraryItem());
        }
    }

    void failedImportLeavesTheQueue_data() {
        QTest::addColumn<bool>("plateError");
        QTest::newRow("library unreadable") << true;
        QTest::newRow("another exception type") << false;
    }

    void failedImportLeavesTheQueue() {
        QFETCH(bool, plateError);
        f->script();
        // A row already queued gives the failed import something it could wrongly change.
        f->queue().appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
        const QStringList ids = f->rowIDs();
        f->queue().importFiles({url(QStringLiteral("/tmp/a.3mf"))});
        auto promise = QueueFixture::take(f->calls->imports).second;
        if (plateError)
            promise->setException(PlateError(QStringLiteral("切片库无法读取。")));
        else
            promise->setException(std::make_exception_ptr(std::runtime_error("disk gone")));
        // An exception alone does not finish a future; the queue's task ends only after this.
        promise->finish();
        f->settle();
        QVERIFY(!f->workspace->busy());
        QVERIFY(f->workspace->showError());
        // The text is checked only for PlateError; for the other type it is enough that an alert
        // is shown.
        if (plateError)
            QCOMPARE(f->workspace->errorText(), std::optional<QString>(QStringLiteral("切片库无法读取。")));
        QCOMPARE(f->rowIDs(), ids);
    }

    void abandonedCallsEndTheTask() {
        f->script();
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        f->queue().addLibrarySlice(entry);
        // The library drops the call without an answer.
        f->calls->loads.clear();
        f->settle();
        // If either flag stayed set, later imports and adds would be refused as in
        // refusedWhileBusyOrAdding().
        QVERIFY(!f->workspace->busy());
        QVERIFY(!f->queue().addingLibraryItem());
    }
};

QTEST_MAIN(PrintQueueAddTest)
#include "tst_printqueueadd.moc"
