#include "composer/converter.h"
#include "composer/durable.h"
#include "data/filehelpers.h"
#include "data/slicelibrary.h"
#include "queuefixture.h"
#include "support/testsupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString invalidQueue = QStringLiteral("队列引用了无效的打印盘。");

QByteArray rowJson(const QUuid& slice, int plate, int copies) {
    return "{\"slice\":\"" + Json::uuidText(slice).toLatin1() + "\",\"plate\":" + QByteArray::number(plate) +
           ",\"copies\":" + QByteArray::number(copies) + "}";
}

// A saved queue of one row, plate 1 of `slice` twice, with the kit's options.
QByteArray oneRowDraft(const QUuid& slice) {
    return "{\"rows\":[" + rowJson(slice, 1, 2) +
           "],\"options\":{\"profile\":\"rzt01-mechanical\",\"finalSwap\":true}}";
}
} // namespace

// The saved queue against the account's real slice library: what is written
// to "queue.json", and what a new window of the account gets back.
class PrintQueueDraftTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;

    void writeDraft(const QByteArray& bytes) {
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The saved queue 甲1×2, 乙1×1, 甲2×3 over the library's 甲, 乙 and 丙.
    struct SavedQueue {
        QList<QUuid> slices;
        std::vector<QueueDraft::Row> rows;
        QByteArray bytes;
    };
    SavedQueue saveQueueOfThree() {
        SavedQueue saved;
        saved.slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 2, 100),
                                           f->makeSlice(QStringLiteral("乙.3mf"), 1, 200),
                                           f->makeSlice(QStringLiteral("丙.3mf"), 1, 300)});
        saved.rows = {{saved.slices[0], 1, 2}, {saved.slices[1], 1, 1}, {saved.slices[0], 2, 3}};
        saved.bytes = Json::encodeDocument(
            QueueDraft(saved.rows, SwapOptions(Profile::mechanical, true, std::nullopt, 10, false)),
            QJsonDocument::Compact);
        writeDraft(saved.bytes);
        return saved;
    }

    QByteArray draftBytes() {
        QFile file(f->draftFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }


    // The name the unreadable draft was given in the live data folder.
    QString keptDraft() {
        const QStringList kept =
            QDir(f->current())
                .entryList({QStringLiteral("queue-未读取-*.json")}, QDir::AllEntries | QDir::System);
        return kept.size() == 1 ? kept.front() : QString();
    }

    QByteArray keptBytes(const QString& kept) {
        QFile file(f->current() + QLatin1Char('/') + kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the alert adds when the saved queue is held.
    static inline const QString heldNote = QStringLiteral(
        "queue.json "
        "保持原样；读取它之前，队列不接受改动。显示打印队列时会再次读取它，也可以在那里按「重新读取」。");

    static QString keptNote(const QString& kept) {
        return QStringLiteral("\n原来的 queue.json 已改名为「") + kept +
               QStringLiteral("」，留在同一文件夹；修好后改回 queue.json，重新打开窗口即可读取。");
    }

    // Restores the queue while the library cannot be read.
    void restoreWithoutLibrary(const PlateError& failure = PlateError(QStringLiteral("切片库读取失败。"))) {
        f->script();
        QFuture<void> restored = f->queue().restoreDraft();
        f->awaitCalls();
        auto read = QueueFixture::take(f->calls->reads);
        read->setException(failure);
        read->finish();
        QVERIFY(AsyncTest::waitFor(restored));
        f->settle();
    }

    QString storedFile(const QUuid& slice) {
        const QString folder =
            AccountFiles(f->user, f->root()).library() + QStringLiteral("/Files/") + Json::uuidText(slice);
        return folder + QLatin1Char('/') + QDir(folder).entryList(QDir::Files).value(0);
    }

    // A library of one slice, whose plate 1 the saved queue of oneRowDraft()
    // names.
    static SliceCatalog boxCatalog(const QUuid& slice) {
        SavedSlice entry;
        entry.id = slice;
        entry.filename = QStringLiteral("盒子.gcode.3mf");
        SliceCatalog catalog;
        catalog.entries = {entry};
        return catalog;
    }

    // The page is shown and the library, and the saved queue of
    // oneRowDraft(), read now: the saved queue comes in, and nothing is
    // held or said.
    void savedQueueComesIn(const QUuid& slice) {
        f->queue().readUnreadAgain();
        f->awaitCalls();
        f->finishRead(boxCatalog(slice));
        f->finishLoad({f->plateOf(slice, 1)});
        QVERIFY(!f->queue().restoring());
        QVERIFY(!f->queue().draftHeld());
        QVERIFY(!f->workspace->showError());
        QCOMPARE(f->queue().draft().rows, (std::vector<QueueDraft::Row>{{slice, 1, 2}}));
    }

private Q_SLOTS:
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void roundTrip() {
        const QList<QUuid> slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 2, 100),
                                                        f->makeSlice(QStringLiteral("乙.3mf"), 1, 200)});
        QVERIFY(f->restore());
        QVERIFY(f->queue().draftReady());
        QVERIFY(!QFile::exists(f->draftFile())); // no change yet, nothing written

        ProductionPlan plan =
            QueueFixture::plan({QueueFixture::run(slices[1], 1, 3), QueueFixture::run(slices[0], 2, 1),
                                QueueFixture::run(slices[0], 1, 7)});
        QVERIFY(f->addPlan(plan));
        f->queue().handOver(plan);
        QVERIFY(f->idle());
        QCOMPARE(f->queue().rowCount(), 3);
        SwapOptions options = f->queue().options();
        options.bedTarget = 60;
        options.skipHeadDetection = false;
        f->queue().setOptions(options);
        QSignalSpy saved(&f->queue(), &PrintQueue::draftSaved);
        f->settle();
        QCOMPARE(saved.size(), 1); // one write for the whole turn
        const QueueDraft before = f->queue().draft();
        QCOMPARE(f->savedDraft(), std::optional<QueueDraft>(before));
        QCOMPARE(before.rows,
                 (std::vector<QueueDraft::Row>{{slices[1], 1, 3}, {slices[0], 2, 1}, {slices[0], 1, 7}}));
        QCOMPARE(before.printer, std::optional<QString>(QStringLiteral("一号机")));
        QCOMPARE(before.planID, std::optional<QUuid>(plan.id));
        QCOMPARE(before.batch, std::optional<int>(2));
        QVERIFY(!draftBytes().contains('\n')); // compact

        const QByteArray bytes = draftBytes();
        f->reopen();
        QCOMPARE(f->queue().draft(), before);
        QCOMPARE(f->queue().options(), options);
        QVERIFY(!f->workspace->showError());
        QCOMPARE(f->queue().queuedCount(slices[0]), 2);
        QVERIFY(f->idsUnique());
        for (const Plate& plate : f->queue().plates())
            QVERIFY(plate.queueID);
        QCOMPARE(draftBytes(), bytes); // the restore itself writes nothing
    }

    void noFile() {
        f->queue().appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
        QSignalSpy ready(&f->queue(), &PrintQueue::draftReadyChanged);
        QVERIFY(f->restore());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(f->queue().rowCount(), 0);
        QCOMPARE(f->queue().options(), SwapOptions());
        QVERIFY(!f->workspace->showError());
        QVERIFY(!f->workspace->busy());
        f->settle();
        QVERIFY(!QFile::exists(f->draftFile()));
    }

    void unusableFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: the decoder's own text
        QTest::newRow("unknown slice") << "unknown" << invalidQueue;
        QTest::newRow("plate 0") << "plate0" << invalidQueue;
        QTest::newRow("copies 0") << "copies0" << invalidQueue;
        QTest::newRow("copies 100") << "copies100" << invalidQueue;
        QTest::newRow("not JSON") << "garbage" << QString();
        QTest::newRow("row without copies") << "missing" << QString();
    }

    void unusableFile() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QUuid slice = f->importToLibrary({f->makeSlice(QStringLiteral("甲.3mf"))}).front();
        QByteArray row = rowJson(slice, 1, 2);
        if (kind == "unknown")
            row = rowJson(QUuid::createUuid(), 1, 2);
        else if (kind == "plate0")
            row = rowJson(slice, 0, 2);
        else if (kind == "copies0")
            row = rowJson(slice, 1, 0);
        else if (kind == "copies100")
            row = rowJson(slice, 1, 100);
        else if (kind == "missing")
            row = "{\"slice\":\"" + Json::uuidText(slice).toLatin1() + "\",\"plate\":1}";
        QByteArray bytes = "{\"rows\":[" + rowJson(slice, 1, 1) + "," + row +
                           "],\"options\":{\"profile\":\"rzt01-mechanical\",\"finalSwap\":true}}";
        if (kind == "garbage")
            bytes = "{\"rows\":";
        writeDraft(bytes);
        QVERIFY(f->restore());
        QCOMPARE(f->queue().rowCount(), 0);
        QCOMPARE(f->queue().options(), SwapOptions());
        QVERIFY(f->queue().draftReady());
        QVERIFY(f->workspace->showError());
        const QString kept = keptDraft();
        QVERIFY(!kept.isEmpty());
        const QString text = f->workspace->errorText().value_or(QString());
        QVERIFY2(text.endsWith(keptNote(kept)), qPrintable(text));
        if (!message.isEmpty())
            QCOMPARE(text, message + keptNote(kept));
        else
            QVERIFY(text.size() > keptNote(kept).size());
        // The file is kept whole under its new name, out of the save's way.
        f->settle();
        QVERIFY(!FileHelpers::look(f->draftFile()).there());
        QCOMPARE(keptBytes(kept), bytes);
        f->queue().appendToQueue({f->plateOf(slice, 1)});
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 1}}));
        QCOMPARE(keptBytes(kept), bytes);
    }

    // Whatever sits at the draft's path, the window opens: the read fails at
    // once with the reason, off the main thread, and the entry stays.
    void hostileFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to a device") << "device";
        QTest::newRow("oversized") << "oversized";
    }

    void hostileFile() {
        QFETCH(QString, kind);
        const QByteArray path = QFile::encodeName(f->draftFile());
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "device") {
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        } else {
            QFile file(f->draftFile());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(FileHelpers::readLimit + 1));
        }
        struct stat before;
        QCOMPARE(::lstat(path.constData(), &before), 0);
        QVERIFY(f->restore());
        QCOMPARE(f->queue().rowCount(), 0);
        QVERIFY(f->queue().draftReady());
        const QString kept = keptDraft();
        QVERIFY(!kept.isEmpty());
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("无法读取：") + f->draftFile() +
                                        (kind == "oversized" ? QStringLiteral(" 超出大小上限。")
                                                             : QStringLiteral(" 不是普通文件。")) +
                                        keptNote(kept)));
        f->settle();
        // The entry itself only changed its name.
        struct stat after;
        QCOMPARE(::lstat(QFile::encodeName(f->current() + QLatin1Char('/') + kept).constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    // A file the window could not take in is never replaced by what the
    // operator does next: with the library unreadable the file was not even
    // read; it stays exactly as it is, and the queue takes no change, until
    // a restore reads it.
    void unreadFileIsNotReplaced() {
        const QUuid slice = QUuid::createUuid();
        const QByteArray bytes = oneRowDraft(slice);
        writeDraft(bytes);
        restoreWithoutLibrary();
        QVERIFY(f->queue().draftReady());
        QVERIFY(f->queue().draftHeld());
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("切片库读取失败。\n") + heldNote));

        SwapOptions options = f->queue().options();
        options.bedTarget = 55;
        QVERIFY(!f->queue().setOptions(options));
        f->queue().appendToQueue({f->plateOf(slice, 1)});
        f->settle();
        QCOMPARE(f->queue().rowCount(), 0);
        QCOMPARE(f->queue().options().bedTarget, std::nullopt);
        QCOMPARE(draftBytes(), bytes);

        // Once a restore has read the file, saving goes on as before.
        QFuture<void> restored = f->queue().restoreDraft();
        f->finishRead(boxCatalog(slice));
        f->finishLoad({f->plateOf(slice, 1)});
        QVERIFY(AsyncTest::waitFor(restored));
        QVERIFY(!f->queue().draftHeld());
        QCOMPARE(f->queue().draft().rows, (std::vector<QueueDraft::Row>{{slice, 1, 2}}));
        f->queue().setCopies(f->queue().plates()[0].id(), 1);
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 3}}));
    }

    // A library that could not be read when the window opened is read again
    // when the queue's page is shown: the saved queue then comes in, and
    // only the first failure is said.
    void restoreIsTriedAgain() {
        const QUuid slice = QUuid::createUuid();
        const QByteArray bytes = oneRowDraft(slice);
        writeDraft(bytes);
        restoreWithoutLibrary();
        QVERIFY(f->queue().draftHeld());
        f->workspace->setShowError(false);

        // Still unreadable: nothing said again, the file held.
        f->queue().readUnreadAgain();
        f->awaitCalls();
        auto read = QueueFixture::take(f->calls->reads);
        read->setException(PlateError(QStringLiteral("切片库读取失败。")));
        read->finish();
        f->settle();
        QVERIFY(f->queue().draftReady());
        QVERIFY(f->queue().draftHeld());
        QVERIFY(!f->workspace->showError());
        QCOMPARE(draftBytes(), bytes);

        // Readable: the saved queue comes in, and saving goes on.
        savedQueueComesIn(slice);
        QCOMPARE(f->queue().options().profile, Profile::mechanical);
        f->queue().setCopies(f->queue().plates()[0].id(), 1);
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 3}}));
    }

    // With the library unreadable and a saved queue there, an edit is
    // refused as it is made, saying which cause holds the file. Where no
    // file is, nothing unseen can be lost: nothing is held, the library's
    // failure is said without a word of a saved queue, and edits are saved.
    void editsWhileHeldAreRefused_data() {
        QTest::addColumn<bool>("saved");
        QTest::newRow("a saved queue") << true;
        QTest::newRow("none saved") << false;
    }

    void editsWhileHeldAreRefused() {
        QFETCH(bool, saved);
        const QUuid slice = QUuid::createUuid();
        const QByteArray bytes = oneRowDraft(slice);
        if (saved)
            writeDraft(bytes);
        restoreWithoutLibrary();
        QCOMPARE(f->queue().draftHeld(), saved);
        QCOMPARE(f->queue().unreadNotice().text.isEmpty(), !saved);
        if (!saved)
            QCOMPARE(f->workspace->errorText(), std::optional<QString>(QStringLiteral("切片库读取失败。")));
        f->workspace->setShowError(false);

        f->queue().appendToQueue({f->plateOf(slice, 1)});
        f->settle();
        QCOMPARE(f->workspace->showError(), saved);
        if (saved) {
            QCOMPARE(f->workspace->errorText(), std::optional<QString>(QStringLiteral(
                                                    "切片库读取失败。保存的队列 queue.json 因此没有读取。"
                                                    "这次改动没有保存；在打印队列页按「重新读取」，"
                                                    "读取之后再改。")));
            QCOMPARE(f->queue().rowCount(), 0);
            QCOMPARE(draftBytes(), bytes);
        } else {
            QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 1}}));
        }
    }

    void lostRowsAreNamedInOrder() {
        const QList<QUuid> slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 1, 100),
                                                        f->makeSlice(QStringLiteral("乙.3mf"), 2, 200),
                                                        f->makeSlice(QStringLiteral("丙.3mf"), 1, 300)});
        QVERIFY(QFile::remove(storedFile(slices[2])));
        const QByteArray bytes = "{\"rows\":[" + rowJson(slices[1], 5, 1) + "," + rowJson(slices[0], 1, 4) +
                                 "," + rowJson(slices[2], 1, 1) + "," + rowJson(slices[1], 2, 2) + "," +
                                 rowJson(slices[1], 9, 1) + "],\"options\":{\"profile\":\"rzt01-electric\"," +
                                 "\"finalSwap\":false,\"skipHeadDetection\":true}}";
        writeDraft(bytes);
        QVERIFY(f->restore());
        // Each slice once, however many of its rows went.
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("这些盘需要重新加入：乙、丙")));
        QCOMPARE(f->queue().draft().rows,
                 (std::vector<QueueDraft::Row>{{slices[0], 1, 4}, {slices[1], 2, 2}}));
        // The file keeps the lost rows until the queue next changes.
        f->settle();
        QCOMPARE(draftBytes(), bytes);
        f->queue().setCopies(f->queue().plates()[0].id(), 1);
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slices[0], 1, 5}, {slices[1], 2, 2}}));
    }

    // A slice that cannot be read for the moment (a permission taken away,
    // a share that does not answer) is not gone from the library: its rows
    // keep their places in the saved queue through the edits made meanwhile
    // and through another window, and come back into the queue where they
    // were once the slice reads again, the edits kept.
    void unreadableSlicesKeepTheirRows_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("unread"); // the slices and plates in the message
        QTest::newRow("a slice's file") << "file"
                                        << "甲（第 1–2 盘）";
        QTest::newRow("a slice's folder") << "folder"
                                          << "甲（第 1–2 盘）";
        QTest::newRow("the Files folder") << "files"
                                          << "甲（第 1–2 盘）、乙（第 1 盘）";
        QTest::newRow("the Library folder") << "library"
                                            << "甲（第 1–2 盘）、乙（第 1 盘）";
    }

    void unreadableSlicesKeepTheirRows() {
        QFETCH(QString, what);
        QFETCH(QString, unread);
        const SavedQueue saved = saveQueueOfThree();
        const QList<QUuid>& slices = saved.slices;
        const std::vector<QueueDraft::Row>& rows = saved.rows;
        const QByteArray& bytes = saved.bytes;
        const QString files = AccountFiles(f->user, f->root()).library() + QStringLiteral("/Files");
        const QString target = what == "file"      ? storedFile(slices[0])
                               : what == "folder"  ? QFileInfo(storedFile(slices[0])).path()
                               : what == "library" ? AccountFiles(f->user, f->root()).library()
                                                   : files;
        const QByteArray native = QFile::encodeName(target);
        struct stat before;
        QCOMPARE(::stat(native.constData(), &before), 0);
        QCOMPARE(::chmod(native.constData(), 0), 0);

        // The queue with the operator's edits: 乙 one more copy, 丙 added.
        std::vector<QueueDraft::Row> edited = rows;
        edited[1].copies = 2;
        edited.push_back({slices[2], 1, 1});
        {
            const TestSupport::PermissionsHold permissions;
            // The store's next thread starts from here, and meets them too.
            f->library(f->user).waitForDone();
            f->reopen();

            const std::vector<QueueDraft::Row> shown = what == "files" || what == "library"
                                                           ? std::vector<QueueDraft::Row>{}
                                                           : std::vector<QueueDraft::Row>{rows[1]};
            QCOMPARE(f->queue().rowCount(), int(shown.size()));
            QCOMPARE(f->queue().draft().rows, rows);
            QVERIFY(f->queue().draftReady());
            QVERIFY(!f->queue().draftHeld());
            const QString text = f->workspace->errorText().value_or(QString());
            QVERIFY2(text.startsWith(QStringLiteral("这些盘暂时未能读取：") + unread + QLatin1Char('\n')),
                     qPrintable(text));
            // The reason in words, once for each slice.
            QVERIFY2(text.count(QStringLiteral("无法读取切片 甲.gcode.3mf：当前用户没有读写它的权限。")) == 1,
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("Permission")), qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral("它们留在队列中原来的位置，能读取时自动放回；"
                                                  "队列的改动照常保存。")),
                     qPrintable(text));
            QVERIFY(f->queue().unreadNotice().text.endsWith(unread));
            // The restore itself changed nothing of the file.
            QCOMPARE(draftBytes(), bytes);

            // Edits while the slice cannot be read are saved, every row
            // in its place.
            f->workspace->setShowError(false);
            f->queue().appendToQueue({f->plateOf(slices[2], 1, 600, 10, QStringLiteral("丙.3mf"))});
            if (f->queue().rowCount() > 1)
                f->queue().setCopies(f->queue().plates()[0].id(), 1);
            else
                edited[1].copies = 1;
            SwapOptions options = f->queue().options();
            options.bedTarget = 55;
            f->queue().setOptions(options);
            f->settle();
            QVERIFY(!f->workspace->showError());
            QVERIFY(f->savedDraft());
            QCOMPARE(f->savedDraft()->rows, edited);
            QCOMPARE(f->savedDraft()->options.bedTarget, std::optional<int>(55));

            // Another window while it still cannot be read: rows and edits.
            f->reopen();
            QCOMPARE(f->queue().draft().rows, edited);
            QCOMPARE(f->queue().options().bedTarget, std::optional<int>(55));
            QCOMPARE(f->queue().rowCount(), what == "file" || what == "folder" ? 2 : 0);
            QCOMPARE(f->queue().rowCount() + int(f->queue().unreadRows().size()), 4);
        }
        QCOMPARE(::chmod(native.constData(), before.st_mode & 07777), 0);

        // Readable again: the page shown reads the rows into their places,
        // the edits kept, and the file holds it all.
        f->workspace->setShowError(false);
        f->queue().readUnreadAgain();
        QTRY_VERIFY(f->queue().unreadRows().empty());
        f->settle();
        QVERIFY(!f->workspace->showError());
        QCOMPARE(f->queue().rowCount(), 4);
        QCOMPARE(f->queue().draft().rows, edited);
        for (std::size_t row = 0; row < edited.size(); ++row) {
            QCOMPARE(f->queue().plates()[row].number, edited[row].plate);
            QCOMPARE(f->queue().plates()[row].copies, edited[row].copies);
        }
        QCOMPARE(f->savedDraft()->rows, edited);
        QCOMPARE(f->savedDraft()->options.bedTarget, std::optional<int>(55));
        QVERIFY(f->queue().unreadNotice().text.isEmpty());
        f->reopen();
        QCOMPARE(f->queue().rowCount(), 4);
        QVERIFY(!f->workspace->showError());
    }

    // A saved queue that cannot be looked at, opened or read for the moment
    // is neither missing nor refused: it stays where it is, untouched, and
    // the window says which file and why. Meanwhile the queue takes no
    // change (an add, a setting, 清空), each refused as it is made with the
    // same cause; once the file reads (the queue page shown), its rows come
    // in whole, its settings with them.
    void draftUnreadForTheMoment_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("reason");
        const QString denied = QStringLiteral("当前用户没有读写它的权限");
        const QString failed = QStringLiteral("磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）");
        QTest::newRow("look") << "look" << denied;
        QTest::newRow("open") << "open" << denied;
        QTest::newRow("read") << "read" << failed;
    }

    void draftUnreadForTheMoment() {
        QFETCH(QString, step);
        QFETCH(QString, reason);
        const SavedQueue saved = saveQueueOfThree();
        const QList<QUuid>& slices = saved.slices;
        const std::vector<QueueDraft::Row>& rows = saved.rows;
        const QByteArray& bytes = saved.bytes;
        const QByteArray current = QFile::encodeName(f->current());
        const QByteArray draft = QFile::encodeName(f->draftFile());
        if (step == "look") {
            QCOMPARE(::chmod(current.constData(), 0600), 0);
        } else if (step == "open") {
            QCOMPARE(::chmod(draft.constData(), 0), 0);
        } else {
            // A regular file whose first read fails with EIO.
            QVERIFY(QFile::remove(f->draftFile()));
            QCOMPARE(::symlink("/proc/self/mem", draft.constData()), 0);
        }
        SavedSlice third;
        third.id = slices[2];
        const QString cause = QStringLiteral("无法读取队列 ") + f->draftFile() + QStringLiteral("：") +
                              reason + QStringLiteral("。");
        const QString refusal =
            cause + QStringLiteral("这次改动没有保存；在打印队列页按「重新读取」，读取之后再改。");
        {
            const TestSupport::PermissionsHold permissions;
            f->library(f->user).waitForDone();
            f->reopen();
            QCOMPARE(f->queue().rowCount(), 0);
            QVERIFY(f->queue().draftHeld());
            QVERIFY(f->queue().holding().unreadDraft);
            QVERIFY(!f->queue().holding().empty());
            QCOMPARE(f->workspace->errorText(), std::optional<QString>(cause + QLatin1Char('\n') + heldNote));
            QCOMPARE(f->queue().unreadReasons(), cause);
            QCOMPARE(f->queue().unreadNotice().text,
                     QStringLiteral("保存的队列 queue.json 未能读取，读取之前队列不接受改动。"));
            QCOMPARE(f->queue().totalsNote(), QStringLiteral("合计不含保存的队列中暂时未能读取的盘。"));

            // The operator adds 丙, changes a setting and empties the
            // queue: each refused as it is made, nothing read or written.
            const SwapOptions before = f->queue().options();
            SwapOptions options = before;
            options.bedTarget = 55;
            for (const QString& edit :
                 {QStringLiteral("add"), QStringLiteral("options"), QStringLiteral("clear")}) {
                f->workspace->setShowError(false);
                if (edit == "add")
                    f->queue().addLibrarySlice(third);
                else if (edit == "options")
                    QVERIFY(!f->queue().setOptions(options));
                else
                    f->queue().clearQueue();
                QVERIFY(!f->workspace->busy());
                QCOMPARE(f->workspace->errorText(), std::optional<QString>(refusal));
                QVERIFY(f->workspace->showError());
            }
            QVERIFY(f->idle());
            QCOMPARE(f->queue().rowCount(), 0);
            QCOMPARE(f->queue().options(), before);
            QVERIFY(f->queue().draftHeld());
            // Still unreadable when the page is shown: it waits, unsaid.
            f->workspace->setShowError(false);
            f->queue().readUnreadAgain();
            QVERIFY(f->idle());
            QVERIFY(!f->workspace->showError());
            QVERIFY(f->queue().draftHeld());
        }
        if (step == "look") {
            QCOMPARE(::chmod(current.constData(), 0700), 0);
        } else if (step == "open") {
            QCOMPARE(::chmod(draft.constData(), 0600), 0);
        } else {
            QVERIFY(QFile::remove(f->draftFile()));
            writeDraft(bytes);
        }
        // Nothing was written over it, and nothing set aside.
        QCOMPARE(draftBytes(), bytes);
        QVERIFY(keptDraft().isEmpty());

        // Readable again: shown, the page reads it, and it comes in whole.
        f->queue().readUnreadAgain();
        QVERIFY(f->idle());
        QVERIFY(!f->workspace->showError());
        QVERIFY(!f->queue().draftHeld());
        QVERIFY(!f->queue().holding().empty() && !f->queue().holding().partlyUnread());
        QVERIFY(f->queue().unreadNotice().text.isEmpty());
        QCOMPARE(f->queue().draft().rows, rows);
        QCOMPARE(f->queue().options(), Json::decodeDocument<QueueDraft>(bytes).options);
        QVERIFY(f->idsUnique());
        QCOMPARE(draftBytes(), bytes);
        f->reopen();
        QCOMPARE(f->queue().draft().rows, rows);
        QVERIFY(!f->workspace->showError());
    }

    // The library and the saved queue both unreadable for the moment at
    // opening: both are said, and the file's reason holds it. Read again
    // with the library readable, the file's reason still holds; once the
    // file reads the saved queue comes in, and the alert that spoke of it
    // is taken back.
    void libraryAndDraftUnreadAtOpening() {
        const QUuid slice = QUuid::createUuid();
        writeDraft(oneRowDraft(slice));
        const QByteArray draft = QFile::encodeName(f->draftFile());
        QCOMPARE(::chmod(draft.constData(), 0), 0);
        const QString cause =
            QStringLiteral("无法读取队列 ") + f->draftFile() + QStringLiteral("：当前用户没有读写它的权限。");
        {
            const TestSupport::PermissionsHold permissions;
            f->tester.reset();
            f->workspace = std::make_unique<Workspace>(*f->session, f->user, f->services());
            restoreWithoutLibrary(PlateError::passing(QStringLiteral("无法读取切片库 L：磁盘读写出错。")));
            QVERIFY(f->queue().draftHeld());
            QVERIFY(f->queue().holding().unreadDraft);
            QVERIFY(f->queue().unreadRows().empty());
            QCOMPARE(f->workspace->errorText(),
                     std::optional<QString>(QStringLiteral("无法读取切片库 L：磁盘读写出错。\n") + cause +
                                            QLatin1Char('\n') + heldNote));
            QCOMPARE(f->queue().heldReason(), cause);

            f->queue().readUnreadAgain();
            f->awaitCalls();
            f->finishRead(boxCatalog(slice));
            QVERIFY(f->queue().draftHeld());
            QCOMPARE(f->queue().heldReason(), cause);
            QCOMPARE(f->queue().rowCount(), 0);
        }
        QCOMPARE(::chmod(draft.constData(), 0600), 0);
        QVERIFY(f->workspace->showError());
        savedQueueComesIn(slice);
    }

    // A saved queue that could not be read at opening and is gone since:
    // read again, there is nothing to hold, the alert about it is taken
    // back, and the queue takes changes again. A save the disk does not
    // confirm stands all the same, and the window speaks of no saved queue
    // it did not read.
    void unreadDraftGoneThenSavedUnconfirmed() {
        const QList<QUuid> slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.3mf"), 1, 100)});
        writeDraft(oneRowDraft(slices[0]));
        const QByteArray draft = QFile::encodeName(f->draftFile());
        QCOMPARE(::chmod(draft.constData(), 0), 0);
        {
            const TestSupport::PermissionsHold permissions;
            f->library(f->user).waitForDone();
            f->reopen();
        }
        QVERIFY(f->queue().draftHeld());
        QVERIFY(f->queue().holding().unreadDraft);
        QVERIFY(f->workspace->showError());
        QVERIFY(QFile::remove(f->draftFile()));
        f->queue().readUnreadAgain();
        QVERIFY(f->idle());
        QVERIFY(!f->queue().draftHeld());
        QVERIFY(!f->workspace->showError());
        QVERIFY(f->queue().unreadNotice().text.isEmpty());

        const QString current = QFileInfo(f->current()).canonicalFilePath();
        Durable::setFault([current](Durable::Kind kind, int descriptor) {
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == current ? EIO
                                                                                                       : 0;
        });
        SavedSlice entry;
        entry.id = slices[0];
        f->queue().addLibrarySlice(entry);
        QVERIFY(f->idle());
        f->settle();
        Durable::setFault({});
        QVERIFY(f->workspace->showError());
        QVERIFY2(f->workspace->errorText()->contains(QStringLiteral("磁盘没有确认")),
                 qPrintable(*f->workspace->errorText()));
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slices[0], 1, 1}}));
        QVERIFY(!f->queue().draftHeld());
        QVERIFY(!f->queue().holding().partlyUnread());
        QVERIFY(f->queue().unreadNotice().text.isEmpty());
        QVERIFY(f->queue().totalsNote().isEmpty());
    }

    // An edit in the very turn the window goes is still written: the last
    // draft lands with the queue.
    void anEditAsTheWindowGoesIsSaved() {
        QVERIFY(f->restore());
        f->settle();
        const QUuid slice = QUuid::createUuid();
        f->queue().appendToQueue({f->plateOf(slice, 1)});
        f->tester.reset();
        f->workspace.reset();
        QVERIFY(f->savedDraft());
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 1, 1}}));
    }

    // A slice whose reading failed inside unzip (an I/O error under its
    // reads, unzip killed or short of memory, its output lost) was not read
    // whole and refused: whatever the queue does meanwhile, every saved row
    // is back once the file reads again.
    void slicesUnzipFailedOnKeepTheirRows_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("readError");
        QTest::newRow("I/O error") << "-Z"
                                   << "exit 9" << EIO;
        QTest::newRow("killed") << "-Z"
                                << "kill -9 $$" << 0;
        QTest::newRow("out of memory") << "-Z"
                                       << "exit 5" << 0;
        QTest::newRow("listing lost") << "-Z"
                                      << "exit 0" << 0;
    }

    void slicesUnzipFailedOnKeepTheirRows() {
        QFETCH(QString, option);
        QFETCH(QString, script);
        QFETCH(int, readError);
        const QList<QUuid> slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 2, 100),
                                                        f->makeSlice(QStringLiteral("乙.3mf"), 1, 200)});
        const std::vector<QueueDraft::Row> rows{{slices[0], 1, 2}, {slices[1], 1, 1}, {slices[0], 2, 3}};
        writeDraft(Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
        // Nothing read before may answer for the file.
        QVERIFY(AsyncTest::waitFor(f->library(f->user).invalidate()));
        {
            const TestSupport::FailingUnzip unzip(
                option, QStringLiteral("case \"$*\" in *甲*) %1;; esac").arg(script), readError);
            f->reopen();
            QVERIFY(f->workspace->errorText());
            QVERIFY2(!f->workspace->errorText()->contains(QStringLiteral("需要重新加入")),
                     qPrintable(*f->workspace->errorText()));
            f->workspace->setShowError(false);
            f->queue().appendToQueue({f->plateOf(slices[1], 1)});
            f->settle();
        }

        QVERIFY(AsyncTest::waitFor(f->library(f->user).invalidate()));
        f->reopen();
        std::vector<std::pair<QUuid, int>> back;
        for (const QueueDraft::Row& row : f->queue().draft().rows)
            back.emplace_back(row.slice, row.plate);
        for (const QueueDraft::Row& row : rows)
            QVERIFY(std::find(back.begin(), back.end(), std::pair(row.slice, row.plate)) != back.end());
    }

    // Slices whose thumbnails fill a file's budget, more of them than the
    // plate cache holds, and a saved queue that goes from one slice to the
    // next row by row: the restore holds about what the queue and the cache
    // hold, never a reading of a whole slice per row.
    void interleavedSlicesRestoreWithinBounds() {
        const int plates = int(Converter::maximumPreviewsSize / Converter::maximumPreviewSize);
        const int count = int(SliceLibrary::plateCacheBytes / Converter::maximumPreviewsSize) + 1;
        const int rowsPerSlice = 8;
        const QString folder = f->root() + QStringLiteral("/in");
        QDir().mkpath(folder);
        QStringList paths;
        for (int index = 0; index < count; ++index)
            paths << ThreeMf::filledThumbnails(plates, QString::number(100 + index))
                         .write(folder + QStringLiteral("/满图-%1.gcode.3mf").arg(index));
        const QList<QUuid> slices = f->importToLibrary(paths);
        QCOMPARE(slices.size(), count);
        std::vector<QueueDraft::Row> rows;
        for (int number = 1; number <= rowsPerSlice; ++number) {
            for (const QUuid& slice : slices)
                rows.emplace_back(slice, number, 1);
        }
        writeDraft(Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
        // As at an opening: nothing of the slices is in memory yet.
        QVERIFY(AsyncTest::waitFor(f->library(f->user).invalidate()));

        const TestSupport::PeakMemory memory;
        QVERIFY(AsyncTest::waitFor(f->queue().restoreDraft(), 300000));
        QVERIFY2(memory.growth() < qint64(512) << 20, qPrintable(QString::number(memory.growth())));
        QCOMPARE(f->queue().draft().rows, rows);
        QVERIFY(!f->workspace->showError());
        for (const Plate& plate : f->queue().plates())
            QVERIFY(plate.preview);
    }

    void olderOptions_data() {
        QTest::addColumn<bool>("withPlan");
        QTest::addColumn<bool>("finalSwap");
        QTest::newRow("without a plan") << false << false;
        QTest::newRow("with a plan") << true << true;
    }

    void olderOptions() {
        QFETCH(bool, withPlan);
        QFETCH(bool, finalSwap);
        const QUuid slice = f->importToLibrary({f->makeSlice(QStringLiteral("甲.3mf"))}).front();
        const QUuid plan = QUuid::createUuid();
        QByteArray bytes =
            "{\"rows\":[" + rowJson(slice, 1, 2) +
            "],\"options\":{\"profile\":\"rzt01-mechanical\",\"finalSwap\":true,\"waitSeconds\":30}";
        if (withPlan)
            bytes +=
                ",\"planID\":\"" + Json::uuidText(plan).toLatin1() + "\",\"batch\":3,\"printer\":\"二号机\"";
        writeDraft(bytes + "}");
        QVERIFY(f->restore());
        const SwapOptions options = f->queue().options();
        QCOMPARE(options.skipHeadDetection, std::optional<bool>(true));
        QCOMPARE(options.finalSwap, finalSwap);
        QCOMPARE(options.profile, Profile::mechanical);
        QCOMPARE(options.waitSeconds, std::optional<int>(30));
        QCOMPARE(f->queue().planID().has_value(), withPlan);
        QCOMPARE(f->queue().batchIndex().has_value(), withPlan);
        QCOMPARE(f->queue().rowCount(), 1);
        QVERIFY(!f->workspace->showError());
    }

    void failingSaveAlertsAndTheNextChangeRetries() {
        QVERIFY(f->restore());
        const QString current = f->current();
        const QString aside = current + QStringLiteral(".aside");
        QVERIFY(QDir().rename(current, aside));
        f->queue().appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
        f->settle();
        QVERIFY(f->workspace->showError());
        // The step and the file, and why in words.
        QCOMPARE(*f->workspace->errorText(), "无法保存队列 " + f->draftFile() + "：文件或文件夹不存在。");
        QVERIFY(!QFileInfo::exists(current)); // never made here
        QCOMPARE(f->queue().rowCount(), 1);

        QVERIFY(QDir().rename(aside, current));
        f->workspace->setShowError(false);
        f->queue().setCopies(f->queue().plates()[0].id(), 2);
        f->settle();
        QVERIFY(!f->workspace->showError());
        QCOMPARE(f->savedDraft()->rows.at(0).copies, 3);
    }

    void changesBeforeTheRestoreAreNotWritten() {
        const QUuid slice = QUuid::createUuid();
        f->queue().appendToQueue({f->plateOf(slice, 1)});
        f->settle();
        QVERIFY(!QFile::exists(f->draftFile()));
        QVERIFY(f->restore());
        // The restore cleared that row; the cleared queue equals the start.
        f->settle();
        QVERIFY(!QFile::exists(f->draftFile()));
        f->queue().appendToQueue({f->plateOf(slice, 2)});
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 2, 1}}));
    }

    void platesOutsideTheLibraryAreLeftOut() {
        QVERIFY(f->restore());
        Plate stray;
        stray.source = QUrl::fromLocalFile(QStringLiteral("/tmp/elsewhere/a.3mf"));
        const QUuid slice = QUuid::createUuid();
        f->queue().appendToQueue({stray, f->plateOf(slice, 3)});
        QCOMPARE(f->queue().draft().rows, (std::vector<QueueDraft::Row>{{slice, 3, 1}}));
    }
};

QTEST_MAIN(PrintQueueDraftTest)
#include "tst_printqueuedraft.moc"
