/*
 * Checks the plan editor's model without any window: how it fills itself from a plan or a blank
 * start, how its fields affect each other, and what plan submit builds. An Editor stages a book,
 * open loads it and creates the model, and the test then sets texts as the operator would and
 * reads back state, error or plan. Counts stay as typed text in the model and are read as numbers
 * only when a report, a suggestion or a plan needs them. After open the staged book is no longer
 * connected; later changes must go through production.change.
 */
#include "data/rackgrouping.h"
#include "planfixtures.h"
#include "planning/planeditormodel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace PlanFixtures;

namespace {
// The two printers share a model and differ in name and id, so a match by model alone would not
// tell them apart.
const PlanPrinter firstA1{QStringLiteral("一号"), QStringLiteral("A1"), QStringLiteral("DEV-1")};
const PlanPrinter secondA1{QStringLiteral("二号"), QStringLiteral("A1"), QStringLiteral("DEV-2")};

// Bundles what a model needs to live. The model comes last and so is destroyed first, as it is
// built on production and its save callback writes to saved. That callback holds this, so an
// Editor must not be moved once it is open.
struct Editor {
    Production production;
    Product product = stand();
    // Staging only: open loads it into production. A test that edits it afterwards sees no effect
    // until it hands the change to production.change.
    ProductionBook book;
    std::vector<ProductionPlan> saved;
    std::unique_ptr<PlanEditorModel> model;

    Editor() { book.products = {product}; }

    void open(const std::optional<ProductionPlan>& plan = std::nullopt,
              std::vector<PlanPrinter> printers = {},
              const std::optional<QUuid>& preselected = std::nullopt) {
        // Loading comes first because the model picks its starting product and looks up presets
        // from the loaded book.
        QVERIFY(production.load(book));
        model = std::make_unique<PlanEditorModel>(production.model, plan, preselected, std::move(printers),
                                                  [this](const ProductionPlan& plan) {
                                                      // Keeps the plan it is given and reports success at
                                                      // once, so no event loop is needed for a save.
                                                      saved.push_back(plan);
                                                      return QtFuture::makeReadyFuture();
                                                  });
    }

    // A form that passes every check: a typed printer with its device number.
    void fillValid() {
        model->setManualPrinter(QStringLiteral("工位"));
        model->setLocalID(QStringLiteral("SN-9"));
        // Last on purpose: a change of printer or device number can withdraw the confirmation, so
        // confirming earlier would be undone by the calls above.
        model->setConfirmed(true);
    }

    ProductionPlan storedPlan() const {
        // The half second in the date shows whether a plan passes through the form without being
        // rounded to the minute or second.
        ProductionPlan out = plan(product, 1234.5, QStringLiteral("一号"), {ProductionRun{key(1), 3}});
        out.printerModel = QStringLiteral("A1");
        out.printerID = QStringLiteral("DEV-1");
        // Written out as the plan's own preset, so that setup() can tell whether it came from the
        // plan or from the book's presets.
        out.machine = MachinePreset{Profile::mechanical, 4, true, 5, 30};
        return out;
    }
};
} // namespace

// The plan editor's form: how it is filled, how its fields react to the
// operator, and the plan it builds.
class PlanEditorModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newPlanStartsWithTheFirstProduct() {
        Editor f;
        Product other = stand();
        // Products are told apart by id, so the second stand() needs a fresh one; the name alone
        // would not separate them.
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("底座");
        f.book.products.push_back(other);
        f.open();
        QCOMPARE(f.model->productID(), std::optional<QUuid>(f.product.id));
        QCOMPARE(f.model->target(), QStringLiteral("1"));
        QVERIFY(!f.model->chosenPrinter());
        QCOMPARE(f.model->setup(), PlanEditorModel::defaultSetup());
        QVERIFY(!f.model->confirmed());
        QVERIFY(f.model->copies().empty());

        Editor g;
        g.book.products.push_back(other);
        // The preselected id wins over the order of the list: the other product comes second and
        // is still chosen.
        g.open(std::nullopt, {}, other.id);
        QCOMPARE(g.model->productID(), std::optional<QUuid>(other.id));

        Editor empty;
        empty.book.products.clear();
        empty.open();
        QVERIFY(!empty.model->productID());
        // The target text starts as 1, which is valid, so the refusal here comes from the missing
        // product, which shares its message with a bad target.
        QVERIFY(!empty.model->submit());
        QCOMPARE(empty.model->error(),
                 std::optional<QString>(QStringLiteral("请选择产品并填写 1–10,000 件目标数量。")));
    }

    void editedPlanKeepsItsPresetConfirmed() {
        Editor f;
        // Both printers have a preset in the book, and the one for DEV-1 competes with the preset
        // that the plan itself carries.
        f.book.machines = std::map<QString, MachinePreset>{{QStringLiteral("DEV-1"), preset(7)},
                                                           {QStringLiteral("DEV-2"), preset(3)}};
        const ProductionPlan stored = f.storedPlan();
        f.open(stored, {firstA1, secondA1});
        QCOMPARE(f.model->chosenPrinter(), std::optional<PlanPrinter>(firstA1));
        QVERIFY(!f.model->chosenPrinterUnlisted());
        QVERIFY(!f.model->showsDeviceField());
        // On opening, the plan's own preset is used and counts as confirmed, not the one the book
        // has for DEV-1.
        QCOMPARE(f.model->setup(), *stored.machine);
        QVERIFY(f.model->confirmed());
        QCOMPARE(f.model->date(), stored.date);
        QCOMPARE(f.model->copies().at(key(1)), QStringLiteral("3"));

        // Another printer and back: now the stored presets count.
        f.model->choosePrinter(secondA1);
        // Choosing a printer looks its id up in the book. Going back therefore gives preset 7, and
        // the plan's own preset from the opening does not return.
        QCOMPARE(f.model->setup(), preset(3));
        f.model->choosePrinter(firstA1);
        QCOMPARE(f.model->setup(), preset(7));
        QVERIFY(f.model->confirmed());
    }

    void unmonitoredPrinterIsKept() {
        Editor f;
        const ProductionPlan stored = f.storedPlan();
        // The plan's printer is missing from the offered list, as if it were no longer monitored.
        f.open(stored, {secondA1});
        // The kept entry has no id. The plan's id moves into the device field instead, from where
        // machineID and the built plan take it.
        const PlanPrinter expected{QStringLiteral("一号"), QStringLiteral("A1"), std::nullopt};
        QCOMPARE(f.model->chosenPrinter(), std::optional<PlanPrinter>(expected));
        QVERIFY(f.model->chosenPrinterUnlisted());
        QVERIFY(f.model->showsDeviceField());
        QCOMPARE(f.model->localID(), QStringLiteral("DEV-1"));
        QCOMPARE(f.model->machineID(), QStringLiteral("DEV-1"));
        // Passes without any input, because the device number and the confirmed preset both came
        // from the plan.
        const std::optional<ProductionPlan> built = f.model->submit();
        QVERIFY(built);
        QCOMPARE(built->printer, stored.printer);
        QCOMPARE(built->printerID, stored.printerID);
        QCOMPARE(built->printerModel, stored.printerModel);
        QCOMPARE(built->date, stored.date); // saved unchanged, seconds and all
    }

    void printerListThatArrivesLateStillMatches() {
        Editor f;
        f.book.machines = std::map<QString, MachinePreset>{{QStringLiteral("DEV-1"), preset(7)}};
        const ProductionPlan stored = f.storedPlan();
        // Opened before any printer is known, so the plan's printer first counts as unlisted.
        f.open(stored, {});
        QVERIFY(f.model->chosenPrinterUnlisted());
        // The match goes by the plan's id, not by position: the right printer is second in this
        // list.
        f.model->setPrinters({secondA1, firstA1});
        QCOMPARE(f.model->chosenPrinter(), std::optional<PlanPrinter>(firstA1));
        // Counts as filling the form: nothing the form holds is reset.
        QCOMPARE(f.model->localID(), QStringLiteral("DEV-1"));
        // A choice by the operator would have emptied the device field and loaded preset 7 from
        // the book. The late match must do neither, or merely opening a plan could change it.
        QCOMPARE(f.model->setup(), *stored.machine);
        QVERIFY(f.model->confirmed());
        // Only the first list that holds printers does this.
        f.model->setPrinters({secondA1});
        QCOMPARE(f.model->chosenPrinter(), std::optional<PlanPrinter>(firstA1));
        QVERIFY(f.model->chosenPrinterUnlisted());

        Editor touched;
        touched.open(touched.storedPlan(), {});
        // Once the operator has decided for no listed printer, a list that arrives later must not
        // overrule that.
        touched.model->choosePrinter(std::nullopt);
        touched.model->setPrinters({firstA1});
        QVERIFY(!touched.model->chosenPrinter());
    }

    void refreshedPrintersChangeNothingElse() {
        Editor f;
        f.book.machines = std::map<QString, MachinePreset>{{QStringLiteral("SN-1"), preset(9)}};
        f.open(std::nullopt, {firstA1});
        f.model->setManualPrinter(QStringLiteral("工位"));
        // The book has preset 9 under this identifier. The capacity is set afterwards, so a fresh
        // lookup during a refresh would overwrite the 12 and be noticed.
        f.model->setLocalID(QStringLiteral("SN-1"));
        f.model->setCapacity(12);
        f.model->setPrinters({firstA1, secondA1});
        // An empty list counts as a refresh too and must not clear the form.
        f.model->setPrinters({});
        QCOMPARE(f.model->localID(), QStringLiteral("SN-1"));
        QCOMPARE(f.model->setup().capacity, 12);
        QVERIFY(!f.model->chosenPrinter());
    }

    void reservationsComeFromComponentReserved() {
        Editor f;
        ProductionPlan stored = f.storedPlan();
        // The two maps disagree about C, 1 against 2, and only the second has A. The form must
        // show 4 and 2, which only componentReserved can give.
        stored.externalReady = CountMap{{QStringLiteral("C"), 1}};
        stored.componentReserved = CountMap{{QStringLiteral("A"), 4}, {QStringLiteral("C"), 2}};
        f.open(stored, {firstA1});
        QCOMPARE(f.model->external(),
                 (std::map<QString, QString>{{QStringLiteral("A"), QStringLiteral("4")},
                                             {QStringLiteral("C"), QStringLiteral("2")}}));
    }

    void choosingAPrinterLoadsItsPreset() {
        Editor f;
        f.book.machines = std::map<QString, MachinePreset>{{QStringLiteral("DEV-1"), preset(7)}};
        f.open(std::nullopt, {firstA1});
        // Typed first to show that choosing a listed printer empties the field, as the printer
        // brings its own id.
        f.model->setLocalID(QStringLiteral("typed"));
        f.model->choosePrinter(firstA1);
        QCOMPARE(f.model->localID(), QString());
        QCOMPARE(f.model->machineID(), QStringLiteral("DEV-1"));
        QCOMPARE(f.model->setup(), preset(7));
        QVERIFY(f.model->confirmed());

        // A typed identifier without a stored preset: the set-up carries over,
        // unconfirmed.
        f.model->choosePrinter(std::nullopt);
        QVERIFY(!f.model->confirmed());
        QCOMPARE(f.model->setup(), preset(7));
        // Confirmed by hand so that the next line can show a new identifier taking it back.
        f.model->setConfirmed(true);
        f.model->setLocalID(QStringLiteral("N"));
        QVERIFY(!f.model->confirmed());
        QCOMPARE(f.model->setup(), preset(7));

        // The name stands for the machine while no identifier is typed.
        f.book.machines->emplace(QStringLiteral("工位"), preset(5));
        // Emptied first, because a typed identifier would take precedence over the printer's name.
        f.model->setLocalID(QString());
        QVERIFY(f.production.change([&](ProductionBook& book) { book.machines = f.book.machines; }) ==
                QStringLiteral("ok"));
        // The preset is looked up when the name is set, so it has to be in the loaded book by now.
        // The spaces around the name are trimmed before the lookup.
        f.model->setManualPrinter(QStringLiteral(" 工位 "));
        QCOMPARE(f.model->machineID(), QStringLiteral("工位"));
        QCOMPARE(f.model->setup(), preset(5));
        QVERIFY(f.model->confirmed());
    }

    void anotherProductEmptiesTheCounts() {
        Editor f;
        // Apart from id and name it is the same fixture product, so the counts must go because the
        // product changed, not because their codes became unknown.
        Product other = stand();
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("底座");
        f.book.products.push_back(other);
        f.open();
        f.model->setCopies(key(1), QStringLiteral("2"));
        f.model->setExternal(QStringLiteral("C"), QStringLiteral("1"));
        // Refused since no printer is given; this provides the error that the switch of product
        // has to clear.
        QVERIFY(!f.model->submit());
        QVERIFY(f.model->error());
        f.model->setProductID(f.product.id); // the same product: nothing happens
        QVERIFY(!f.model->copies().empty());
        f.model->setProductID(other.id);
        QVERIFY(f.model->copies().empty());
        QVERIFY(f.model->external().empty());
        QVERIFY(!f.model->error());
    }

    void submitChecksInOrder_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("reserved");
        QTest::addColumn<QString>("message");
        // An empty message stands for a plan that is accepted.
        const QString ok;
        // Most rows also break checks that come later, so the message shows which check ran first.
        // The order is target, device number, confirmation, printer name, copies, reservations.
        // This row fails nearly all of them and must still report the target.
        QTest::newRow("target 0") << "0"
                                  << "工位"
                                  << "SN" << false << "x"
                                  << "x"
                                  << "请选择产品并填写 1–10,000 件目标数量。";
        // One past the upper limit of 10,000; everything after it is valid.
        QTest::newRow("target 10001") << "10001"
                                      << "工位"
                                      << "SN" << true << "1"
                                      << "1"
                                      << "请选择产品并填写 1–10,000 件目标数量。";
        QTest::newRow("target 12a") << "12a"
                                    << "工位"
                                    << "SN" << true << "1"
                                    << "1"
                                    << "请选择产品并填写 1–10,000 件目标数量。";
        QTest::newRow("target empty") << ""
                                      << "工位"
                                      << "SN" << true << "1"
                                      << "1"
                                      << "请选择产品并填写 1–10,000 件目标数量。";
        // Spaces around the target are accepted, and so is a leading plus in the next row. Both
        // get as far as the device check, which proves that the target was read as 25.
        QTest::newRow("no device") << " 25 "
                                   << "工位"
                                   << "" << false << "x"
                                   << "x"
                                   << "请填写设备编号，以便区分同名机器。";
        QTest::newRow("blank device") << "+25"
                                      << "工位"
                                      << "   " << false << "x"
                                      << "x"
                                      << "请填写设备编号，以便区分同名机器。";
        QTest::newRow("not confirmed") << "25"
                                       << "工位"
                                       << "SN" << false << "x"
                                       << "x"
                                       << "请确认打印机换盘套件与容量。";
        // The confirmation is given here, as it is checked before the name; without it this row
        // would show the message of the row above.
        QTest::newRow("no printer name") << "25"
                                         << "  "
                                         << "SN" << true << "x"
                                         << "x"
                                         << "请指定打印机。";
        QTest::newRow("copies letters") << "25"
                                        << "工位"
                                        << "SN" << true << "abc"
                                        << "x"
                                        << "请填写有效的整数打印次数。";
        // A proper whole number that is still refused for its size, unlike the letters in the row
        // above.
        QTest::newRow("copies too many") << "25"
                                         << "工位"
                                         << "SN" << true << "100000001"
                                         << "x"
                                         << "请填写有效的整数打印次数。";
        // Copies of 0 pass, so the check gets as far as the reservation, where a negative number
        // is refused.
        QTest::newRow("reservation negative") << "25"
                                              << "工位"
                                              << "SN" << true << "0"
                                              << "-1"
                                              << "非打印配件到位数量须为非负整数。";
        // Spaces around a 0 are accepted, and a blank reservation counts as none.
        QTest::newRow("passes") << "25"
                                << "工位"
                                << "SN" << true << " 0 "
                                << " " << ok;
    }

    void submitChecksInOrder() {
        QFETCH(QString, target);
        QFETCH(QString, printer);
        QFETCH(QString, device);
        QFETCH(bool, confirmed);
        QFETCH(QString, copies);
        QFETCH(QString, reserved);
        QFETCH(QString, message);
        Editor f;
        f.open();
        f.model->setTarget(target);
        f.model->setManualPrinter(printer);
        f.model->setLocalID(device);
        // Set after printer and device, since changing those can withdraw it and the row would
        // then test something else.
        f.model->setConfirmed(confirmed);
        // The copies text of a plate that is no longer linked is checked too.
        f.model->setCopies(SlicePlateKey{QUuid::createUuid(), 1}, copies);
        f.model->setExternal(QStringLiteral("C"), reserved);
        // Its text is never read, otherwise the accepted row would fail on it. Copies differ: they
        // are checked even for an unlinked plate.
        f.model->setExternal(QStringLiteral("Z"), QStringLiteral("not a number")); // a code the product lacks
        const std::optional<ProductionPlan> built = f.model->submit();
        // A plan comes back exactly when no message is expected, so a plan built alongside an
        // error would fail here.
        QCOMPARE(built.has_value(), message.isEmpty());
        QCOMPARE(f.model->error().value_or(QString()), message);
        if (built)
            QCOMPARE(built->target, qint64(25));
    }

    void submitBuildsTheWholePlan() {
        Editor f;
        Product shared = stand();
        // D is a second bought part kept under the same stock code as C.
        shared.assembly.push_back(part(QStringLiteral("D"), 1, true, QStringLiteral("M3")));
        // Product and book must hold the same version with D, or the later lookups by
        // shared.assembly would not fit the loaded product.
        f.product = shared;
        f.book.products = {shared};
        f.book.prices = PriceMap{{QStringLiteral("PLA #FFFFFF"), 80.0}};
        f.open();
        f.fillValid();
        f.model->setTarget(QStringLiteral("2"));
        f.model->setCopies(key(2), QStringLiteral("2"));
        // The zeros here and for A, and the leading space for D, are there to see how each map in
        // the plan treats them.
        f.model->setCopies(key(1), QStringLiteral("0"));
        f.model->setExternal(QStringLiteral("A"), QStringLiteral("0"));
        f.model->setExternal(QStringLiteral("B"), QStringLiteral("3"));
        f.model->setExternal(QStringLiteral("C"), QStringLiteral("2"));
        f.model->setExternal(QStringLiteral("D"), QStringLiteral(" 2"));

        // The book changes while the sheet is open: the plan takes it as it is now.
        Product renamed = shared;
        renamed.name = QStringLiteral("新支架");
        // Only name and price change and the id stays, so the open form keeps its product and its
        // counts. Submit must take both from the loaded book at that moment, not from what was
        // there on opening.
        QCOMPARE(f.production.change([&](ProductionBook& book) {
            book.products = {renamed};
            book.prices = PriceMap{{QStringLiteral("PLA #FFFFFF"), 90.0}};
        }),
                 QStringLiteral("ok"));

        const std::optional<ProductionPlan> built = f.model->submit();
        QVERIFY(built);
        // The plan carries the id that the model had from the start, rather than one made on
        // submit.
        QCOMPARE(built->id, f.model->planID());
        QCOMPARE(built->product, shared.id);
        QCOMPARE(built->printer, QStringLiteral("工位"));
        // A typed printer has no known model; only a listed one or a stored plan brings it.
        QVERIFY(!built->printerModel);
        QCOMPARE(built->printerID, std::optional<QString>(QStringLiteral("SN-9")));
        QCOMPARE(built->machine, std::optional<MachinePreset>(PlanEditorModel::defaultSetup()));
        // Plate 1 had 0 copies and gets no run.
        QCOMPARE(built->runs, (std::vector<ProductionRun>{ProductionRun{key(2), 2}}));
        // Counted by component, and A stays in with its zero. The same map is expected as initial
        // stock and as component reservations.
        const CountMap counts{{QStringLiteral("A"), 0},
                              {QStringLiteral("B"), 3},
                              {QStringLiteral("C"), 2},
                              {QStringLiteral("D"), 2}};
        QCOMPARE(built->initialStock, std::optional<CountMap>(counts));
        QCOMPARE(built->componentReserved, std::optional<CountMap>(counts));
        // Only the bought parts C and D belong here; A and B are printed.
        QCOMPARE(built->externalReady,
                 std::optional<CountMap>(CountMap{{QStringLiteral("C"), 2}, {QStringLiteral("D"), 2}}));
        // Zeros reserve nothing; C and D share one stock key.
        QCOMPARE(built->reserved,
                 std::optional<CountMap>(
                     CountMap{{Operations::key(shared, shared.assembly[1]), 3}, {QStringLiteral("M3"), 4}}));
        QCOMPARE(built->snapshot->name, QStringLiteral("新支架"));
        QCOMPARE(built->priceSnapshot->at(QStringLiteral("PLA #FFFFFF")), 90.0);
        QVERIFY(!built->actualUnitCost && !built->finishedUnits && !built->transferBatch);
    }

    void editedPlanLosesItsCompletionFields() {
        Editor f;
        ProductionPlan stored = f.storedPlan();
        // Both belong to a plan already handed on or completed. Submitting the edited plan drops
        // them but keeps its id, so it is still the same plan.
        stored.transferBatch = 2;
        stored.actualUnitCost = 1.5;
        f.open(stored, {firstA1});
        const std::optional<ProductionPlan> built = f.model->submit();
        QVERIFY(built);
        QCOMPARE(built->id, stored.id);
        QVERIFY(!built->actualUnitCost && !built->finishedUnits && !built->transferBatch);
    }

    void availableRunsKeepUnlinkedPlatesLast() {
        Editor f;
        f.open();
        const SlicePlateKey gone{QUuid::createUuid(), 4};
        const SlicePlateKey goneZero{QUuid::createUuid(), 5};
        // Set first, yet expected last: plates that the product still links come before the
        // others.
        f.model->setCopies(gone, QStringLiteral("2"));
        f.model->setCopies(key(2), QStringLiteral(" +3"));
        // A space inside the digits is not a number. The plate is left out rather than read as 10,
        // and the texts with a plus or an outer space still count.
        f.model->setCopies(key(1), QStringLiteral("1 0"));
        QCOMPARE(f.model->availableRuns(),
                 (std::vector<ProductionRun>{ProductionRun{key(2), 3}, ProductionRun{gone, 2}}));
        QVERIFY(f.model->showsRemoveUnavailable());

        // An unlinked plate with 0 copies would add nothing to the plan, so there is nothing to
        // offer for removal.
        f.model->setCopies(gone, QStringLiteral("0"));
        f.model->setCopies(goneZero, QStringLiteral("0"));
        QVERIFY(!f.model->showsRemoveUnavailable());
        f.model->setCopies(gone, QStringLiteral("1"));
        // One positive count brings the offer back, and removing then clears both unlinked plates,
        // the zero one too. The two linked plates keep their texts, even the unreadable one.
        f.model->removeUnavailable();
        QVERIFY(!f.model->showsRemoveUnavailable());
        QCOMPARE(f.model->copies().size(), size_t(2));
        QVERIFY(!f.model->copies().count(gone) && !f.model->copies().count(goneZero));
    }

    void suggestionNeedsPlatesToOffer() {
        Editor f;
        f.production.catalog = SliceCatalog(); // the linked slice left the library
        f.open();
        // The product still refers to this plate, but with an empty catalog it cannot be resolved,
        // and no strategy can be calculated.
        const SlicePlateKey gone = key(1);
        f.model->setCopies(gone, QStringLiteral("4"));
        QVERIFY(!f.model->canSuggest());
        QVERIFY(f.model->strategyLines().isEmpty());
        // With nothing to offer, suggest must leave the form alone instead of replacing the 4 with
        // an empty result.
        f.model->suggest();
        QCOMPARE(f.model->copies().at(gone), QStringLiteral("4"));
    }

    void suggestionReplacesEveryText() {
        Editor f;
        f.open();
        f.model->setTarget(QStringLiteral("3"));
        // A plate the product does not link; the suggestion replaces the whole map, so it must be
        // gone afterwards.
        f.model->setCopies(SlicePlateKey{QUuid::createUuid(), 1}, QStringLiteral("9"));
        QVERIFY(!f.model->submit()); // sets the error line
        f.model->suggest();
        // 6 of A at 2 a print and 3 of B at 1 a print.
        QCOMPARE(f.model->copies(), (std::map<SlicePlateKey, QString>{{key(1), QStringLiteral("3")},
                                                                      {key(2), QStringLiteral("3")}}));
        QVERIFY(!f.model->error());

        // Reservations that cover the whole demand leave no copies at all.
        f.model->setExternal(QStringLiteral("A"), QStringLiteral("6"));
        f.model->setExternal(QStringLiteral("B"), QStringLiteral("3"));
        f.model->suggest();
        QVERIFY(f.model->copies().empty());
    }

    void strategyLines() {
        ProductionReport report;
        report.plates = 12;
        // 12600 seconds are 3.5 hours, and the spare parts are 7 produced minus 4 required, so 3.
        // The true or false only selects the strategy named at the start of the line.
        report.seconds = 12600;
        ProductionReport::Line line;
        line.required = 4;
        line.produced = 7;
        report.lines = {line};
        QCOMPARE(PlanEditorModel::strategyLine(true, report),
                 QStringLiteral("机时优先 · 12 盘 · 3.5 小时 · 余件 3"));
        QCOMPARE(PlanEditorModel::strategyLine(false, report),
                 QStringLiteral("少换盘优先 · 12 盘 · 3.5 小时 · 余件 3"));

        Editor f;
        f.open();
        // Two products need 4 of A at 2 a print and 2 of B at 1 a print: 2 + 2 = 4 plates. Hours
        // and spares are left open in the checks.
        f.model->setTarget(QStringLiteral("2"));
        const QStringList lines = f.model->strategyLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("机时优先 · 4 盘 · ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("少换盘优先 · ")));
        // A target outside the limits and an empty one are treated alike: without a number there
        // is no demand to plan for.
        for (const QString& target : {QStringLiteral("0"), QString()}) {
            f.model->setTarget(target);
            QVERIFY(f.model->strategyLines().isEmpty());
            QVERIFY(!f.model->canSuggest());
            QVERIFY(!f.model->report());
        }
    }

    void availableLeavesOutTheEditedPlan() {
        Editor f;
        ProductionPlan stored = f.storedPlan();
        // The plan itself reserves all 5 pieces in stock. Were its own reservation counted against
        // it, nothing would be left and the editor would show a shortage that the plan causes
        // itself.
        stored.reserved = CountMap{{QStringLiteral("M3"), 5}};
        stored.componentReserved = CountMap{{QStringLiteral("C"), 5}};
        f.book.stock = CountMap{{QStringLiteral("M3"), 5}};
        // The plan must be in the book as well as in the form, or there would be no reservation to
        // leave out.
        f.book.plans = {stored};
        f.open(stored, {firstA1});
        QCOMPARE(f.model->available(f.product.assembly[2]), qint64(5));
        QCOMPARE(f.model->submit()->reserved, stored.reserved);
    }
};

// The model uses no widgets, so the tests run without a display.
QTEST_GUILESS_MAIN(PlanEditorModelTest)
#include "tst_planeditormodel.moc"
