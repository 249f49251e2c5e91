/*
 * Drives the plan editor's model, without its window, through saving and deleting against a real
 * production model. Saving holds the whole set-up: a test fills its book, calls open to load that
 * book and create the editor, then calls save and looks at the model's book. Between open and save
 * a test may change the book, which stands for work done elsewhere while the sheet is open. A
 * refused save has to leave an error and keep the form, so that the same editor can save again.
 */
#include "planfixtures.h"
#include "planning/plandetail.h"
#include "planning/planeditormodel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace PlanFixtures;

namespace {
// An editor whose save goes through the model as the planning page saves.
struct Saving {
    Production production;
    Product product = stand();
    ProductionBook book;
    // Declared last and so destroyed first: its save callback captures this object and uses the
    // production model above.
    std::unique_ptr<PlanEditorModel> editor;

    Saving() { book.products = {product}; }

    // The book must be filled before this call, since it is loaded here. Without a plan the editor
    // starts a new one, and the form is filled with a printer, its local ID, the confirmation and
    // two copies of key(1); a given plan brings its own values.
    void open(const std::optional<ProductionPlan>& plan = std::nullopt) {
        QVERIFY(production.load(book));
        editor = std::make_unique<PlanEditorModel>(
            production.model, plan, std::nullopt, std::vector<PlanPrinter>{},
            [this](const ProductionPlan& plan) {
                return PlanningQueries::savePlan(production.model, user, plan);
            });
        if (!plan) {
            editor->setManualPrinter(QStringLiteral("工位"));
            editor->setLocalID(QStringLiteral("SN-1"));
            editor->setConfirmed(true);
            editor->setCopies(key(1), QStringLiteral("2"));
        }
    }

    // Saves and waits for the outcome; whether the sheet would close.
    bool save() {
        // The spy has to listen before the save starts, or it could miss the signal.
        QSignalSpy saved(editor.get(), &PlanEditorModel::saved);
        if (!editor->save())
            return false;
        if (!QTest::qWaitFor([&] { return !editor->working(); }))
            return false;
        // That the work has ended does not tell how it ended, so success is read from the one
        // saved signal.
        return saved.count() == 1;
    }
};
} // namespace

// Saving a plan from the editor into the book.
class PlanSavingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesThePlanAndThePreset() {
        Saving f;
        f.open();
        f.editor->setCapacity(6);
        QVERIFY(f.save());
        const ProductionBook& book = f.production.model.book();
        QCOMPARE(book.plans.size(), size_t(1));
        QCOMPARE(book.plans.front().id, f.editor->planID());
        // The capacity typed for the plan is also kept as a preset of the machine, filed under the
        // local ID that open entered.
        QCOMPARE(book.machines->at(QStringLiteral("SN-1")).capacity, 6);
        QVERIFY(!f.editor->error());
    }

    void keepsChangesMadeWhileTheSheetWasOpen() {
        Saving f;
        f.open();
        // Stock is written after the editor was created. A save that put back the book as it was
        // at opening would lose these eight M3.
        QCOMPARE(f.production.change([](ProductionBook& book) {
            book.stock = CountMap{{QStringLiteral("M3"), 8}};
        }),
                 QStringLiteral("ok"));
        QVERIFY(f.save());
        QCOMPARE(f.production.model.book().stock->at(QStringLiteral("M3")), qint64(8));
        QCOMPARE(f.production.model.book().plans.size(), size_t(1));
    }

    void twoQuickClicksMakeOneChange() {
        Saving f;
        f.open();
        QSignalSpy books(&f.production.model, &ProductionModel::bookChanged);
        QVERIFY(f.editor->save());
        QVERIFY(f.editor->working());
        // The first save is still running, so the second is refused at once. The single
        // bookChanged below shows that nothing was queued up behind it.
        QVERIFY(!f.editor->save());
        QTRY_VERIFY(!f.editor->working());
        QCOMPARE(books.count(), 1);
        QVERIFY(!f.editor->error());
    }

    void aBusyModelKeepsTheForm() {
        Saving f;
        f.open();
        f.editor->setTarget(QStringLiteral("7"));
        // A change that alters nothing still puts the model in its saving state, and that state is
        // what the editor has to run into.
        QFuture<void> other = f.production.model.change(user, [](ProductionBook&) {});
        QVERIFY(f.production.model.saving());
        QVERIFY(!f.save());
        QCOMPARE(f.editor->error(),
                 std::optional<QString>(QStringLiteral("数据正在读取或保存，请稍后重试。")));
        // The refused save must not reset what was typed: the new target and the copies are still
        // there as text.
        QCOMPARE(f.editor->target(), QStringLiteral("7"));
        QCOMPARE(f.editor->copies().at(key(1)), QStringLiteral("2"));
        QVERIFY(AsyncTest::waitFor(other));
        QVERIFY(f.production.model.book().plans.empty());

        // Saving again later stores the same plan.
        const QUuid id = f.editor->planID();
        // The editor keeps its plan ID across attempts, so trying again stores that plan and not
        // one with a new ID.
        QVERIFY(f.save());
        QCOMPARE(f.production.model.book().plans.front().id, id);
    }

    void aRefusedReservationCanBeRetried() {
        Saving f;
        f.open();
        // The five units of C call for five M3, as the reservation at the end shows, and the book
        // has no M3 in stock yet.
        f.editor->setExternal(QStringLiteral("C"), QStringLiteral("5"));
        QVERIFY(!f.save());
        QCOMPARE(f.editor->error(), std::optional<QString>(QStringLiteral("库存不足或已被其他计划预留：M3")));
        QVERIFY(f.production.model.book().plans.empty());
        QCOMPARE(f.production.change([](ProductionBook& book) {
            book.stock = CountMap{{QStringLiteral("M3"), 5}};
        }),
                 QStringLiteral("ok"));
        // Nothing in the form is touched between the two attempts; only the stock has changed.
        QVERIFY(f.save());
        QCOMPARE(f.production.model.book().plans.front().reserved->at(QStringLiteral("M3")), qint64(5));
    }

    void neverReopensAFinishedPlan() {
        Saving f;
        ProductionPlan stored = plan(f.product, 100, QStringLiteral("工位"), {ProductionRun{key(1), 1}});
        stored.printerID = QStringLiteral("SN-1");
        f.book.plans = {stored};
        f.open(stored);
        // The plan is completed elsewhere while the sheet is open.
        QCOMPARE(f.production.change([](ProductionBook& book) { book.plans.front().finishedUnits = 1; }),
                 QStringLiteral("ok"));
        QVERIFY(!f.save());
        QCOMPARE(f.editor->error(), std::optional<QString>(QStringLiteral("计划已结束。")));
        // The count written while the sheet was open survives, so the editor's older copy of the
        // plan was not stored over it.
        QCOMPARE(f.production.model.book().plans.front().finishedUnits, std::optional<qint64>(1));
    }

    void deleteRemovesOnlyThePlan() {
        Saving f;
        ProductionPlan stored = plan(f.product, 100, QStringLiteral("工位"));
        // The plan holds one reserved M3, has a batch record and shares the book with a second
        // plan, a machine preset and stock, so that each of these could be harmed by the deletion.
        stored.reserved = CountMap{{QStringLiteral("M3"), 1}};
        BatchRecord record;
        record.plan = stored.id;
        f.book.plans = {stored, plan(f.product, 50, QStringLiteral("工位"))};
        f.book.batches = std::vector<BatchRecord>{record};
        f.book.machines = std::map<QString, MachinePreset>{{QStringLiteral("SN-1"), preset()}};
        f.book.stock = CountMap{{QStringLiteral("M3"), 1}};
        f.open(stored);
        QFuture<void> done = PlanningQueries::deletePlan(f.production.model, user, stored.id);
        QVERIFY(AsyncTest::waitFor(done));
        const ProductionBook& book = f.production.model.book();
        QCOMPARE(book.plans.size(), size_t(1));
        QVERIFY(book.plans.front().id != stored.id);
        // Compared with the book as it was loaded. The batch record stays although its plan is
        // gone, and the stock stays at one M3: ending the reservation adds nothing to it.
        QCOMPARE(book.batches, f.book.batches);
        QCOMPARE(book.machines, f.book.machines);
        QCOMPARE(book.stock, f.book.stock);
    }
};

QTEST_GUILESS_MAIN(PlanSavingTest)
#include "tst_plansaving.moc"
