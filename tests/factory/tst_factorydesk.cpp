/*
 * Checks the state that the desk model keeps across its tabs: the shown tab, the shared message,
 * the input texts and the choices. It also pins down when saving is possible, by comparing a desk
 * that was not started, one whose catalogue read is held back, and one fully loaded. A save needs
 * both the book and the catalogue, and start() brings the desk back to its first state.
 */
#include "deskfixture.h"

using namespace DeskFixture;

class FactoryDeskTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshDeskStartsOnTheBatches() {
        Desk f;
        QCOMPARE(f.desk.tab(), FactoryTab::batches);
        QCOMPARE(f.desk.error(), std::nullopt);
        QCOMPARE(f.desk.units(), QString());
        QCOMPARE(f.desk.batch(), std::nullopt);
    }

    // An unknown tab name is not refused when set; shownTab() falls back to the batches when it is
    // asked.
    void unknownTabShowsTheBatches() {
        Desk f;
        f.desk.setTab(QStringLiteral("别的"));
        QCOMPARE(f.desk.shownTab(), FactoryTab::batches);
        f.desk.setTab(FactoryTab::inventory);
        QCOMPARE(f.desk.shownTab(), FactoryTab::inventory);
    }

    // Before the book is loaded every saving button is refused by the model,
    // with input that the page itself accepts.
    void everyButtonWaitsForTheLoad() {
        // The book is written to the store but start() is not called, so the model has nothing
        // loaded.
        Desk f(false);
        QVERIFY(!f.production.ready());
        f.desk.setSelectedPlan(f.ids.plan);
        f.desk.setUnits(QStringLiteral("1"));
        f.desk.setActual(QStringLiteral("1"));
        QCOMPARE(outcome(f.desk.reserveArrivals()), busy);
        QCOMPARE(outcome(f.desk.confirmCompletion()), busy);
        f.desk.setSku(QStringLiteral("A-01"));
        f.desk.setBalance(QStringLiteral("1"));
        QCOMPARE(outcome(f.desk.saveStock()), busy);
        f.desk.setMaterial(QStringLiteral("PLA FF0000"));
        f.desk.setKg(QStringLiteral("80"));
        QCOMPARE(outcome(f.desk.savePrice()), busy);
        QCOMPARE(f.desk.error(), std::optional<QString>(busy));
        QVERIFY(f.desk.batchLines().empty()); // the empty book until loaded
    }

    // The book shows as soon as it is read, while the library is still
    // being read: the acceptance form opens, but the save waits.
    void acceptanceWaitsForTheLoad() {
        Desk f(false);
        // The promise has to be in place before start(), because the catalogue reader looks for it
        // at the moment it is called.
        f.heldCatalog = std::make_shared<QPromise<SliceCatalog>>();
        f.heldCatalog->start();
        const QFuture<void> loading = f.desk.start();
        QVERIFY(QTest::qWaitFor([&] { return f.desk.batchLines().size() == 3; }));
        QVERIFY(!f.production.ready());
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setAcceptedText(1, QStringLiteral("2"));
        QCOMPARE(outcome(f.desk.confirmAcceptance()), busy);
        QCOMPARE(f.desk.batch()->id, f.ids.batchA);

        // Finishing the promise lets the load complete. The form refused above is then sent again
        // with the counts it kept.
        f.heldCatalog->addResult(f.catalog);
        f.heldCatalog->finish();
        QCOMPARE(outcome(loading), QStringLiteral("ok"));
        QCOMPARE(outcome(f.desk.confirmAcceptance()), QStringLiteral("ok"));
    }

    void messageOutlivesTabsUntilASuccess() {
        Desk f;
        f.desk.setTab(FactoryTab::inventory);
        // A balance without a stock code is refused, which leaves a message to carry over to the
        // next tab.
        f.desk.setBalance(QStringLiteral("1"));
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("请检查库存编号、数量和单价。"));
        f.desk.setTab(FactoryTab::batches);
        QCOMPARE(f.desk.error(), std::optional<QString>(QStringLiteral("请检查库存编号、数量和单价。")));
        f.desk.setMaterial(QStringLiteral("PLA FF0000"));
        f.desk.setKg(QStringLiteral("90"));
        QCOMPARE(outcome(f.desk.savePrice()), QStringLiteral("ok"));
        QCOMPARE(f.desk.error(), std::nullopt);
    }

    void startingAgainResetsEverything() {
        Desk f;
        f.desk.setTab(FactoryTab::schedule);
        f.desk.openAcceptance(f.ids.batchA);
        f.desk.setAcceptedText(0, QStringLiteral("3"));
        f.desk.setScheduleMachine(QStringLiteral("A1-1"));
        f.desk.setSelectedPlan(f.ids.plan);
        f.desk.setUnits(QStringLiteral("1"));
        f.desk.setKg(QStringLiteral("2"));
        // The save has no stock code and fails on purpose, so that there is a message for the
        // second start() to clear.
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("请检查库存编号、数量和单价。"));
        QCOMPARE(outcome(f.desk.start()), QStringLiteral("ok"));
        QCOMPARE(f.desk.tab(), FactoryTab::batches);
        QCOMPARE(f.desk.error(), std::nullopt);
        QCOMPARE(f.desk.batch(), std::nullopt);
        QVERIFY(f.desk.accepted().empty());
        QCOMPARE(f.desk.scheduleMachine(), std::nullopt);
        QCOMPARE(f.desk.selectedPlan(), std::nullopt);
        QCOMPARE(f.desk.units(), QString());
        QCOMPARE(f.desk.kg(), QString());
    }
};

// The desk model runs without a window, so these tests need no display.
QTEST_GUILESS_MAIN(FactoryDeskTest)
#include "tst_factorydesk.moc"
