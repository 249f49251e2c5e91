/*
 * Drives a SwapSettingsCard through clicks and key presses, then compares what its widgets show
 * with what the queue and workspace hold. Qt Test runs init() before and cleanup() after each test
 * row, so every row gets a new QueueFixture, and each test builds its own card on that fixture's
 * workspace. Where a test watches the last export, it plants one just before the action and then
 * checks whether it is still there. State the card should find already set, such as stored options
 * or a held queue, is prepared before the card is built.
 */
#include "look/iconbutton.h"
#include "look/quietbutton.h"
#include "look/toggleswitch.h"
#include "queue/views/swapsettingscard.h"
#include "queuefixture.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QtTest>

// The swap settings card edits the queue's options and the opening
// application; option changes forget the last export, the application not.
class SwapSettingsCardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    // Tests only ask whether the workspace still holds this URL; none of them creates the file.
    const QUrl exported = QUrl::fromLocalFile(QStringLiteral("/tmp/out.gcode.3mf"));

    // Returns a reference into the live queue, so a test that compares before and after must take
    // a copy first.
    const SwapOptions& options() { return f->queue().options(); }

    // The card's switch a table row names.
    static ToggleSwitch* switchOf(SwapSettingsCard& card, const QString& which) {
        // Any name other than the first three falls through to the wait switch, so a misspelt
        // table row would quietly test that one.
        return which == "head"    ? card.headDetectionSwitch()
               : which == "final" ? card.finalSwapSwitch()
               : which == "bed"   ? card.bedSwitch()
                                  : card.waitSwitch();
    }

    // Selecting the old number first makes the typed text replace it rather than join it: typing
    // 65 over 40 gives 65. Return then ends the entry.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    // A default-constructed QSettings finds its store by these two names, so they must be set
    // before init() first uses one.
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("zarvo-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_swapsettingscard"));
    }
    void init() {
        f = std::make_unique<QueueFixture>();
        // Settings go under the test's own root, never the user's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           f->root() + QStringLiteral("/settings"));
        // setPath() affects only QSettings objects created after it, hence the order. Clearing
        // keeps an application chosen in one test from showing up in the next.
        QSettings().clear();
    }
    // Cards are locals of the test functions, so they are gone before the workspace they refer to
    // is destroyed here.
    void cleanup() { f.reset(); }

    void newWindow() {
        SwapSettingsCard card(*f->workspace);
        QCOMPARE(card.kitPicker()->currentText(), QStringLiteral("电控 RZT01"));
        QCOMPARE(card.kitPicker()->count(), 2);
        QCOMPARE(card.kitSymbol(), QStringLiteral("bolt.circle.fill"));
        QVERIFY(card.headDetectionSwitch()->isChecked());
        QVERIFY(!card.finalSwapSwitch()->isChecked());
        QVERIFY(!card.bedSwitch()->isChecked());
        QVERIFY(!card.waitSwitch()->isChecked());
        // A number row exists only while its option has a value; with the switch off the accessor
        // returns null, so check it before use.
        QVERIFY(!card.bedRow());
        QVERIFY(!card.waitRow());
    }

    void mechanicalKitShowsTheGearAndForgetsTheExport() {
        SwapSettingsCard card(*f->workspace);
        f->workspace->setLatestExport(exported);
        card.kitPicker()->setCurrentIndex(1);
        // Changing the index from code does not make QComboBox emit activated(), which is kept for
        // a user's choice, so the test emits it by hand.
        Q_EMIT card.kitPicker()->activated(1);
        QCOMPARE(options().profile, Profile::mechanical);
        QCOMPARE(card.kitSymbol(), QStringLiteral("gearshape.fill"));
        QVERIFY(!f->workspace->latestExport());
    }

    void switches_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("head detection") << "head";
        QTest::newRow("final swap") << "final";
        QTest::newRow("bed") << "bed";
        QTest::newRow("wait") << "wait";
    }

    // Every switch is keyboard-usable and forgets the last export.
    void switches() {
        QFETCH(QString, which);
        SwapSettingsCard card(*f->workspace);
        card.show();
        ToggleSwitch* toggle = switchOf(card, which);
        f->workspace->setLatestExport(exported);
        // Head detection starts on and the other three off, so the expected state is the opposite
        // of this one, not a fixed value.
        const bool before = toggle->isChecked();
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(toggle->isChecked(), !before);
        QVERIFY(!f->workspace->latestExport());
        // Turning on bed or wait stores a starting number, 40 or 30, while turning head detection
        // off stores an explicit false.
        if (which == "head")
            QCOMPARE(options().skipHeadDetection, std::optional<bool>(false));
        else if (which == "final")
            QVERIFY(options().finalSwap);
        else if (which == "bed")
            QCOMPARE(options().bedTarget, std::optional<int>(40));
        else
            QCOMPARE(options().waitSeconds, std::optional<int>(30));
    }

    // While the saved queue is held the queue refuses a setting: the switch
    // goes back to what the queue has, the alert says why, and the last
    // export is kept.
    void switchesRefusedWhileTheQueueIsHeld_data() { switches_data(); }

    void switchesRefusedWhileTheQueueIsHeld() {
        QFETCH(QString, which);
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The draft itself is well formed, with no rows and default options, so what stops the
        // restore is the missing permission and not the content.
        file.write(Json::encodeDocument(QueueDraft({}, SwapOptions()), QJsonDocument::Compact));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        {
            const TestSupport::PermissionsHold permissions;
            QVERIFY(f->restore());
            f->settle();
        }
        // Making the file readable again does not release the queue: the next check still expects
        // the draft to be held.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(f->queue().draftHeld());
        // Clears any alert the restore raised, so the one checked at the end must come from the
        // key press.
        f->workspace->setShowError(false);
        SwapSettingsCard card(*f->workspace);
        card.show();
        ToggleSwitch* toggle = switchOf(card, which);
        f->workspace->setLatestExport(exported);
        // A copy, not a reference: otherwise the later comparison would set the live options
        // against themselves and always pass.
        const SwapOptions before = options();
        const bool checked = toggle->isChecked();
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(toggle->isChecked(), checked);
        QCOMPARE(options(), before);
        QVERIFY(!card.bedRow());
        QVERIFY(!card.waitRow());
        QVERIFY(f->workspace->latestExport());
        QVERIFY(f->workspace->showError());
        QVERIFY(f->workspace->errorText()->startsWith(QStringLiteral("无法读取队列 ") + f->draftFile()));
    }

    // An option with no value shows as on. The first click stores false and the second true, so
    // clicking never brings back the unset state.
    void absentHeadDetectionShowsOn() {
        SwapOptions stored = options();
        stored.skipHeadDetection = std::nullopt;
        f->queue().setOptions(stored);
        SwapSettingsCard card(*f->workspace);
        QVERIFY(card.headDetectionSwitch()->isChecked());
        card.headDetectionSwitch()->click();
        QCOMPARE(options().skipHeadDetection, std::optional<bool>(false));
        card.headDetectionSwitch()->click();
        QCOMPARE(options().skipHeadDetection, std::optional<bool>(true));
    }

    void bedTargetStartsFromItsDefault() {
        SwapSettingsCard card(*f->workspace);
        card.bedSwitch()->click();
        QVERIFY(card.bedRow());
        QCOMPARE(card.bedRow()->field()->text(), QStringLiteral("40"));
        card.bedRow()->upButton()->click();
        QCOMPARE(options().bedTarget, std::optional<int>(41));
        // Switching off drops the value instead of remembering it: 41 is lost, and switching on
        // again starts from 40. The row goes too, so it is fetched anew after each switch.
        card.bedSwitch()->click();
        QVERIFY(!options().bedTarget);
        QVERIFY(!card.bedRow());
        card.bedSwitch()->click();
        QCOMPARE(card.bedRow()->field()->text(), QStringLiteral("40"));
        card.waitSwitch()->click();
        QCOMPARE(card.waitRow()->field()->text(), QStringLiteral("30"));
    }

    void typedNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("out of range is kept") << "150" << 150;
        // Text that does not parse as an int leaves the stored value alone, and the field returns
        // to it; 40 is what switching the bed on stored.
        QTest::newRow("not a number") << "abc" << 40;
        QTest::newRow("beyond int") << "99999999999" << 40;
        QTest::newRow("below int") << "-99999999999" << 40;
        QTest::newRow("empty") << "" << 40;
        QTest::newRow("in range") << "65" << 65;
    }

    void typedNumbers() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        SwapSettingsCard card(*f->workspace);
        card.show();
        card.bedSwitch()->click();
        // Planted after the switch is clicked, because that click is itself an option change and
        // would forget the export.
        f->workspace->setLatestExport(exported);
        type(card.bedRow()->field(), typed);
        QCOMPARE(options().bedTarget, std::optional<int>(stored));
        QCOMPARE(card.bedRow()->field()->text(), QString::number(stored));
        // A stored 40 means nothing changed, so the export stays; 150 and 65 are real changes and
        // drop it.
        QCOMPARE(f->workspace->latestExport().has_value(), stored == 40);
    }

    // An en_US locale would normally write this number as 3,600. The locale is set on the row as
    // well as the card, so the field is surely tested under it.
    void numbersShowWithoutGroupSeparators() {
        SwapSettingsCard card(*f->workspace);
        card.setLocale(QLocale(QStringLiteral("en_US")));
        card.waitSwitch()->click();
        card.waitRow()->setLocale(QLocale(QStringLiteral("en_US")));
        card.show();
        type(card.waitRow()->field(), QStringLiteral("3600"));
        QCOMPARE(options().waitSeconds, std::optional<int>(3600));
        QCOMPARE(card.waitRow()->field()->text(), QStringLiteral("3600"));
    }

    void steppersStopAtTheirBounds_data() {
        QTest::addColumn<bool>("bed");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("end");
        // Each start lies one step inside its bound, so the first click reaches the bound and the
        // second must change nothing: 21 becomes 20 and not 19.
        QTest::newRow("bed down to 20") << true << 21 << -1 << 20;
        QTest::newRow("bed up to 110") << true << 109 << +1 << 110;
        QTest::newRow("wait down to 1") << false << 2 << -1 << 1;
        QTest::newRow("wait up to 3600") << false << 3599 << +1 << 3600;
    }

    void steppersStopAtTheirBounds() {
        QFETCH(bool, bed);
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, end);
        SwapOptions stored = options();
        (bed ? stored.bedTarget : stored.waitSeconds) = start;
        // Stored before the card is built, so that the row for this option already exists when it
        // is looked up below.
        f->queue().setOptions(stored);
        SwapSettingsCard card(*f->workspace);
        NumberRow* row = bed ? card.bedRow() : card.waitRow();
        IconButton* button = step > 0 ? row->upButton() : row->downButton();
        button->click();
        button->click();
        QCOMPARE(bed ? options().bedTarget : options().waitSeconds, std::optional<int>(end));
        QVERIFY(!button->isEnabled());
    }

    void openingApplication() {
        SwapSettingsCard card(*f->workspace);
        ApplicationSource source;
        // The prefix makes a looked-up name differ from the bare id, so the label check fails if
        // the card shows the id itself. An empty id stands for the system default.
        source.name = [](const QString& id) {
            return id.isEmpty() ? QStringLiteral("文本编辑器（系统默认）") : QStringLiteral("名字:") + id;
        };
        source.installed = [] {
            return QList<ApplicationChoice>{
                {QStringLiteral("a.desktop"), QStringLiteral("Alpha"), QIcon()},
                {QStringLiteral("b.desktop"), QStringLiteral("Beta & Co"), QIcon()}};
        };
        card.setApplicationSource(source);
        QCOMPARE(card.applicationName()->text(), QStringLiteral("文本编辑器（系统默认）"));
        // Uses isHidden() because this card is never shown: isVisible() would be false whatever
        // the button's own state.
        QVERIFY(card.resetButton()->isHidden());
        f->workspace->setLatestExport(exported);

        // The chooser is returned without being run, so the test can pick a row and accept it
        // without blocking in a modal loop.
        QDialog* chooser = card.makeChooser();
        auto* list = chooser->findChild<QListWidget*>();
        QCOMPARE(list->count(), 2);
        list->setCurrentRow(1);
        chooser->accept();
        QCOMPARE(f->workspace->openingApp(), QStringLiteral("b.desktop"));
        // Read through a new QSettings object, which shows that the choice was written to the
        // settings and not just kept in the workspace.
        QCOMPARE(QSettings().value(QStringLiteral("zarvoOpeningApp")).toString(),
                 QStringLiteral("b.desktop"));
        QCOMPARE(card.applicationName()->text(), QStringLiteral("名字:b.desktop"));
        QVERIFY(!card.resetButton()->isHidden());
        QVERIFY(f->workspace->latestExport());

        // Resetting goes back to the empty id, which brings back the default's name and hides the
        // button again.
        card.resetButton()->click();
        QCOMPARE(f->workspace->openingApp(), QString());
        QVERIFY(card.resetButton()->isHidden());
        QCOMPARE(card.applicationName()->text(), QStringLiteral("文本编辑器（系统默认）"));
        QVERIFY(f->workspace->latestExport());
    }

    void cancelledChooserChangesNothing() {
        SwapSettingsCard card(*f->workspace);
        QDialog* chooser = card.makeChooser();
        chooser->reject();
        QCOMPARE(f->workspace->openingApp(), QString());
    }

    // Disabling a parent widget disables its children in Qt, so the picker and button follow the
    // card, and the switch is usable again once busy ends.
    void busyDisablesTheCard() {
        SwapSettingsCard card(*f->workspace);
        f->workspace->setBusy(true, QStringLiteral("正在导出…"));
        QVERIFY(!card.isEnabled());
        QVERIFY(!card.kitPicker()->isEnabled());
        QVERIFY(!card.chooseButton()->isEnabled());
        f->workspace->setBusy(false);
        QVERIFY(card.headDetectionSwitch()->isEnabled());
    }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SwapSettingsCardTest)
#include "tst_swapsettingscard.moc"
