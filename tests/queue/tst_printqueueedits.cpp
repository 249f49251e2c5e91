/*
 * Runs edits of a PrintQueue and checks what each leaves behind: the rows, the plan link, the
 * remembered export and the signals sent. Every test gets a fresh QueueFixture from init(), and
 * the data-driven ones repeat for each row of their _data() table. Tests about the link or the
 * export start from loadLinkedQueue(); the others build their own rows with appendToQueue() or a
 * load. Wherever plates are loaded, script() comes before the load is started and finishLoad()
 * after it, with the plates the load delivers. The last test needs no queue rows and checks only
 * how a drag is encoded and decoded.
 */
#include "queuefixture.h"

#include <QMimeData>
#include <QtTest>

#include <climits>

// The queue's edits: which release the plan link and forget the last export,
// the copies bounds, moves and drops, the totals and the estimate, and the
// drag payload.
class PrintQueueEditsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    // Set by loadLinkedQueue(). QtTest runs all tests on one object, so a test that skips that
    // helper must make its own slice, as those below do with a local of the same name.
    QUuid slice;
    const QUrl exported = QUrl::fromLocalFile(QStringLiteral("/tmp/out.gcode.3mf"));

    // Three plates of one slice, loaded from a plan (so the link is set),
    // and an export remembered.
    void loadLinkedQueue(qint64 secondCopies = 1) {
        f->script();
        slice = QUuid::createUuid();
        f->queue().handOver(
            QueueFixture::plan({QueueFixture::run(slice, 1, 2), QueueFixture::run(slice, 2, secondCopies),
                                QueueFixture::run(slice, 3, 1)}));
        f->finishLoad({f->plateOf(slice, 1), f->plateOf(slice, 2), f->plateOf(slice, 3)});
        // The queue must be idle before a test edits it, since a busy workspace refuses drops, as
        // refusedDrops() shows.
        QVERIFY(!f->workspace->busy());
        QCOMPARE(f->queue().rowCount(), 3);
        // Without a link at this point, a check that an edit released the plan would pass even if
        // the edit did nothing.
        QVERIFY(f->queue().planID());
        // Set after the load, so whatever loading does to the remembered export cannot affect the
        // test.
        f->workspace->setLatestExport(exported);
    }

    // A drop is accepted only with the queue's current drag session, so the session is read at the
    // time of the call and not stored.
    QList<QueueDrag> drag(const QString& plateID) const {
        return {QueueDrag{f->queue().dragSession(), plateID}};
    }

private Q_SLOTS:
    // Runs before each data row as well as each plain test, so no row sees the edits of the one
    // before.
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void editsDetachAndForget_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("detaches");
        QTest::addColumn<bool>("forgets");
        QTest::addColumn<int>("rows");
        QTest::newRow("append a new plate") << "append new" << true << true << 4;
        // Plates 1 and 3 are already queued, so the append adds nothing and counts as no edit.
        QTest::newRow("append a queued plate") << "append queued" << false << false << 3;
        QTest::newRow("copies +1") << "copies" << true << true << 3;
        QTest::newRow("copies of an unknown row") << "copies unknown" << false << false << 3;
        QTest::newRow("duplicate") << "duplicate" << true << true << 4;
        // Rows run from 0 to 2, so the index 3 used here is the first one past the end.
        QTest::newRow("duplicate outside the queue") << "duplicate outside" << false << false << 3;
        QTest::newRow("remove") << "remove" << true << true << 2;
        QTest::newRow("clear") << "clear" << true << true << 0;
        // Order is not part of the plan link: a move keeps the link but makes the remembered
        // export out of date.
        QTest::newRow("move down") << "move" << false << true << 3;
        QTest::newRow("move the first row up") << "move first up" << false << false << 3;
        QTest::newRow("drop onto another row") << "drop" << false << true << 3;
        // This drop is accepted, with dropRow() returning true, yet it changes nothing, unlike the
        // drops in refusedDrops().
        QTest::newRow("drop onto itself") << "drop itself" << false << false << 3;
        QTest::newRow("rename") << "rename" << false << false << 3;
        // The reverse of a move: the link goes, but the rows are the same, so the export stays.
        QTest::newRow("detach") << "detach" << true << false << 3;
    }

    void editsDetachAndForget() {
        QFETCH(QString, edit);
        QFETCH(bool, detaches);
        QFETCH(bool, forgets);
        QFETCH(int, rows);
        loadLinkedQueue();
        PrintQueue& queue = f->queue();
        QSignalSpy plates(&queue, &PrintQueue::platesChanged);
        const QStringList ids = f->rowIDs();
        // The new plate is passed twice in one call and must be added once: 3 + 1 = 4 rows.
        if (edit == "append new")
            queue.appendToQueue({f->plateOf(slice, 4), f->plateOf(slice, 4)});
        else if (edit == "append queued")
            queue.appendToQueue({f->plateOf(slice, 1), f->plateOf(slice, 3)});
        else if (edit == "copies")
            queue.setCopies(ids[1], 1);
        else if (edit == "copies unknown")
            queue.setCopies(QStringLiteral("nowhere#1"), 1);
        else if (edit == "duplicate")
            queue.duplicatePlate(2);
        else if (edit == "duplicate outside")
            queue.duplicatePlate(3);
        else if (edit == "remove")
            queue.removePlate(queue.plates()[0]);
        else if (edit == "clear")
            queue.clearQueue();
        else if (edit == "move")
            queue.move(0, 2);
        else if (edit == "move first up")
            queue.move(0, -1);
        else if (edit == "drop")
            QVERIFY(queue.dropRow(drag(ids[2]), ids[0]));
        else if (edit == "drop itself")
            QVERIFY(queue.dropRow(drag(ids[1]), ids[1]));
        else if (edit == "rename")
            queue.renameQueuedSlice(slice, QStringLiteral("新名"));
        else if (edit == "detach")
            queue.detachPlan();
        QCOMPARE(queue.rowCount(), rows);
        // Plan, batch index and printer make up one link, so they are released together or kept
        // together.
        QCOMPARE(!queue.planID(), detaches);
        QCOMPARE(!queue.batchIndex(), detaches);
        QCOMPARE(!queue.queuePrinter(), detaches);
        QCOMPARE(!f->workspace->latestExport(), forgets);
        QVERIFY(f->idsUnique());
        // Every change of the rows is announced to the pages.
        if (f->rowIDs() != ids || edit == "copies" || edit == "rename")
            QVERIFY(!plates.isEmpty());
    }

    void copiesStayWithinBounds_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("copies");
        QTest::newRow("99 + 1") << 99 << 1 << 99;
        QTest::newRow("1 - 1") << 1 << -1 << 1;
        QTest::newRow("5 + 3") << 5 << 3 << 8;
        // 5 + INT_MAX does not fit an int, so the limit of 99 has to hold without relying on a
        // plain int sum.
        QTest::newRow("huge rise") << 5 << INT_MAX << 99;
        QTest::newRow("huge fall") << 5 << INT_MIN << 1;
    }

    void copiesStayWithinBounds() {
        QFETCH(int, start);
        QFETCH(int, change);
        QFETCH(int, copies);
        loadLinkedQueue(start);
        PrintQueue& queue = f->queue();
        const QString id = queue.plates()[1].id();
        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        queue.setCopies(id, change);
        QCOMPARE(queue.plates()[1].copies, copies);
        // One signal is expected even for 99 + 1, where the stored number stays 99.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(queue.data(queue.index(1), PrintQueue::CopiesRole).toInt(), copies);
        QVERIFY(!queue.planID()); // stored even when held at the bound
    }

    void dropsMoveTheDraggedRow_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QString>("order");
        // The dragged row takes the target's index and the rows between close up: A leaves index
        // 0, BCDE remain, and A goes in at index 3, giving BCDAE.
        QTest::newRow("1 onto 4") << 0 << 3 << "BCDAE";
        QTest::newRow("4 onto 2") << 3 << 1 << "ADBCE";
        // Dragging upwards pushes the target down: E takes index 0 and A to D each move one place
        // on.
        QTest::newRow("5 onto 1") << 4 << 0 << "EABCD";
        QTest::newRow("onto itself") << 2 << 2 << "ABCDE";
    }

    void dropsMoveTheDraggedRow() {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QString, order);
        PrintQueue& queue = f->queue();
        const QUuid slice = QUuid::createUuid();
        std::vector<Plate> plates;
        for (int number = 1; number <= 5; ++number)
            plates.push_back(f->plateOf(slice, number));
        queue.appendToQueue(plates);
        const QStringList ids = f->rowIDs();
        QVERIFY(queue.dropRow(drag(ids[from]), ids[onto]));
        QString result;
        for (const Plate& plate : queue.plates())
            result += QChar(u'A' + plate.number - 1);
        // Plate numbers 1 to 5 were turned into A to E, so the string shows the final order of the
        // rows.
        QCOMPARE(result, order);
    }

    void refusedDrops_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("another session") << "session";
        QTest::newRow("unknown dragged row") << "unknown source";
        QTest::newRow("unknown target row") << "unknown target";
        QTest::newRow("nothing dropped") << "empty";
        QTest::newRow("while busy") << "busy";
    }

    void refusedDrops() {
        QFETCH(QString, situation);
        loadLinkedQueue();
        PrintQueue& queue = f->queue();
        const QStringList ids = f->rowIDs();
        QList<QueueDrag> items = drag(ids[0]);
        QString onto = ids[2];
        // Each case spoils one thing and leaves the rest valid, so the refusal can only come from
        // that one condition.
        if (situation == "session")
            items = {QueueDrag{QUuid::createUuid(), ids[0]}};
        else if (situation == "unknown source")
            items = drag(QStringLiteral("elsewhere#1"));
        else if (situation == "unknown target")
            onto = QStringLiteral("elsewhere#1");
        else if (situation == "empty")
            items.clear();
        else if (situation == "busy")
            f->workspace->setBusy(true);
        QVERIFY(!queue.dropRow(items, onto));
        QCOMPARE(f->rowIDs(), ids);
        QCOMPARE(f->workspace->latestExport(), std::optional<QUrl>(exported));
        QVERIFY(queue.planID());
    }

    void movesAtTheEndsChangeNothing() {
        loadLinkedQueue();
        PrintQueue& queue = f->queue();
        const QStringList ids = f->rowIDs();
        // The second argument is an offset. The first two calls would leave rows 0 to 2, and the
        // third has offset 0. The last two start outside the queue and must be ignored although
        // their targets, -1 + 1 = 0 and 3 - 1 = 2, are real rows.
        queue.move(0, -1);
        queue.move(2, 1);
        queue.move(1, 0);
        queue.move(-1, 1);
        queue.move(3, -1);
        QCOMPARE(f->rowIDs(), ids);
        QVERIFY(f->workspace->latestExport());
        // A valid move for contrast: row 2 goes to 2 - 2 = 0 and the other two shift down, which
        // forgets the export but keeps the link.
        queue.move(2, -2);
        QCOMPARE(f->rowIDs(), (QStringList{ids[2], ids[0], ids[1]}));
        QVERIFY(!f->workspace->latestExport());
        QVERIFY(queue.planID());
    }

    void duplicateRemoveAndCount() {
        PrintQueue& queue = f->queue();
        const QUuid slice = QUuid::createUuid();
        queue.appendToQueue({f->plateOf(slice, 1), f->plateOf(slice, 2)});
        // The library add records where its plates came from.
        queue.setCopies(queue.plates()[0].id(), 4);
        // An appended plate starts with 1 copy, and setCopies() adds to it: 1 + 4 = 5.
        QCOMPARE(queue.plates()[0].copies, 5);
        f->script();
        SavedSlice entry;
        entry.id = slice;
        queue.addLibrarySlice(entry);
        // The load delivers the two plates already queued, so it adds no rows but still records
        // the slice's plates, which libraryPlateIDs() returns below.
        f->finishLoad({f->plateOf(slice, 1), f->plateOf(slice, 2)});
        QCOMPARE(queue.rowCount(), 2); // nothing new
        // Rows are counted, not copies: the first plate has 5 copies and still counts once.
        QCOMPARE(queue.queuedCount(slice), 2);
        queue.duplicatePlate(0);
        QCOMPARE(queue.rowCount(), 3);
        // The duplicate sits directly below its original and starts at 1 copy instead of taking
        // over the 5.
        QCOMPARE(queue.plates()[1].copies, 1);
        QCOMPARE(queue.plates()[1].sourceID(), queue.plates()[0].sourceID());
        // Both rows share one source ID, so the duplicate needs a queue ID of its own to keep row
        // IDs unique.
        QVERIFY(queue.plates()[1].queueID);
        QCOMPARE(queue.queuedCount(slice), 3);
        QVERIFY(f->idsUnique());
        // The first call removes the duplicate, which moves plate 2 up to index 1 for the second
        // call to remove.
        queue.removePlate(queue.plates()[1]);
        queue.removePlate(queue.plates()[1]);
        QCOMPARE(queue.rowCount(), 1);
        QCOMPARE(queue.queuedCount(slice), 1);
        // Removing keeps the slice's entry; only clearing forgets it.
        QCOMPARE(queue.libraryPlateIDs().at(slice).size(), std::size_t(2));
        queue.clearQueue();
        QVERIFY(queue.libraryPlateIDs().empty());
        QCOMPARE(queue.queuedCount(slice), 0);
    }

    void totalsAndTiming_data() {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<std::optional<int>>("wait");
        QTest::addColumn<qint64>("gap");
        QTest::newRow("plan 20 + wait 5") << true << std::optional<int>(5) << qint64(25);
        QTest::newRow("no plan, no wait") << false << std::optional<int>() << qint64(0);
        QTest::newRow("no plan, wait 5") << false << std::optional<int>(5) << qint64(5);
    }

    void totalsAndTiming() {
        QFETCH(bool, linked);
        QFETCH(std::optional<int>, wait);
        QFETCH(qint64, gap);
        PrintQueue& queue = f->queue();
        // An empty queue gives an empty list of batches, which is not the same as an optional
        // without a value.
        QCOMPARE(queue.queueTiming().batches,
                 std::optional<QList<PrintTimeline::Batch>>(QList<PrintTimeline::Batch>{}));
        QCOMPARE(queue.totalGrams(), 0.0);
        const QUuid slice = QUuid::createUuid();
        if (linked) {
            // The plan's preset has 20 change seconds.
            ProductionPlan plan =
                QueueFixture::plan({QueueFixture::run(slice, 1, 3), QueueFixture::run(slice, 2, 2)});
            QVERIFY(f->addPlan(plan));
            f->script();
            queue.loadProduction(plan);
            f->finishLoad({f->plateOf(slice, 1, 600, 12.5), f->plateOf(slice, 2, 300, 4)});
        } else {
            // Appended plates have 1 copy each, so these calls raise them to 3 and 2, the same as
            // the plan's runs, and both branches share the totals below.
            queue.appendToQueue({f->plateOf(slice, 1, 600, 12.5), f->plateOf(slice, 2, 300, 4)});
            queue.setCopies(queue.plates()[0].id(), 2);
            queue.setCopies(queue.plates()[1].id(), 1);
        }
        // The options are read, changed and written back whole, so the other settings keep their
        // values.
        SwapOptions options = queue.options();
        options.waitSeconds = wait;
        queue.setOptions(options);
        QCOMPARE(queue.totalPlates(), 5);
        // Grams are weighted by copies: 3 × 12.5 + 2 × 4 = 45.5.
        QCOMPARE(queue.totalGrams(), 45.5);
        const PrintTimeline timing = queue.queueTiming();
        QCOMPARE(timing.gap, gap);
        QCOMPARE(timing.batches,
                 std::optional<QList<PrintTimeline::Batch>>(QList<PrintTimeline::Batch>{{5, 1}}));
        QVERIFY(timing.run(queue.plates()[0].id()));
    }

    void renameKeepsIdsAndLink() {
        loadLinkedQueue();
        PrintQueue& queue = f->queue();
        const QStringList ids = f->rowIDs();
        const QueueDraft before = queue.draft();
        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        queue.renameQueuedSlice(slice, QStringLiteral("新名字"));
        // One signal for each of the slice's three rows.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(queue.plates()[2].filename(), QStringLiteral("新名字"));
        QCOMPARE(queue.data(queue.index(0), Qt::DisplayRole).toString(), QStringLiteral("新名字"));
        QCOMPARE(f->rowIDs(), ids);
        // The draft does not depend on the name, so a rename leaves it equal.
        QCOMPARE(queue.draft(), before);
        // No row belongs to this slice, so the signal count must stay at 3.
        queue.renameQueuedSlice(QUuid::createUuid(), QStringLiteral("别的"));
        QCOMPARE(changed.size(), 3);
    }

    void dragPayload_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const QByteArray session = "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
        QTest::newRow("both keys") << QByteArray("{\"session\":\"" + session + "\",\"plateID\":\"/a.3mf#1\"}")
                                   << true;
        QTest::newRow("other order, lower case")
            << QByteArray("{\"plateID\":\"X\",\"session\":\"" + session.toLower() + "\"}") << true;
        QTest::newRow("no session") << QByteArray("{\"plateID\":\"X\"}") << false;
        QTest::newRow("no plate") << QByteArray("{\"session\":\"" + session + "\"}") << false;
        QTest::newRow("session not a UUID") << QByteArray("{\"session\":\"abc\",\"plateID\":\"X\"}") << false;
        // A number is not converted to text; the plate ID must be a JSON string.
        QTest::newRow("plate a number")
            << QByteArray("{\"session\":\"" + session + "\",\"plateID\":1}") << false;
        QTest::newRow("not JSON") << QByteArray("session") << false;
        // Valid JSON, but not an object, so there are no keys to read.
        QTest::newRow("an array") << QByteArray("[]") << false;
    }

    void dragPayload() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QMimeData mime;
        mime.setData(QueueDrag::mimeType(), json);
        const std::optional<QueueDrag> item = QueueDrag::from(mime);
        QCOMPARE(item.has_value(), valid);
        if (item) {
            QCOMPARE(QueueDrag::decode(item->encoded()), item);
            // QUuid writes lower case by default, while the payload must carry upper case
            // whichever case came in.
            QVERIFY(item->encoded().contains("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"));
        }
        QVERIFY(QueueDrag::mimeType().endsWith(QStringLiteral(".queue-row")));
        // Even a valid payload is ignored under another MIME type, so the type is checked as well
        // as the content.
        QMimeData other;
        other.setData(QStringLiteral("application/json"), json);
        QVERIFY(!QueueDrag::from(other));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here as well.
QTEST_MAIN(PrintQueueEditsTest)
#include "tst_printqueueedits.moc"
