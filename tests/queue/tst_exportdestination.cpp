/*
 * Runs the export road from its first checks to the stored batch record, with a fixture that
 * scripts the save panel. Each test fills the queue, sets the hooks and the panel's answer, runs
 * the road to its end, then compares what the workspace and the book hold. The proposals list
 * shows whether the panel opened and with which name. A test that replaces a hook builds a new
 * road from the hooks afterwards, so the road under test is the one constructed with the
 * replacement.
 */
#include "app/workspace.h"
#include "composer/exporter.h"
#include "data/batchrecord.h"
#include "data/productionmodel.h"
#include "exportfixture.h"
#include "queue/exportroad.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Leaves the plan's id as the type creates it. The tests copy that id into the queue, so a plan
// pushed into the book and the queue's link agree.
ProductionPlan planWith(std::optional<MachinePreset> machine) {
    ProductionPlan plan;
    plan.printer = QStringLiteral("一号机");
    plan.printerID = QStringLiteral("DEV-01");
    plan.machine = machine;
    return plan;
}

// The defaults have to agree with the fixture's queue options: the row with 10 plates at capacity
// 10 passes only if profile and final swap match. Each mismatch row then changes a single
// argument.
MachinePreset preset(int capacity, Profile profile = Profile::electric, bool finalSwap = false) {
    MachinePreset machine;
    machine.profile = profile;
    machine.capacity = capacity;
    machine.finalSwap = finalSwap;
    return machine;
}

} // namespace

// The checks before the save panel, the proposed name, the panel's answer
// and the batch record's plan fields, over a composer stand-in.
class ExportDestinationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ExportFixture> fixture;

    // A queue of `plates` plates with one copy each.
    void queuePlates(int plates) {
        // Clearing first makes a count of 0 leave an empty queue, which the "empty queue" row
        // needs.
        fixture->queue.plates.clear();
        for (int number = 1; number <= plates; ++number)
            fixture->queue.plates.push_back(
                ExportFixture::syntheticPlate(QStringLiteral("bracket"), number, 1));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row too, so no row sees the queue, plan or error of
    // another.
    void init() { fixture = std::make_unique<ExportFixture>(false); }
    void cleanup() { fixture.reset(); }

    // An empty error with panel false means the road refuses silently; an empty error with panel
    // true means the checks pass and the panel opens.
    void checksBeforeThePanel_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("panel");
        const QString mismatch = QStringLiteral("队列设置与排产指定的机器不一致，请重新载入批次。");
        QTest::newRow("busy") << "busy"
                              << "" << false;
        QTest::newRow("empty queue") << "empty"
                                     << "" << false;
        QTest::newRow("missing electric template") << "no template"
                                                   << "找不到 电控 RZT01 换盘模板。" << false;
        QTest::newRow("missing mechanical template") << "no mechanical template"
                                                     << "找不到 纯机械 RZT01 换盘模板。" << false;
        QTest::newRow("capacity 10, 10 plates") << "capacity 10"
                                                << "" << true;
        // The number in this situation is the plate count. The preset stays at capacity 10, so 11
        // plates are one too many, while the row above sits exactly on the limit and passes.
        QTest::newRow("capacity 10, 11 plates") << "capacity 11" << mismatch << false;
        QTest::newRow("profile differs") << "profile" << mismatch << false;
        QTest::newRow("final swap differs") << "final swap" << mismatch << false;
        // Without a preset there is no machine to hold the queue against, so this row and the next
        // expect the panel rather than the mismatch message.
        QTest::newRow("plan without preset") << "no preset"
                                             << "" << true;
        QTest::newRow("plan deleted") << "deleted"
                                      << "" << true;
    }

    void checksBeforeThePanel() {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        QFETCH(bool, panel);
        // Ten plates is the full capacity of the presets used below, so the profile and final swap
        // rows cannot fail on the plate count instead.
        queuePlates(situation == "capacity 11" ? 11 : situation == "empty" ? 0 : 10);
        if (situation == "busy")
            fixture->workspace->setBusy(true, QStringLiteral("正在导入…"));
        if (situation.contains("template")) {
            // Finds no template for either profile. The mechanical row changes the queue's profile
            // only after the road is built, so its message also shows that the road reads the
            // options when asked, not when constructed.
            fixture->hooks.swapTemplate = [](Profile) { return std::nullopt; };
            fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
            if (situation.contains("mechanical"))
                fixture->queue.options.profile = Profile::mechanical;
        }
        // Stays empty for the busy, empty and template rows, whose queue then gets no plan link
        // from this test.
        std::optional<ProductionPlan> plan;
        if (situation.startsWith("capacity"))
            plan = planWith(preset(10));
        else if (situation == "profile")
            plan = planWith(preset(10, Profile::mechanical));
        else if (situation == "final swap")
            plan = planWith(preset(10, Profile::electric, true));
        else if (situation == "no preset" || situation == "deleted")
            plan = planWith(std::nullopt);
        if (plan) {
            // A deleted plan is only named by the queue, never in the book.
            if (situation != "deleted")
                QVERIFY(fixture->change([&](ProductionBook& book) { book.plans.push_back(*plan); }));
            fixture->queue.planID = plan->id;
        }
        // An earlier export is put in place so that a refused or cancelled run can be seen to
        // leave it alone, rather than merely leaving an empty value empty.
        const std::optional<QUrl> before = fixture->destination(QStringLiteral("earlier.gcode.3mf"));
        fixture->workspace->setLatestExport(before);

        fixture->answer = std::nullopt; // the panel is cancelled when it opens
        QVERIFY(AsyncTest::waitFor(fixture->road->chooseDestination()));
        QCOMPARE(fixture->proposals.size(), panel ? 1 : 0);
        // An absent error and an empty one compare alike here, which lets the table write "" for
        // no message.
        QCOMPARE(fixture->workspace->errorText().value_or(QString()), error);
        QCOMPARE(fixture->workspace->showError(), !error.isEmpty());
        QCOMPARE(fixture->workspace->latestExport(), before);
        // A refusal must not clear the busy state that the other work set, and every other row
        // must end idle.
        QCOMPARE(fixture->workspace->busy(), situation == "busy");
        QVERIFY(fixture->batches().empty());
        QVERIFY(!fixture->workspace->receipt());
    }

    void proposedName_data() {
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file name") << std::optional<QString>() << "bracket";
        QTest::newRow("display name") << std::optional<QString>(QStringLiteral("支架 A")) << "支架 A";
    }

    void proposedName() {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(QString, shown);
        // The copies are 2 + 1 + 4 = 7, so the "7盘" in the expected name counts copies, not the
        // three plates.
        fixture->queue.plates = {ExportFixture::syntheticPlate(QStringLiteral("bracket"), 1, 2),
                                 ExportFixture::syntheticPlate(QStringLiteral("clip"), 2, 1),
                                 ExportFixture::syntheticPlate(QStringLiteral("clip"), 3, 4)};
        // Only the first plate gets the display name, and the expected name mentions only that
        // plate, whatever the others are called.
        fixture->queue.plates[0].displayName = displayName;
        fixture->answer = fixture->destination(QStringLiteral("out.gcode.3mf"));
        QVERIFY(AsyncTest::waitFor(fixture->road->chooseDestination()));
        QCOMPARE(fixture->proposals.size(), 1);
        // The shown name is escaped so that a character with a meaning in patterns would still be
        // matched literally.
        const QRegularExpression form(QStringLiteral("^([0-9A-F]{8})-7盘 - ") +
                                      QRegularExpression::escape(shown) + QStringLiteral("\\.gcode\\.3mf$"));
        const QRegularExpressionMatch match = form.match(fixture->proposals.first());
        QVERIFY2(match.hasMatch(), qPrintable(fixture->proposals.first()));
        // The tag is the batch's: the record, the receipt and the archived copy share it.
        QVERIFY(fixture->workspace->receipt());
        // The pattern accepts only upper-case digits, so this also holds the id's text form to
        // upper case.
        QCOMPARE(Json::uuidText(fixture->workspace->receipt()->id).left(8), match.captured(1));
        QCOMPARE(fixture->batches().size(), std::size_t(1));
        QCOMPARE(fixture->batches().front().id, fixture->workspace->receipt()->id);
    }

    // The proposed name must be one the file system takes: the slice's
    // name gives way, between whole characters, and nothing else does.
    void proposedNameFitsTheFileSystem_data() {
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kept");
        // Each character takes 3 bytes in UTF-8, 300 in all. Of the 229 bytes of room, 76
        // characters use 228; a 77th would need 231.
        const QString chinese = QString(100, QChar(0x652F)); // 支 ×100, the longest name a rename allows
        const QString latin = QString(240, QLatin1Char('a'));
        const QString han74 = QString(74, QChar(0x58F3));
        const QString han75 = QString(75, QChar(0x58F3));
        // After "XXXXXXXX-1盘 - " (16 bytes) and before ".gcode.3mf" (10)
        // there is room for 229 bytes.
        QTest::newRow("Chinese display name")
            << std::optional<QString>(chinese) << "bracket" << QString(76, QChar(0x652F));
        QTest::newRow("Latin file name")
            << std::optional<QString>() << latin << QString(229, QLatin1Char('a'));
        // 228 letters leave one byte, and the last character needs three. Cutting by bytes alone
        // would split it, so it goes entirely.
        QTest::newRow("Latin cut inside a Chinese character")
            << std::optional<QString>(QString(228, QLatin1Char('b')) + QStringLiteral("盘")) << "bracket"
            << QString(228, QLatin1Char('b'));
        // 74 characters take 222 bytes and leave 7. The thumb and its skin tone are 4 bytes each;
        // the thumb alone would fit but would change its look, so both are dropped.
        QTest::newRow("emoji with modifier at the cut")
            << std::optional<QString>(han74 + QStringLiteral("👍🏽x")) << "bracket" << han74;
        // Again 7 bytes are left. The first figure and its joiner fill them exactly, 4 + 3, yet
        // half a family is not a whole character, so none of it is kept.
        QTest::newRow("joined emoji at the cut")
            << std::optional<QString>(han74 + QStringLiteral("👨‍👩‍👧x")) << "bracket" << han74;
        // 75 characters take 225 bytes and leave 4. The letter with both marks needs 1 + 2 + 2 =
        // 5, and keeping it with one mark would alter it.
        QTest::newRow("combining marks at the cut")
            << std::optional<QString>(han75 + QStringLiteral("e\u0301\u0302x")) << "bracket" << han75;
        QTest::newRow("short name kept whole")
            << std::optional<QString>(QStringLiteral("支架 👍🏽 Café")) << "bracket"
            << "支架 👍🏽 Café";
    }

    void proposedNameFitsTheFileSystem() {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(QString, fileName);
        QFETCH(QString, kept);
        // One plate with one copy fixes the prefix at "-1盘", on which the 229 bytes of room in the
        // table depend.
        fixture->queue.plates = {ExportFixture::syntheticPlate(fileName, 1, 1)};
        fixture->queue.plates[0].displayName = displayName;
        fixture->answer = std::nullopt;
        QVERIFY(AsyncTest::waitFor(fixture->road->chooseDestination()));
        QCOMPARE(fixture->proposals.size(), 1);
        const QString proposal = fixture->proposals.first();
        const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-1盘 - (.*)\\.gcode\\.3mf$"),
                                      QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = form.match(proposal);
        QVERIFY2(match.hasMatch(), qPrintable(proposal));
        QCOMPARE(match.captured(1), kept);
        // The limit counts UTF-8 bytes, not QString units: the Chinese row's proposal has 100
        // units but 16 + 228 + 10 = 254 bytes.
        QVERIFY2(proposal.toUtf8().size() <= 255, qPrintable(QString::number(proposal.toUtf8().size())));
        // Taken as proposed, the name can be written.
        QFile file(QDir(fixture->root()).filePath(proposal));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    // A name typed in the panel that is longer than a file system allows is
    // refused before the composer runs, with words that say why.
    void chosenNameTooLongIsSaid() {
        fixture->queue.plates = {ExportFixture::syntheticPlate(QStringLiteral("bracket"), 1, 1)};
        int composed = 0;
        const QString written = fixture->root() + QStringLiteral("/composed.3mf");
        // Gives the hook a real file to publish, so if it ever ran, a missing source would not be
        // what fails.
        writeBytes(written, "PK\x03\x04");
        fixture->hooks.compose = [&composed, written](const std::vector<Plate>&, const SwapOptions&,
                                                      const QString&, const QUrl& destination) {
            ++composed;
            // The composer's own last step, the one the file system refuses.
            Converter::publish(written, destination);
        };
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
        const QUrl earlier = fixture->destination(QStringLiteral("earlier.gcode.3mf"));
        fixture->workspace->setLatestExport(earlier);
        const QString name = QString(100, QChar(0x652F)) + QStringLiteral(".gcode.3mf"); // 310 bytes
        // A true result says only that the run came to its end, not that the export succeeded; the
        // outcome is read from the workspace below.
        QVERIFY(fixture->exportTo(name));
        QCOMPARE(composed, 0);
        QCOMPARE(fixture->workspace->errorText(),
                 std::optional<QString>(QStringLiteral(
                     "文件名太长，无法保存。文件名最多 255 字节（约 85 个汉字），请缩短后重试。")));
        QVERIFY(fixture->workspace->showError());
        QCOMPARE(fixture->workspace->latestExport(), std::optional<QUrl>(earlier));
        QVERIFY(!fixture->workspace->busy());
        QVERIFY(fixture->batches().empty());
        QVERIFY(!fixture->workspace->receipt());
    }

    void planFieldsOfTheRecord_data() {
        QTest::addColumn<bool>("inBook");
        QTest::newRow("plan in the book") << true;
        QTest::newRow("plan deleted") << false;
    }

    void planFieldsOfTheRecord() {
        QFETCH(bool, inBook);
        queuePlates(3);
        ProductionPlan plan = planWith(preset(10));
        if (inBook)
            QVERIFY(fixture->change([&](ProductionBook& book) { book.plans.push_back(plan); }));
        // The link is set in both rows, and the record must keep the plan's id even when the book
        // no longer holds the plan.
        fixture->queue.planID = plan.id;
        fixture->queue.batchIndex = 2;
        fixture->queue.printer = QStringLiteral("一号机");
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        QCOMPARE(fixture->batches().size(), std::size_t(1));
        const BatchRecord record = fixture->batches().front();
        QCOMPARE(record.plan, std::optional<QUuid>(plan.id));
        QCOMPARE(record.index, std::optional<int>(2));
        QCOMPARE(record.printer, std::optional<QString>(QStringLiteral("一号机")));
        // The device id and the material cost need the plan itself, so they stay empty when it is
        // gone. The printer's name is expected in both rows and so cannot depend on the book.
        QCOMPARE(record.deviceID, inBook ? plan.printerID : std::nullopt);
        // The expected cost is worked out by the book from the recorded rows, so the test checks
        // agreement with that estimate, not a fixed sum.
        QCOMPARE(record.materialCost,
                 inBook ? fixture->workspace->production().book().estimatedMaterial(record.rows, plan)
                        : std::nullopt);
        QVERIFY(!fixture->workspace->showError());
    }

    // The panel's own event loop may let the queue change; the file, the
    // rows and the items all follow the queue as it is once the panel
    // closed, while the swap settings and plan link stay as read before.
    void queueIsReadOnceAfterThePanel() {
        queuePlates(2);
        // A copy, taken before the panel callback switches the final swap on in the queue.
        const SwapOptions before = fixture->queue.options;
        std::vector<Plate> composed;
        fixture->hooks.compose = [&composed](const std::vector<Plate>& plates, const SwapOptions&,
                                             const QString&, const QUrl& destination) {
            composed = plates;
            // Writes the file at the destination, since the steps after composing work on the
            // exported file.
            writeBytes(destination.toLocalFile(), "PK\x03\x04");
        };
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
        fixture->whilePanelOpen = [this] {
            fixture->queue.plates.push_back(ExportFixture::syntheticPlate(QStringLiteral("late"), 9, 3));
            fixture->queue.options.finalSwap = true;
            fixture->queue.batchIndex = 5;
        };
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode.3mf")));
        QCOMPARE(composed.size(), std::size_t(3));
        const BatchRecord record = fixture->batches().at(0);
        QCOMPARE(record.rows.size(), std::size_t(3));
        QCOMPARE(record.rows.back().plate, 9);
        QCOMPARE(record.options, std::optional<SwapOptions>(before));
        // The queue had no batch index when the plan link was read, so the 5 set while the panel
        // was open must not reach the record.
        QCOMPARE(record.index, std::nullopt);
        const ExportReceipt receipt = *fixture->workspace->receipt();
        QCOMPARE(receipt.items.size(), std::size_t(3));
        QCOMPARE(receipt.items.back().name, QStringLiteral("late"));
        // The copies are 1 + 1 + 3. Had the final swap set during the panel counted, this would be
        // 5.
        QCOMPARE(receipt.swaps, 4); // five copies, no swap after the last
    }

    void cancelledPanelChangesNothing() {
        queuePlates(1);
        const QUrl earlier = fixture->destination(QStringLiteral("earlier.gcode.3mf"));
        fixture->workspace->setLatestExport(earlier);
        fixture->answer = std::nullopt;
        QVERIFY(AsyncTest::waitFor(fixture->road->chooseDestination()));
        // Shows that the panel did open; without this, a refusal by the earlier checks would pass
        // the rest of the test as well.
        QCOMPARE(fixture->proposals.size(), 1);
        QCOMPARE(fixture->workspace->latestExport(), std::optional<QUrl>(earlier));
        QVERIFY(!fixture->workspace->busy());
        QVERIFY(!fixture->workspace->showExportPrompt());
        // The archived copy would have created this folder, so its absence shows that the road
        // stopped before archiving.
        QVERIFY(!QDir(fixture->current() + QStringLiteral("/outputs")).exists());
    }

    void composerFailureRecordsNothing() {
        queuePlates(1);
        // The name ends in .gcode without .3mf, which is what the expected message refuses.
        QVERIFY(fixture->exportTo(QStringLiteral("batch.gcode")));
        QCOMPARE(fixture->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("导出文件必须使用 .3mf 扩展名。")));
        QVERIFY(fixture->batches().empty());
        QVERIFY(!fixture->workspace->receipt());
        QVERIFY(!fixture->workspace->showExportPrompt());
        QVERIFY(!fixture->workspace->latestExport());
        // The failing path has to release the busy state too, or the next export would be refused
        // without a word.
        QVERIFY(!fixture->workspace->busy());
    }
};

// The test class is declared in this source file, so its moc output has to be included below;
// without it the class's meta-object would be undefined at link time.
QTEST_MAIN(ExportDestinationTest)
#include "tst_exportdestination.moc"
