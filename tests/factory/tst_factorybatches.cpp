/*
 * Drives the batch list and the acceptance form of the desk model without widgets, and compares
 * what the desk shows with what the book holds. Each test builds its own Desk over a temporary
 * folder and sends input through the setters. Where a save is involved, outcome() turns the
 * returned future into a string, so a refusal and a success are compared the same way. The book
 * stores A, B and C in that order while the list runs newest first, so batches->front() and
 * batchLines().back() are both batch A.
 */
#include "deskfixture.h"

#include <QSignalSpy>

using namespace DeskFixture;

namespace {

// Both texts are compared in full with the desk's messages, so a change of wording there has to be
// repeated here.
const QString incomplete = QStringLiteral("请逐项填写合格盘数，未完成填 0。");
const QString invalid = QStringLiteral("验收盘数无效或已登记。");

} // namespace

class FactoryBatchesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listShowsNewestFirst() {
        Desk f;
        const auto lines = f.desk.batchLines();
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0].record.name, QStringLiteral("C"));
        QCOMPARE(lines[1].record.name, QStringLiteral("B"));
        QCOMPARE(lines[2].record.name, QStringLiteral("A"));
    }

    void infoAndCostLines() {
        Desk f;
        const auto lines = f.desk.batchLines();
        // 800000000 s after 2001-01-01 UTC is 2026-05-09 06:13:20 UTC.
        QCOMPARE(lines[2].info, QStringLiteral("5/9/26 6:13 AM · A1-1 · 已导出"));
        QCOMPARE(lines[2].cost, std::optional<QString>(QStringLiteral("预计耗材 ¥1.50")));
        // B has neither plan nor printer, so its line names the manual queue instead. Without a
        // material cost the cost is absent, not zero.
        QVERIFY(lines[1].info.contains(QStringLiteral(" · 手动队列 · ")));
        QCOMPARE(lines[1].cost, std::nullopt);
    }

    void emptyBookHasNoLines() {
        Desk f(Ids(), ProductionBook(), true);
        QVERIFY(f.desk.batchLines().empty());
    }

    void buttonFollowsStateAndCounts_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QList<qint64>>("accepted"); // -1: no entry for the row
        QTest::addColumn<int>("action");
        using A = FactoryDeskModel::BatchAction;
        QTest::newRow("exported") << BatchState::exported << QList<qint64>{-1, -1} << int(A::Accept);
        QTest::newRow("machine finished")
            << BatchState::machineFinished << QList<qint64>{3, 2} << int(A::Accept);
        QTest::newRow("accepted in full") << BatchState::accepted << QList<qint64>{3, 2} << int(A::None);
        // 3 of 3 and 1 of 2 leave one plate short, which is enough to offer a retry.
        QTest::newRow("accepted one short") << BatchState::accepted << QList<qint64>{3, 1} << int(A::Retry);
        // A missing entry counts as nothing accepted, so the second row is two plates short.
        QTest::newRow("accepted row absent") << BatchState::accepted << QList<qint64>{3, -1} << int(A::Retry);
        // A surplus is no shortfall: 4 of 3 and 2 of 2 leave nothing to print again.
        QTest::newRow("accepted above copies") << BatchState::accepted << QList<qint64>{4, 2} << int(A::None);
    }
    void buttonFollowsStateAndCounts() {
        QFETCH(QString, state);
        QFETCH(QList<qint64>, accepted);
        QFETCH(int, action);
        Ids ids;
        ProductionBook initial = book(ids);
        BatchRecord& record = initial.batches->front(); // rows of 3 and 2 copies
        record.state = state;
        // A negative entry is skipped, so the row's key stays out of the map instead of being
        // stored as zero.
        for (int row = 0; row < accepted.size(); ++row) {
            if (accepted[row] >= 0)
                record.accepted[row] = accepted[row];
        }
        // The Desk writes the book while it is built, so the record has to be changed before this.
        // Passing the same ids keeps the library's slice matched to the rows.
        Desk f(ids, initial, true);
        QCOMPARE(int(f.desk.batchLines().back().action), action);
    }

    // B's slice id is a random one that the catalogue does not hold, so a general word stands in
    // for the name while plate and copies still come from the row. A's slice is found, and its
    // filename is shown without .gcode.3mf.
    void removedSliceIsNamedSlice() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchB);
        QCOMPARE(f.desk.acceptanceRows(), QStringList{QStringLiteral("切片 · 盘 2 · 计划 4 次")});
        f.desk.openAcceptance(f.ids.batchA);
        QCOMPARE(f.desk.acceptanceRows(), (QStringList{QStringLiteral("支架 · 盘 1 · 计划 3 次"),
                                                       QStringLiteral("支架 · 盘 1 · 计划 2 次")}));
    }

    void openingStartsWithEmptyFields() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.openAcceptance(f.ids.batchB);
        QVERIFY(f.desk.accepted().empty());
        f.desk.setAcceptedText(0, QStringLiteral("1"));
        // Opening the batch that is already open clears its counts as well.
        f.desk.openAcceptance(f.ids.batchB);
        QVERIFY(f.desk.accepted().empty());
        QCOMPARE(f.desk.batch()->id, f.ids.batchB);
    }

    // The page refuses what is no whole number; the book refuses what does
    // not fit the row.
    void acceptanceCounts_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty field") << "3"
                                     << "" << incomplete;
        QTest::newRow("leading space") << " 3"
                                       << "2" << incomplete;
        QTest::newRow("trailing space") << "3 "
                                        << "2" << incomplete;
        QTest::newRow("plus sign") << "3"
                                   << "+2"
                                   << "ok";
        QTest::newRow("zero") << "0"
                              << "0"
                              << "ok";
        // A negative number is still a whole number, so it passes the page's check and is refused
        // by the book, with the other message.
        QTest::newRow("minus one") << "-1"
                                   << "2" << invalid;
        QTest::newRow("above copies") << "4"
                                      << "2" << invalid;
    }
    void acceptanceCounts() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, first);
        f.desk.setAcceptedText(1, second);
        // A copy is needed here, because stored() returns a reference to the live book and would
        // be compared with itself.
        const ProductionBook before = f.stored();
        QCOMPARE(outcome(f.desk.confirmAcceptance()), message);
        QCOMPARE(f.desk.error(),
                 message == QStringLiteral("ok") ? std::nullopt : std::optional<QString>(message));
        if (message != QStringLiteral("ok")) {
            // Refused: the book stays, the form stays open with its texts.
            QCOMPARE(f.stored(), before);
            QCOMPARE(f.desk.batch()->id, f.ids.batchA);
            QCOMPARE(f.desk.acceptedText(0), first);
            QCOMPARE(f.desk.acceptedText(1), second);
            return;
        }
        const BatchRecord& stored = f.stored().batches->front();
        QCOMPARE(stored.state, BatchState::accepted);
        // The expected count follows from the text the desk still holds after closing the form:
        // "+2" stands for 2, and the other accepted input has 0 in this row.
        QCOMPARE(stored.accepted.at(1),
                 f.desk.acceptedText(1) == QStringLiteral("+2") ? qint64(2) : qint64(0));
        QCOMPARE(f.desk.batch(), std::nullopt);
    }

    // Each plate yields one A, so 3 + 2 accepted plates put 5 into stock. The plan wants 5 units
    // with two A each, 10 in all, so all 5 are reserved for it.
    void acceptedPlatesTurnIntoStockAndReservations() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setAcceptedText(1, QStringLiteral("2"));
        QCOMPARE(outcome(f.desk.confirmAcceptance()), QStringLiteral("ok"));
        // Stock of a printed part is kept under the product's id in upper case without braces,
        // then a slash and the part's code.
        const QString key = f.ids.product.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/A");
        QCOMPARE(f.stored().stock->at(key), qint64(5));
        QCOMPARE(f.plan().componentReserved->at(QStringLiteral("A")), qint64(5));
        QCOMPARE(f.desk.batchLines().back().action, FactoryDeskModel::BatchAction::None);
    }

    // With no rows there is no count to fill in, so confirming passes without any text being set.
    void batchWithoutRowsIsAcceptedAtOnce() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.batches->front().rows.clear();
        Desk f(ids, initial, true);
        f.desk.openAcceptance(ids.batchA);
        QCOMPARE(outcome(f.desk.confirmAcceptance()), QStringLiteral("ok"));
        QCOMPARE(f.stored().batches->front().state, BatchState::accepted);
    }

    void failedWriteKeepsTheForm() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setAcceptedText(1, QStringLiteral("2"));
        f.store.failWrites = true;
        QCOMPARE(outcome(f.desk.confirmAcceptance()), QStringLiteral("磁盘已满。"));
        QCOMPARE(f.desk.error(), std::optional<QString>(QStringLiteral("磁盘已满。")));
        QCOMPARE(f.desk.batch()->id, f.ids.batchA);
        QCOMPARE(f.desk.acceptedText(0), QStringLiteral("3"));
        // The book in memory must not run ahead of the disk: after the failed write the batch is
        // still exported.
        QCOMPARE(f.stored().batches->front().state, BatchState::exported);

        // The same form, unchanged, can be sent again.
        f.store.failWrites = false;
        QCOMPARE(outcome(f.desk.confirmAcceptance()), QStringLiteral("ok"));
        QCOMPARE(f.desk.error(), std::nullopt);
        QCOMPARE(f.desk.batch(), std::nullopt);
    }

    // The form may move on to B while A is being saved. The finished save must close the form only
    // if it still shows the batch that was saved.
    void successKeepsAnotherBatchsForm() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setAcceptedText(1, QStringLiteral("2"));
        const QFuture<void> saving = f.desk.confirmAcceptance();
        f.desk.openAcceptance(f.ids.batchB);
        f.desk.setAcceptedText(0, QStringLiteral("4"));
        QCOMPARE(outcome(saving), QStringLiteral("ok"));
        QCOMPARE(f.desk.batch()->id, f.ids.batchB);
        QCOMPARE(f.desk.acceptedText(0), QStringLiteral("4"));
    }

    // No events run between the two calls, so the first save is still pending when the second is
    // made.
    void secondPressWhileSavingIsRefused() {
        Desk f;
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setAcceptedText(1, QStringLiteral("2"));
        const QFuture<void> first = f.desk.confirmAcceptance();
        const QFuture<void> second = f.desk.confirmAcceptance();
        QCOMPARE(outcome(second), busy);
        QCOMPARE(outcome(first), QStringLiteral("ok"));
        // The later finish clears the earlier message.
        QCOMPARE(f.desk.error(), std::nullopt);
    }

    // C has 1 of 2 copies accepted, so one row remains. The record goes to the callback as stored,
    // and neither the form nor the message is touched.
    void retryHandsOverTheStoredRecord() {
        Desk f;
        f.desk.retry(f.ids.batchC);
        QCOMPARE(f.retried.size(), size_t(1));
        QCOMPARE(f.retried.front(), f.stored().batches->back());
        QCOMPARE(f.retried.front().remaining().size(), size_t(1));
        QCOMPARE(f.desk.batch(), std::nullopt);
        QCOMPARE(f.desk.error(), std::nullopt);
    }
};

// No widgets are used, so a core application is enough. It supplies the event loop that outcome()
// waits on.
QTEST_GUILESS_MAIN(FactoryBatchesTest)
#include "tst_factorybatches.moc"
