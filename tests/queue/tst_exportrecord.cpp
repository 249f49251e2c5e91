/*
 * Queues plates from small slices, exports them and follows the result to the places it lands in:
 * the destination file, the archive folder, the production book and the workspace's receipt. The
 * batch record's id ties them together, as it names the archived file and returns as the receipt's
 * id. Expected values come from the fixture's queue, so plates and options are set before exportTo
 * runs. The second test exports to a refused name and checks that none of those places was
 * touched.
 */
#include "app/workspace.h"
#include "data/batchrecord.h"
#include "data/productionstore.h"
#include "data/referencedate.h"
#include "exportfixture.h"
#include "queue/exportroad.h"
#include "support/asynctest.h"

#include <QtTest>

// A whole export with the real composer on small library slices: the file,
// its archived copy, the batch record as stored and the receipt.
class ExportRecordTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ExportFixture> fixture;

private Q_SLOTS:
    void init() { fixture = std::make_unique<ExportFixture>(); }
    void cleanup() { fixture.reset(); }

    void recordArchiveAndReceipt_data() {
        QTest::addColumn<QList<int>>("copies");
        QTest::addColumn<bool>("finalSwap");
        // A swap falls between consecutive copies and the final swap adds one: 2+1+4 makes 7
        // copies, hence 6 or 7 swaps, while a single copy needs 0.
        QTest::addColumn<int>("swaps");
        QTest::newRow("2+1+4, no final swap") << QList<int>{2, 1, 4} << false << 6;
        QTest::newRow("2+1+4, final swap") << QList<int>{2, 1, 4} << true << 7;
        QTest::newRow("one copy, no final swap") << QList<int>{1} << false << 0;
    }

    void recordArchiveAndReceipt() {
        QFETCH(QList<int>, copies);
        QFETCH(bool, finalSwap);
        QFETCH(int, swaps);
        const QUuid bracketSlice = QUuid::createUuid();
        const QUuid clipSlice = QUuid::createUuid();
        // Gives three plates, two of the bracket slice and then one of clip; a data row may
        // therefore list at most three copy counts.
        std::vector<Plate> available = fixture->slice(QStringLiteral("bracket.gcode.3mf"), 2, bracketSlice);
        available.push_back(fixture->slice(QStringLiteral("clip.gcode.3mf"), 1, clipSlice).front());
        for (qsizetype row = 0; row < copies.size(); ++row) {
            Plate plate = available[std::size_t(row)];
            plate.copies = copies[row];
            plate.queueID = QUuid::createUuid();
            fixture->queue.plates.push_back(plate);
        }
        fixture->queue.options.finalSwap = finalSwap;
        // Connected before the export, so that busy going on and off again counts as two signals.
        QSignalSpy busy(fixture->workspace.get(), &Workspace::busyChanged);

        QVERIFY(fixture->exportTo(QStringLiteral("连续 打印.gcode.3mf")));
        QVERIFY2(!fixture->workspace->showError(),
                 qPrintable(fixture->workspace->errorText().value_or(QString())));
        QCOMPARE(busy.size(), 2);
        const QString destination = fixture->answer->toLocalFile();
        QCOMPARE(fixture->workspace->latestExport(), fixture->answer);

        // The record, as the book on disk holds it.
        ProductionStore reader(fixture->root() + QStringLiteral("/Accounts"), true);
        // Read through a second store, so a book held only in the workspace's memory cannot
        // satisfy the checks.
        const QFuture<ProductionBook> stored = reader.read(QStringLiteral("ada"));
        QVERIFY(AsyncTest::waitFor(stored));
        // batches is optional and has to be checked before it is dereferenced.
        QVERIFY(AsyncTest::finished(stored).result().batches);
        QCOMPARE(AsyncTest::finished(stored).result().batches->size(), std::size_t(1));
        const BatchRecord record = AsyncTest::finished(stored).result().batches->front();
        std::vector<QueueDraft::Row> rows;
        // The slice is recognised by its id in the source path; any path without the bracket's id
        // counts as clip. For 2+1+4 this gives bracket rows of 2 and 1 copies, then a clip row of
        // 4.
        for (const Plate& plate : fixture->queue.plates)
            rows.emplace_back(plate.source.toLocalFile().contains(Json::uuidText(bracketSlice)) ? bracketSlice
                                                                                                : clipSlice,
                              plate.number, plate.copies);
        QCOMPARE(record.rows, rows);
        QCOMPARE(record.name, QStringLiteral("连续 打印.gcode.3mf"));
        QCOMPARE(record.state, BatchState::exported);
        QCOMPARE(record.archived, std::optional<bool>(true));
        QCOMPARE(record.options, std::optional<SwapOptions>(fixture->queue.options));
        QCOMPARE(record.created, ReferenceDate::fromDateTime(fixture->bench.now));
        QVERIFY(!record.plan && !record.index && !record.printer && !record.deviceID && !record.materialCost);
        QVERIFY(record.accepted.empty());

        // The archived copy is the exported file, byte for byte.
        const QByteArray exported = readBytes(destination);
        // 3MF files are ZIP archives, which begin with PK. The check also rules out two empty
        // results comparing equal below.
        QVERIFY(exported.startsWith("PK"));
        QCOMPARE(readBytes(fixture->archived(record.id)), exported);
        // Hidden entries are listed too, so a leftover work file would show up beside the archived
        // copy.
        QCOMPARE(QDir(fixture->current() + QStringLiteral("/outputs"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{Json::uuidText(record.id) + QStringLiteral(".3mf")});

        QVERIFY(fixture->workspace->showExportPrompt());
        const ExportReceipt receipt = *fixture->workspace->receipt();
        QCOMPARE(receipt.id, record.id);
        QCOMPARE(receipt.path, destination);
        QCOMPARE(receipt.profile, QStringLiteral("电控 RZT01"));
        QCOMPARE(receipt.swaps, swaps);
        // Guards the loop, which indexes the queue by the receipt's positions.
        QCOMPARE(receipt.items.size(), std::size_t(copies.size()));
        for (std::size_t position = 0; position < receipt.items.size(); ++position) {
            const Plate& plate = fixture->queue.plates[position];
            const ExportReceipt::Item& item = receipt.items[position];
            QCOMPARE(item.id, int(position) + 1);
            QCOMPARE(item.name, plate.filename());
            QCOMPARE(item.plate, plate.number);
            QCOMPARE(item.count, plate.copies);
            QCOMPARE(item.preview, plate.preview);
        }
        // Exporting alone sets neither time; openedAt is filled in when the receipt is opened.
        QVERIFY(!receipt.openedAt && !receipt.printedAt);
    }

    // The composer's own refusal of a destination that is no 3MF file.
    void gcodeDestinationRecordsNothing() {
        fixture->queue.plates = fixture->slice(QStringLiteral("bracket.gcode.3mf"), 1);
        // True although the export is refused: the outcome has to be read from the workspace's
        // error.
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode")));
        QVERIFY(fixture->workspace->showError());
        QVERIFY(!fixture->workspace->errorText().value_or(QString()).isEmpty());
        QVERIFY(fixture->batches().empty());
        QVERIFY(!fixture->workspace->receipt());
        QVERIFY(!fixture->workspace->latestExport());
        QVERIFY(!QFile::exists(fixture->answer->toLocalFile()));
        QVERIFY(!QDir(fixture->current() + QStringLiteral("/outputs")).exists());
    }
};

QTEST_MAIN(ExportRecordTest)
#include "tst_exportrecord.moc"
