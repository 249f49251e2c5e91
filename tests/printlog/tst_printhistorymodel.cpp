/*
 * Drives the print log's model through a fixture and reads back its list, error line and empty
 * text. Receipts go in with f.record and a production book with f.writeBook; f.reload() then
 * carries both into the model. A receipt item that has no preview sends the reload to the book,
 * whose batch rows point to plates of library slices, and the pictures found there stay in memory.
 * A failed reload leaves the old list standing, and its error outlasts a later reload that
 * succeeds. Marking goes through the model to the store, and a mark that succeeds takes the error
 * away.
 */
#include "composer/durable.h"
#include "printlogfixture.h"

// Reloading, marking printed and the texts of the print log.
class PrintHistoryModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadingTextBeforeAndAfterTheFirstReload() {
        PrintLogFixture f;
        QVERIFY(f.model->loading());
        QCOMPARE(f.model->emptyText(), QStringLiteral("正在读取切片日志"));
        QSignalSpy loading(f.model.get(), &PrintHistoryModel::loadingChanged);
        f.reload();
        QVERIFY(!f.model->loading());
        // One change for the whole reload: loading goes from true to false and does not flicker on
        // the way.
        QCOMPARE(loading.size(), 1);
        QCOMPARE(f.model->emptyText(), QStringLiteral("最近 3 天没有打开记录"));
        QVERIFY(f.model->records().empty());
        QVERIFY(!f.model->error());
    }

    // Receipts complete in themselves cost one store call.
    void everyPreviewPresentReadsNoBook() {
        PrintLogFixture f;
        f.record(receipt(QStringLiteral("a.gcode.3mf"),
                         {item(1, 1, png()), item(2, 2, QByteArray("not a picture"))}));
        f.reload();
        // The second item's bytes are no picture, yet they count as a preview. Presence alone
        // decides whether the book is read, so an undecodable preview does not cost a book read.
        QCOMPARE(f.production.reads.load(), 0);
        QCOMPARE(f.model->records().size(), std::size_t(1));
        QCOMPARE(f.model->rowCount(), 1);
        // Present but undecodable data gives a null picture (the placeholder).
        QVERIFY(!f.model->preview(png()).isNull());
        QVERIFY(f.model->preview(QByteArray("not a picture")).isNull());
    }

    void previewsAreFilledFromTheBatchAndTheLibrary() {
        PrintLogFixture f;
        const QUuid slice = f.addSlice(QStringLiteral("齿轮.gcode.3mf"), 2);
        const QUuid gone = QUuid::createUuid();
        const QByteArray own = png(Qt::red);

        const ExportReceipt unbatched = receipt(QStringLiteral("old.gcode.3mf"), {item(1, 1)});
        const ExportReceipt tracked =
            receipt(QStringLiteral("new.gcode.3mf"), {item(1, 1),      // row 0: slice plate 1
                                                      item(2, 3),      // row 1 names plate 2
                                                      item(3, 1),      // row 2: a slice gone from the library
                                                      item(4, 1, own), // row 3: its own preview stays
                                                      item(5, 1)});    // no row at position 4
        // The second argument is the age of the opening in seconds before f.clock, so the tracked
        // receipt at 60 is newer than this one at 120 and comes first in the list.
        f.record(unbatched, 120);
        f.record(tracked, 60);
        ProductionBook book;
        // Rows belong to items by their place: row 0 to item 1, row 1 to item 2 and so on. Only
        // the tracked receipt's id has a batch here.
        book.batches = std::vector<BatchRecord>{
            batch(tracked.id, {{slice, 1, 1}, {slice, 2, 1}, {gone, 1, 1}, {slice, 1, 1}})};
        f.writeBook(book);
        // Taken after the last write, so that the reload is the one step that could still change
        // the stored file.
        const QByteArray before = f.historyFile();

        f.reload();

        QVERIFY(!f.model->error());
        // Both receipts lack previews, yet the book is read once for the whole reload and not once
        // per receipt.
        QCOMPARE(f.production.reads.load(), 1);
        const auto& records = f.model->records();
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0].id, tracked.id); // newest opening first
        const auto& items = records[0].items;
        QCOMPARE(items[0].preview, std::optional<QByteArray>(f.plateImage(slice, 1)));
        // Item 2 was made from source plate 3 while its row names plate 2. Place alone is not
        // enough: when the plates disagree the preview stays empty instead of showing another
        // plate's picture.
        QVERIFY(!items[1].preview);
        QVERIFY(!items[2].preview);
        QCOMPARE(items[3].preview, std::optional<QByteArray>(own));
        QVERIFY(!items[4].preview);
        // No batch in the book carries the older receipt's id, so there is nowhere to take its
        // picture from.
        QVERIFY(!records[1].items[0].preview);
        QVERIFY(!f.model->preview(*items[0].preview).isNull());
        // The filled previews live only in the model.
        QCOMPARE(f.historyFile(), before);
    }

    void theFirstBatchOfAnIdIsUsed() {
        PrintLogFixture f;
        const QUuid slice = f.addSlice(QStringLiteral("支架.gcode.3mf"), 2);
        const ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 2)});
        f.record(shown);
        ProductionBook book;
        // The first batch belongs to another id and is passed over. Of the two with the receipt's
        // id the earlier names plate 2, which agrees with item(1, 2). The later names plate 1, so
        // using it could not give the expected image.
        book.batches =
            std::vector<BatchRecord>{batch(QUuid::createUuid(), {{slice, 1, 1}}),
                                     batch(shown.id, {{slice, 2, 1}}), batch(shown.id, {{slice, 1, 1}})};
        f.writeBook(book);
        f.reload();
        QCOMPARE(f.model->records().front().items.front().preview,
                 std::optional<QByteArray>(f.plateImage(slice, 2)));
    }

    void aBookWithoutBatchesLeavesThePlaceholders() {
        PrintLogFixture f;
        f.record(receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)}));
        f.writeBook(ProductionBook());
        f.reload();
        // The missing preview makes the model read the book; that it then holds no batches is an
        // ordinary result and not an error.
        QCOMPARE(f.production.reads.load(), 1);
        QCOMPARE(f.model->records().size(), std::size_t(1));
        QVERIFY(!f.model->records().front().items.front().preview);
        QVERIFY(!f.model->error());
    }

    void failedReadsKeepTheRecords_data() {
        QTest::addColumn<bool>("breakLog");
        QTest::newRow("print log") << true;
        QTest::newRow("production book") << false;
    }

    void failedReadsKeepTheRecords() {
        QFETCH(bool, breakLog);
        PrintLogFixture f;
        f.record(receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)}));
        f.reload();
        // A copy, so that the comparison below is against the list as it was and not against
        // whatever the model holds by then.
        const auto shown = f.model->records();
        QCOMPARE(shown.size(), std::size_t(1));

        // This receipt would change the list if the reload went through. In the production book
        // case the log itself is readable, so a list without b.gcode.3mf shows that a failed book
        // read holds back the new receipts too.
        f.record(receipt(QStringLiteral("b.gcode.3mf"), {item(1, 1)}));
        if (breakLog)
            FileHelpers::writeAtomically(f.files.current() + QStringLiteral("/history.json"), "{broken");
        else
            f.production.failReads = true;
        // Made after the first reload, so it counts signals of the failing one alone.
        QSignalSpy records(f.model.get(), &PrintHistoryModel::recordsChanged);
        f.reload();

        QCOMPARE(f.model->records(), shown);
        QCOMPARE(records.size(), 0);
        QVERIFY(f.model->error());
        QVERIFY(!f.model->error()->isEmpty());
        if (!breakLog)
            QCOMPARE(*f.model->error(), QStringLiteral("生产数据无法读取。"));
        QVERIFY(!f.model->loading());

        // A later successful reload shows the list but keeps the error.
        f.production.failReads = false;
        if (breakLog)
            QFile::remove(f.files.current() + QStringLiteral("/history.json"));
        f.reload();
        QVERIFY(f.model->error());
    }

    void aFailedFirstReloadEndsLoading() {
        PrintLogFixture f;
        // Valid JSON of the wrong shape: the log is refused for its content and not just for
        // broken syntax.
        FileHelpers::writeAtomically(f.files.current() + QStringLiteral("/history.json"), "[1]");
        f.reload();
        QVERIFY(!f.model->loading());
        QVERIFY(f.model->error());
        // The empty text follows loading() and not the error, so it moves on from the reading text
        // even though nothing could be read.
        QCOMPARE(f.model->emptyText(), QStringLiteral("最近 3 天没有打开记录"));
    }

    void oneReloadAtATime() {
        PrintLogFixture f;
        const QFuture<void> first = f.model->reload();
        QVERIFY(f.model->reloading());
        // Called while the first reload still runs. Waiting for the second future must be enough:
        // when it ends the first has ended too and reloading() is false again.
        const QFuture<void> second = f.model->reload();
        QVERIFY(AsyncTest::waitFor(second));
        QVERIFY(first.isFinished());
        QVERIFY(!f.model->reloading());
    }

    void markPrintedShowsTheStoresAnswerAndClearsTheError() {
        PrintLogFixture f;
        const QUuid slice = f.addSlice(QStringLiteral("齿轮.gcode.3mf"), 1);
        const ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)});
        f.record(shown);
        ProductionBook book;
        book.batches = std::vector<BatchRecord>{batch(shown.id, {{slice, 1, 1}})};
        f.writeBook(book);
        f.reload();
        QVERIFY(f.model->records().front().items.front().preview);
        // Puts an error in place first, so that its absence after the mark means something.
        f.openFailure = QStringLiteral("无法打开成品，请在换盘设置中选择应用。");
        QVERIFY(AsyncTest::waitFor(f.model->open(f.model->records().front())));
        QVERIFY(f.model->error());

        // Moves the clock away from the opening time, so that printedAt can only match if it was
        // taken at the moment of marking.
        f.clock = f.clock.addSecs(30);
        QVERIFY(AsyncTest::waitFor(f.model->markPrinted(shown.id)));

        QVERIFY(!f.model->error());
        // Fetched after the mark, because the mark replaces the list and a reference taken earlier
        // could dangle.
        const ExportReceipt& marked = f.model->records().front();
        QCOMPARE(marked.printedAt, std::optional<double>(ReferenceDate::fromDateTime(f.clock)));
        // Exactly the stored list: the filled preview waits for the next reload.
        QVERIFY(!marked.items.front().preview);
        QCOMPARE(f.model->data(f.model->index(0), PrintHistoryModel::PrintedRole).toBool(), true);
    }

    // A mark renamed into place whose folder sync then failed is the mark
    // on the disk: the failure is told, and the list shows the mark.
    void anUnconfirmedMarkIsShown() {
        PrintLogFixture f;
        const ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1, png())});
        f.record(shown);
        f.reload();
        // The fault is global to the process and a failing QVERIFY returns at once. The guard
        // clears it on that path too, or later tests would inherit it.
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        // Only folder syncs fail, with EIO; 0 lets the other kinds through, so the new file itself
        // gets written and renamed.
        Durable::setFault([](Durable::Kind kind, int) { return kind == Durable::Kind::Folder ? EIO : 0; });
        QVERIFY(AsyncTest::waitFor(f.model->markPrinted(shown.id)));
        Durable::setFault({});
        // A reload may still be running when the mark's future ends; the error and the list are
        // read once it is over.
        QVERIFY(QTest::qWaitFor([&] { return !f.model->reloading(); }));
        QVERIFY(f.model->error());
        QVERIFY2(f.model->error()->contains(QStringLiteral("磁盘没有确认它已保存")),
                 qPrintable(*f.model->error()));
        QVERIFY(f.model->records().front().printedAt);
    }

    void markingAnExpiredReceiptKeepsTheList() {
        PrintLogFixture f;
        const ExportReceipt shown = receipt(QStringLiteral("a.gcode.3mf"), {item(1, 1, png())});
        // Opened 3600 seconds before the clock. Moving the clock on by the retention less 3600
        // makes the age exactly the retention, and at that limit the receipt already counts as
        // expired.
        f.record(shown, 3600);
        f.reload();
        const auto before = f.model->records();
        // Exactly three days after its opening it is gone from the log.
        f.clock = f.clock.addSecs(qint64(PrintHistoryStore::retention) - 3600);
        QVERIFY(AsyncTest::waitFor(f.model->markPrinted(shown.id)));
        QCOMPARE(f.model->error(), std::optional<QString>(QStringLiteral("这条打印记录已过期。")));
        // The expired receipt is still listed, because a refused mark does not touch the list.
        QCOMPARE(f.model->records(), before);
    }
};

QTEST_MAIN(PrintHistoryModelTest)
#include "tst_printhistorymodel.moc"
