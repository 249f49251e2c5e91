/*
 * Checks the colour sheet at two levels: the model on its own, and the dialog driven through its
 * buttons, key presses and accessibility interface. Both hand their result to an apply callback,
 * which here is a recorder that notes the palette and selection it was given and decides whether
 * the save succeeds, fails or stays pending. Presses and committed edits change the sheet's own
 * copy of the palette and selection, and a save passes that copy to the callback. The dialog
 * closes once the returned future succeeds and stays open when it fails. The recorder is declared
 * before the sheet in each test, because the callback points back into it.
 */
#include "catalog/colorsheetmodel.h"
#include "catalog/views/filamentcolorsheet.h"
#include "composer/platerror.h"

#include "look/lightlook.h"
#include "support/accessibletree.h"
#include "support/menurequests.h"
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QPushButton>

#include <QApplication>
#include <QtTest>

namespace {

// Records what the sheet hands over on save. The callback captures this, so the object must stay
// where it is and outlive the sheet or model that holds the callback.
struct Applied {
    int calls = 0;
    FilamentPalette palette;
    QStringList selection;
    // When set, the returned future carries a PlateError with this text. Since hold is looked at
    // first, a held call ignores it.
    std::optional<QString> fail;
    // When set, the call's promise is kept here and finished by the test.
    bool hold = false;
    std::shared_ptr<QPromise<void>> held;

    ColorSheetModel::Apply callback() {
        return [this](FilamentPalette given, QStringList chosen) {
            ++calls;
            palette = std::move(given);
            selection = std::move(chosen);
            if (hold) {
                // The promise has to be kept after returning: a QPromise destroyed before finish()
                // cancels its future, and the save would no longer look pending. Another held call
                // replaces the one stored here.
                held = std::make_shared<QPromise<void>>();
                held->start();
                return held->future();
            }
            if (fail)
                return QtFuture::makeExceptionalFuture(std::make_exception_ptr(PlateError(*fail)));
            return QtFuture::makeReadyFuture();
        };
    }
};

} // namespace

// The colour sheet's rules (selection, colour editor, saving) and its
// widgets while the editor is open or a save runs.
class ColorSheetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressingTogglesTheSelection() {
        Applied applied;
        ColorSheetModel sheet(FilamentPalette(), QStringList{"red", "gone", "red", "black"},
                              applied.callback());
        // The count is of list entries, not of known or distinct colours: two reds, the unknown
        // "gone" and black make 4.
        QCOMPARE(sheet.countText(), QStringLiteral("已选 4 色"));
        // An identifier held twice goes with one press; the others keep order.
        sheet.press(QStringLiteral("red"));
        QCOMPARE(sheet.selected(), (QStringList{"gone", "black"}));
        // The press that deselects red still makes it the active swatch, so active and selected
        // are separate states.
        QCOMPARE(sheet.active(), std::optional<QString>(QStringLiteral("red")));
        sheet.press(QStringLiteral("white"));
        sheet.press(QStringLiteral("black"));
        // From gone, black the first press appends white, and the second removes black, leaving
        // gone, white.
        QCOMPARE(sheet.selected(), (QStringList{"gone", "white"}));
        // Selecting black again puts it at the end; its earlier place before white is not
        // remembered.
        sheet.press(QStringLiteral("black"));
        QCOMPARE(sheet.selected(), (QStringList{"gone", "white", "black"}));
        // The unknown identifier is counted and handed back in its place.
        sheet.save();
        // No event loop runs between save() and this check, so the callback has to be called
        // directly from save().
        QCOMPARE(applied.calls, 1);
        QCOMPARE(applied.selection, (QStringList{"gone", "white", "black"}));
    }

    void paletteModeOnlyMarks() {
        Applied applied;
        // A missing selection means palette mode. An empty list is different: it is picking mode
        // with nothing chosen yet.
        ColorSheetModel sheet(FilamentPalette(), std::nullopt, applied.callback());
        QCOMPARE(sheet.title(), QStringLiteral("我的耗材色板"));
        QCOMPARE(sheet.confirmText(), QStringLiteral("保存色板"));
        sheet.press(QStringLiteral("red"));
        QVERIFY(sheet.selected().isEmpty());
        QVERIFY(!sheet.isSelected(QStringLiteral("red")));
        QVERIFY(sheet.isActive(QStringLiteral("red")));
        sheet.save();
        QCOMPARE(applied.selection, QStringList());
    }

    // Runs the same addition in both modes; the selection is the one result that differs.
    void newColourIsSelectedOnlyWhenPicking_data() {
        QTest::addColumn<bool>("picking");
        QTest::newRow("picking") << true;
        QTest::newRow("palette") << false;
    }

    void newColourIsSelectedOnlyWhenPicking() {
        QFETCH(bool, picking);
        Applied applied;
        ColorSheetModel sheet(FilamentPalette(),
                              picking ? std::optional<QStringList>(QStringList{"red"}) : std::nullopt,
                              applied.callback());
        // With no custom colour in the palette its family is absent, so the list ends with a
        // built-in one.
        QCOMPARE(sheet.families().last(), QStringLiteral("金属色"));
        sheet.beginAdd();
        QVERIFY(sheet.editing() && sheet.adding());
        QCOMPARE(sheet.color(), ColorSheetModel::initialColor());
        // The surrounding spaces are there to be trimmed; the stored name is compared without them
        // below.
        sheet.setName(QStringLiteral(" 雾蓝 "));
        sheet.setColor(QColor::fromRgbF(0.5f, 0.25f, 1.0f));
        sheet.commitColor();
        QVERIFY(!sheet.editing());
        QVERIFY(!sheet.error());
        QCOMPARE(sheet.palette().custom.size(), size_t(1));
        const FilamentSwatch added = sheet.palette().custom.front();
        QCOMPARE(added.name, QStringLiteral("雾蓝"));
        // Each channel is scaled to 0–255 and rounded: 0.5 gives 127.5, so 128 or 80; 0.25 gives
        // 63.75, so 64 or 40; 1.0 gives FF.
        QCOMPARE(added.hex, QStringLiteral("8040FF"));
        QVERIFY(added.id.startsWith(QStringLiteral("personal-")));
        QCOMPARE(sheet.active(), std::optional<QString>(added.id));
        // When picking, the new identifier is appended after red. In palette mode it becomes
        // active but the selection stays empty.
        QCOMPARE(sheet.selected(), picking ? QStringList({"red", added.id}) : QStringList());
        // The first custom colour brings its family, after the built-in ones.
        QCOMPARE(sheet.families().last(), QStringLiteral("我的自定义"));
        // Fourteen families come before the custom one.
        QCOMPARE(sheet.families().size(), 15);
    }

    void colourBytes_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("hex");
        QTest::newRow("half") << QColor::fromRgbF(0.5f, 0.5f, 0.5f) << "808080";
        QTest::newRow("bounds") << QColor::fromRgbF(0, 1, 0) << "00FF00";
        // fromRgbF accepts values beyond 0–1, so the conversion has to clamp: -0.2 becomes 00 and
        // 1.4 becomes FF, while 0.5 still rounds to 80.
        QTest::newRow("outside sRGB") << QColor::fromRgbF(-0.2f, 1.4f, 0.5f) << "00FF80";
        // The components stored in this colour are hue, saturation and value, so it must be
        // converted to RGB before its bytes are read.
        QTest::newRow("from HSV") << QColor::fromHsv(0, 255, 255) << "FF0000";
    }

    void colourBytes() {
        QFETCH(QColor, colour);
        QFETCH(QString, hex);
        QCOMPARE(ColorSheetModel::hexText(colour), std::optional<QString>(hex));
    }

    void invalidColourIsRefused() {
        Applied applied;
        ColorSheetModel sheet(FilamentPalette(), std::nullopt, applied.callback());
        sheet.beginAdd();
        sheet.setName(QStringLiteral("雾蓝"));
        // A default-constructed QColor is invalid, which is different from black.
        sheet.setColor(QColor());
        sheet.commitColor();
        QCOMPARE(sheet.error(), std::optional<QString>(QStringLiteral("无法读取这个颜色。")));
        // A refused commit leaves the editor open with the typed name and adds nothing, so the
        // user can choose another colour and commit again.
        QVERIFY(sheet.editing());
        QVERIFY(sheet.palette().custom.empty());
        QCOMPARE(sheet.name(), QStringLiteral("雾蓝"));
    }

    // An empty error means the title is accepted. The override column tells whether black still
    // has an entry in names afterwards; refused rows expect true because the override set up
    // before the edit survives.
    void renaming_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("override");
        QTest::newRow("new title") << "夜黑"
                                   << "" << true;
        // Typing the built-in name removes the entry instead of storing a copy of the default.
        QTest::newRow("own name drops the override") << "黑色"
                                                     << "" << false;
        // The length is judged after trimming, so three spaces count as no characters.
        QTest::newRow("only spaces") << "   "
                                     << "颜色名称需要 1–40 个字符。" << true;
        // One more than the longest allowed name of 40 characters.
        QTest::newRow("41 characters")
            << QString(41, QLatin1Char('x')) << "颜色名称需要 1–40 个字符。" << true;
        QTest::newRow("another title in other case") << "炭黑"
                                                     << "色板里已有这个名称。" << true;
        // A swatch's own title must not count as a duplicate of itself, or committing an unchanged
        // name would fail.
        QTest::newRow("current title") << "墨黑"
                                       << "" << true;
    }

    void renaming() {
        QFETCH(QString, title);
        QFETCH(QString, error);
        QFETCH(bool, override);
        FilamentPalette palette;
        palette.rename(QStringLiteral("black"), QStringLiteral("墨黑"));
        Applied applied;
        ColorSheetModel sheet(palette, std::nullopt, applied.callback());
        // Renaming works on the active swatch, and there is none until one is pressed.
        QVERIFY(!sheet.renameEnabled());
        sheet.press(QStringLiteral("black"));
        sheet.beginRename();
        QCOMPARE(sheet.name(), QStringLiteral("墨黑"));
        QVERIFY(sheet.canRestoreDefault());
        sheet.setName(title);
        sheet.commitColor();
        QCOMPARE(sheet.error().value_or(QString()), error);
        // The editor closes on success and stays open on an error, so the two states must agree in
        // each row.
        QCOMPARE(sheet.editing(), !error.isEmpty());
        QCOMPARE(sheet.palette().names.count(QStringLiteral("black")) > 0, override);
    }

    void restoreDefaultShowsOnlyWithAnOverride() {
        FilamentPalette palette;
        palette.rename(QStringLiteral("red"), QStringLiteral("大红"));
        Applied applied;
        ColorSheetModel sheet(palette, QStringList(), applied.callback());
        // Opens the editor for the given swatch directly, with no press beforehand. White has no
        // entry in names, so there is nothing to restore.
        sheet.renameSwatch(QStringLiteral("white"));
        QVERIFY(sheet.editing() && !sheet.adding());
        QVERIFY(!sheet.canRestoreDefault());
        // Called while the editor is still open for white: it moves the editor to red and makes
        // red active.
        sheet.renameSwatch(QStringLiteral("red"));
        QCOMPARE(sheet.active(), std::optional<QString>(QStringLiteral("red")));
        QVERIFY(sheet.canRestoreDefault());
        // Restoring takes effect at once. It removes the override and closes the editor without a
        // separate commit.
        sheet.restoreDefault();
        QVERIFY(!sheet.editing());
        QVERIFY(sheet.palette().names.empty());
        // Renaming never selects.
        QVERIFY(sheet.selected().isEmpty());
    }

    void failingApplyKeepsTheSheet() {
        Applied applied;
        applied.fail = QStringLiteral("数据正在读取或保存，请稍后重试。");
        FilamentColorSheet sheet(FilamentPalette(), QStringList{"red"}, applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.model().press(QStringLiteral("black"));
        sheet.findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        // The outcome of the future may arrive through the event loop, so the test waits for
        // working() to clear before looking at the error.
        QTRY_VERIFY(!sheet.model().working());
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("error"))->text(), *applied.fail);
        // The failed save leaves the selection as it was, including the black pressed just before,
        // so a retry sends the same choice.
        QCOMPARE(sheet.model().selected(), (QStringList{"red", "black"}));
        // A later success closes it.
        applied.fail.reset();
        sheet.findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        QTRY_VERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(applied.calls, 2);
    }

    void whileSavingTheSheetStays() {
        Applied applied;
        applied.hold = true;
        FilamentColorSheet sheet(FilamentPalette(), std::nullopt, applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* confirm = sheet.findChild<QPushButton*>(QStringLiteral("confirm"));
        confirm->click();
        QVERIFY(sheet.model().working());
        QCOMPARE(confirm->text(), QStringLiteral("正在保存…"));
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!sheet.findChild<QPushButton*>(QStringLiteral("cancel"))->isEnabled());
        // Escape and close() are separate ways out of a dialog, and both must be refused while the
        // save is pending. Otherwise the sheet would be gone before its result is known.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        sheet.close();
        QVERIFY(sheet.isVisible());
        QCOMPARE(applied.calls, 1);
        // Completes the held future, which lets the sheet close by itself.
        applied.held->finish();
        QTRY_VERIFY(!sheet.isVisible());
    }

    void cancelNeverApplies() {
        Applied applied;
        FilamentColorSheet sheet(FilamentPalette(), QStringList(), applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.swatchButton(QStringLiteral("red"))->click();
        QVERIFY(sheet.model().isSelected(QStringLiteral("red")));
        sheet.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QVERIFY(!sheet.isVisible());
        // Hidden alone would not tell cancelling from saving, so the dialog result is checked too.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(applied.calls, 0);
    }

    void openEditorBlocksSwatchesAndConfirm() {
        Applied applied;
        FilamentColorSheet sheet(FilamentPalette(), QStringList(), applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* confirm = sheet.findChild<QPushButton*>(QStringLiteral("confirm"));
        // An empty selection can be confirmed; it is the open editor that disables the button
        // below.
        QVERIFY(confirm->isEnabled());
        sheet.findChild<QPushButton*>(QStringLiteral("addColor"))->click();
        QVERIFY(sheet.findChild<QWidget*>(QStringLiteral("colorEditor"))->isVisible());
        QVERIFY(sheet.findChild<QWidget*>(QStringLiteral("colorPicker"))->isVisible());
        QVERIFY(!confirm->isEnabled());
        // The click must change neither the selection nor the active swatch, since the active
        // swatch is what a rename works on.
        sheet.swatchButton(QStringLiteral("red"))->click();
        QVERIFY(sheet.model().selected().isEmpty());
        QVERIFY(!sheet.model().active());
        // Return in the name field confirms nothing.
        auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("colorName"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Fog"));
        // A QDialog can answer Return by pressing its default button. Here the key must neither
        // commit the colour nor save the sheet, so both are checked.
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(sheet.model().editing());
        QVERIFY(sheet.model().palette().custom.empty());
        QCOMPARE(applied.calls, 0);
        sheet.findChild<QPushButton*>(QStringLiteral("commitColor"))->click();
        QVERIFY(!sheet.findChild<QWidget*>(QStringLiteral("colorEditor"))->isVisible());
        QVERIFY(confirm->isEnabled());
        // The new colour has a button of its own, selected.
        const QString id = sheet.model().palette().custom.front().id;
        QVERIFY(sheet.swatchButton(id));
        QVERIFY(sheet.model().isSelected(id));
    }

    // The name field has no label beside it: assistive technology reads
    // what the placeholder says, for a new colour and a renamed one alike.
    void nameFieldIsNamed() {
        Applied applied;
        FilamentColorSheet sheet(FilamentPalette(), QStringList(), applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The same field serves adding and renaming, so one pointer is good for both checks and
        // its accessible name has to change with the mode.
        auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("colorName"));
        sheet.findChild<QPushButton*>(QStringLiteral("addColor"))->click();
        QCOMPARE(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name),
                 QStringLiteral("自定义颜色名称"));
        // The editor must be closed first, because swatches ignore clicks while it is open.
        sheet.findChild<QPushButton*>(QStringLiteral("cancelEdit"))->click();
        sheet.swatchButton(QStringLiteral("red"))->click();
        sheet.findChild<QPushButton*>(QStringLiteral("rename"))->click();
        QVERIFY(name->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name),
                 QStringLiteral("我的颜色名称"));
    }

    // A name set by a screen reader or a voice tool, not typed, is the one
    // the colour is saved under.
    void nameSetByAssistiveTechnologyIsSaved() {
        Applied applied;
        FilamentColorSheet sheet(FilamentPalette(), QStringList(), applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.swatchButton(QStringLiteral("red"))->click();
        sheet.findChild<QPushButton*>(QStringLiteral("rename"))->click();
        auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("colorName"));
        // Text set this way comes without key presses, so the sheet must follow changes of the
        // field's text and not just typing.
        QVERIFY(AccessibleTree::setText(name, QStringLiteral("大红")));
        sheet.findChild<QPushButton*>(QStringLiteral("commitColor"))->click();
        // Committing the name changes the sheet's own palette; confirming is what passes that
        // palette to the callback.
        sheet.findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        QTRY_COMPARE(applied.calls, 1);
        QCOMPARE(applied.palette.names[QStringLiteral("red")], QStringLiteral("大红"));
    }

    // A swatch's "改名…" menu, asked for with the mouse or from the
    // keyboard, hangs below the swatch while it is open and renames it.
    void swatchMenuReachesTheReader_data() { MenuRequests::addRows(); }

    void swatchMenuReachesTheReader() {
        QFETCH(QString, how);
        Applied applied;
        FilamentColorSheet sheet(FilamentPalette(), QStringList(), applied.callback());
        sheet.show();
        sheet.activateWindow();
        // Keyboard focus needs an active window, so being exposed is not enough here as it is in
        // the other tests.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        SwatchButton* swatch = sheet.swatchButton(QStringLiteral("red"));
        // Read before the menu opens, as the expected accessible name of the menu and the expected
        // text in the editor.
        const QString title = sheet.model().palette().title(*sheet.model().palette().swatch("red"));
        swatch->setFocus();
        QTRY_VERIFY(swatch->hasFocus());

        // A menu held open in a loop of its own is read from there.
        QList<QAccessible::Role> roles;
        QObject* opener = nullptr;
        QString name;
        QStringList items;
        QPointer<QMenu> menu;
        // Declared after everything its handler refers to, so it is destroyed first and cannot
        // fire into variables that are gone.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopping comes before the keys are sent, so the menu is handled once. A stopped
            // timer is also how the wait below knows that a menu was found.
            poll.stop();
            const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(&sheet, menu);
            for (QAccessibleInterface* step : path)
                roles << step->role();
            // The last step is the menu and the one before it is its accessible parent, so at
            // least two steps are needed to name the opener.
            if (path.size() >= 2) {
                opener = path.at(path.size() - 2)->object();
                name = path.last()->text(QAccessible::Name);
                for (int i = 0; i < path.last()->childCount(); ++i)
                    items << path.last()->child(i)->text(QAccessible::Name);
            }
            // The only entry renames the swatch.
            QTest::keyClick(menu, Qt::Key_Down);
            // Down highlights the entry and Return triggers it, which also closes the menu and
            // ends any loop it was running.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Must start before the request, which may not return until the menu has closed.
        poll.start(20);
        MenuRequests::ask(how, swatch, swatch, swatch->rect().center());
        QTRY_VERIFY2(!poll.isActive() && !QApplication::activePopupWidget(), "no menu opened");

        QVERIFY2(!roles.isEmpty(), "the open menu is not below the sheet");
        QCOMPARE(roles.last(), QAccessible::PopupMenu);
        QCOMPARE(opener, swatch);
        QCOMPARE(name, title);
        QCOMPARE(items, QStringList{"改名…"});
        QTRY_VERIFY(sheet.model().editing());
        QCOMPARE(sheet.model().name(), title);
        QVERIFY(!sheet.model().adding());
        // The QPointer turns null when the menu is destroyed, so this checks that the menu is
        // deleted and not merely hidden.
        QTRY_VERIFY(!menu);
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the sheet as a picture");
        // The look applies to the whole application. Qt Test runs slots in declaration order, so
        // with this one last the tests above run without it.
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        FilamentPalette palette;
        palette.add(QStringLiteral("雾蓝"), QStringLiteral("7A8FB8"));
        Applied applied;
        FilamentColorSheet sheet(palette, QStringList{"red", "black"}, applied.callback());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.model().press(QStringLiteral("gold"));
        // The first press selects gold and the second deselects it, but gold stays active. The
        // picture therefore shows red and black selected while gold is being renamed.
        sheet.model().press(QStringLiteral("gold"));
        sheet.model().beginRename();
        QVERIFY(sheet.grab().save(folder + QStringLiteral("/palette-sheet.png")));
    }
};

// Widgets need a QApplication, which this macro creates before running the slots.
QTEST_MAIN(ColorSheetTest)
#include "tst_colorsheet.moc"
